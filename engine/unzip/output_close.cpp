// The end of an entry's output file (output_close.h).
#include "unzip/output_close.h"

#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "io/engine_file.h"
#include "io/zone_marks.h"
#include "unzip/output_open.h"
#include "unzip/output_paths.h"
#include "unzip/unzip_records.h"

#include "check.h"
#include "file_handle.h"

namespace {

// Ends an extracted entry's output by closing the file, giving it its real name and applying
// times, attributes and a zone mark or the host's hook. close_output_file chooses the path, and
// finish_output_file does the work in a fixed order: times through the open handle, then
// commit_output_file, then attributes by name. With a hook the file is committed first, so the
// hook sees it in place, and is reopened only if the hook neither keeps it nor cancels. State
// passes through unzip_shared, whose output_file, output_name and headers must still describe the
// current entry.
const char kSourceName[] = "output_close.cpp";

constexpr uint32_t kTimeTextSize = 201;

// The hook's answers that keep the file as it is and that cancel.
constexpr int32_t kHookKeep = 1;
constexpr int32_t kHookCancel = 2;

// Every bit of the attribute byte but archive (0x20) and normal (0x80).
constexpr uint32_t kFolderAttributeMask = 0x5F;

bool output_to_host() {
  return unzip_shared.request != nullptr && unzip_shared.request->output_to_host != 0;
}

bool restores_attributes() {
  return unzip_shared.request != nullptr && unzip_shared.request->restore_attributes != 0 &&
         has_dos_attributes(unzip_shared.entry_info_record.host);
}

// A failed conversion is reported and the local value is returned unchanged, so a time is still
// set.
FILETIME to_utc(const FILETIME& local) {
  FILETIME utc;
  if (LocalFileTimeToFileTime(&local, &utc)) return utc;
  host_printf(nullptr, message_text(kMessageLocalTimeFailed), int(GetLastError()));
  return local;
}

// The time to set: the value given, else the local header's.
bool entry_file_time(const DateTimeValue* time, FILETIME* out) {
  if (time == nullptr) return local_header_file_time(out);
  FILETIME local;
  time->GetFileTime(&local);
  *out = to_utc(local);
  return true;
}

// Converts back to local time, so the message shows the time as the archive states it.
void report_time_not_set(const FILETIME& utc) {
  FILETIME local;
  FileTimeToLocalFileTime(&utc, &local);
  char text[kTimeTextSize];
  DateTimeValue(local).Format(text, kTimeTextSize, 2, DATE_SHORTDATE, TIME_NOSECONDS);
  host_printf(nullptr, message_text(kMessageTimeNotSet), text);
}

}  // namespace

int32_t close_output_file(uint32_t zone, const DateTimeValue* time) {
  if (output_to_host()) {
    unzip_shared.output_file = nullptr;
    return 0;
  }
  if (!zone_marks_enabled || zone == 0)
    return finish_output_file(time) ? 0 : kCloseCannotRename;
  if (extracted_file_hook == nullptr) {
    if (!finish_output_file(time)) return kCloseCannotRename;
    write_zone(unzip_shared.output_name, zone);
    return 0;
  }
  // The file already has its real name when the hook runs, so answers 1 and 2 both leave it there,
  // without the entry's times or attributes.
  if (!commit_output_file()) return kCloseCannotRename;
  FidString full = unzip_shared.output_name;
  make_full_path(&full);
  int32_t answer = extracted_file_hook(full.GetData(), unzip_shared.output_name.GetData(), zone);
  if (answer == kHookKeep) return kCloseKeptByHook;
  if (answer == kHookCancel) return kCloseCancelled;
  reopen_and_finish_output_file(time);
  return 0;
}

bool finish_output_file(const DateTimeValue* time) {
  FILETIME utc;
  if (entry_file_time(time, &utc) && (unzip_shared.output_file == nullptr ||
                                      !file_set_times(unzip_shared.output_file, &utc, &utc, &utc)))
    report_time_not_set(utc);
  // A file this run has just made has the archive attribute alone.
  bool made_now = unzip_shared.output_temp_name.IsValid();
  // Committing clears output_temp_name, so made_now must be read before this call. After a reopen
  // it is false, and the attributes are then set even when they are archive alone.
  if (!commit_output_file()) return false;
  uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE;
  if (restores_attributes()) attributes |= unzip_shared.entry_info_record.attributes;
  if ((attributes != FILE_ATTRIBUTE_ARCHIVE || !made_now) &&
      !SetFileAttributesW(unzip_shared.output_name.GetData(), attributes))
    host_printf(nullptr, message_text(kMessageAttributesNotSet), int(GetLastError()));
  return true;
}

bool reopen_and_finish_output_file(const DateTimeValue* time) {
  TK_ASSERT(unzip_shared.output_file == nullptr);
  // Mode "r+b" keeps the data just extracted, where "wb" would empty the file.
  unzip_shared.output_file = file_open(unzip_shared.output_name, "r+b", 1);
  return finish_output_file(time);
}

void finish_folder() {
  if (output_to_host()) return;
  FILETIME utc;
  bool timed = local_header_file_time(&utc);
  // Windows opens a directory handle only with FILE_FLAG_BACKUP_SEMANTICS.
  OwnedHandle folder = OpenFileHandle(unzip_shared.output_name, GENERIC_WRITE, 0, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS);
  if (folder.IsOpen() && timed && !SetFileTime(folder.Get(), &utc, &utc, &utc))
    report_time_not_set(utc);
  folder.Close();
  if (restores_attributes() &&
      !SetFileAttributesW(unzip_shared.output_name.GetData(),
                          unzip_shared.entry_info_record.attributes & kFolderAttributeMask))
    host_printf(nullptr, message_text(kMessageFolderAttributesNotSet), int(GetLastError()));
}

bool local_header_file_time(FILETIME* out) {
  FILETIME local;
  // A zero date has month 0 and day 0, so the conversion fails and *out stays untouched.
  if (!DosDateTimeToFileTime(unzip_shared.local_header.dos_date, unzip_shared.local_header.dos_time,
                             &local)) {
    host_printf(nullptr, message_text(kMessageDosTimeFailed), int(GetLastError()));
    return false;
  }
  *out = to_utc(local);
  return true;
}

// The creation of an entry's output file (output_open.h).
#include "unzip/output_open.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/regint.h"
#include "frame/texts.h"
#include "frame/unzip_run_release.h"
#include "frame/unzip_run_scope.h"
#include "io/engine_file.h"
#include "io/temp_names.h"
#include "method_host.h"
#include "unzip/output_paths.h"
#include "unzip/unzip_records.h"

#include "check.h"
#include "file_handle.h"
#include "fileid.h"

#include <windows.h>

namespace {

// Decides whether and where an entry's data may be written, then creates the file and later
// commits or discards it. open_output_file runs its checks in order: dots-only components, devices
// and pipes, the target folder, then protected existing files. An ordinary disk file is written
// under a temporary name in the target's folder, and commit_output_file moves it over the real
// name once it is closed. discard_output_file drops it instead. Both work from output_file and
// output_temp_name in unzip_shared and leave them null.
const char kSourceName[] = "output_open.cpp";

constexpr int kCodeSkippedDevice = 1;
constexpr int kCodeSystem = 50;

constexpr int32_t kOpened = 0;
constexpr int32_t kSkippedDevice = 1;
constexpr int32_t kCannotCreate = 12;
constexpr int32_t kSkippedByHost = 13;

// The host's answers to its two questions.
constexpr int kAnswerProceed = 0;
constexpr int kAnswerSkip = 1;
constexpr int kAnswerProceedAlways = 2;
constexpr int kAnswerCancel = 5;

constexpr uint32_t kProtectingAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The host's answer, or kAnswerProceed once it answered kAnswerProceedAlways
// (which sets *allowed).
int ask_host(AskAboutFileFn ask, bool* allowed) {
  // The flag lives in unzip_shared, so one "always" answer also covers later entries without
  // another call to the host.
  if (*allowed) return kAnswerProceed;
  int answer = ask(unzip_shared.output_name.GetData());
  if (answer == kAnswerProceedAlways) {
    *allowed = true;
    return kAnswerProceed;
  }
  // raise_interruption throws, so callers only ever see proceed or skip.
  if (answer == kAnswerCancel) raise_interruption();
  TK_ASSERT(answer == kAnswerProceed || answer == kAnswerSkip);
  return answer;
}

// A device or pipe may hide behind a name that exists, one in the device
// namespace ("\\\\.\\...") or one whose stem is a DOS device's ("aux",
// "con.tar.gz"): any other name that does not exist is a new disk file, and
// the system is not asked once more for each entry.
bool may_name_a_device(const FidString& path, int32_t existing_state) {
  if (existing_state != kNoExistingFile) return true;
  // UNC paths such as "\\\\server\\share\\a.txt" match here too and are put to the system as well.
  if (path.GetLength() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) return true;
  int start = path.GetLength();
  while (start > 0 && !IsPathSeparator(path[start - 1]) && path[start - 1] != L':') start--;
  // For "C:\\out\\con.tar.gz" the scan stops after the last separator, leaving "con.tar.gz"; the
  // first dot is at 3, so "con" is tested. The colon stop makes "C:aux" yield "aux".
  FidString name = path.MidFrom(start);
  int dot = name.FindChar(L'.', 0);
  return IsReservedDeviceName(dot < 0 ? name : FidString(name.GetData(), dot));
}

int32_t skip_device(uint32_t message) {
  host_print_coded(kCodeSkippedDevice, message_text(message), unzip_shared.output_name.GetAnsi());
  // The skipped entry's full size counts as processed, so progress keeps step with the archive. A
  // zero from the host's progress callback cancels the run.
  archive_bytes_read += unzip_shared.entry_info_record.uncompressed_size;
  if (unzip_host.report_extract_progress(archive_bytes_read) == 0) raise_interruption();
  return kSkippedDevice;
}

int32_t report_cannot_create(DWORD error) {
  SystemErrorText reason(error);
  host_print_coded(kCodeSystem, message_text(kMessageCannotCreate), reason.get(),
                   unzip_shared.output_name.GetAnsi());
  return kCannotCreate;
}

}  // namespace

DWORD output_name_kind(const FidString& path) {
  // OPEN_EXISTING makes this a pure query that creates nothing. A name that cannot be opened for
  // writing, such as a missing or read-only file, counts as a disk file and is left to the later
  // steps.
  OwnedHandle handle = OpenFileHandle(
      path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  return handle.IsOpen() ? GetFileType(handle.Get()) : FILE_TYPE_DISK;
}

int32_t open_output_file(int32_t existing_state, const FileInfoRecord& existing) {
  if (has_dots_only_component(unzip_shared.output_name)) {
    if (ask_host(unzip_host.ask_suspicious_path, &unzip_shared.suspicious_paths_allowed) ==
        kAnswerSkip) {
      host_printf(nullptr, message_text(kMessageSuspiciousSkipped),
                  unzip_shared.output_name.GetAnsi());
      return kSkippedByHost;
    }
    host_printf(nullptr, message_text(kMessageSuspiciousExtracted),
                unzip_shared.output_name.GetAnsi());
    // The device, target and creation steps below all work on this shortened name.
    unzip_shared.output_name = remove_dots_only_components(unzip_shared.output_name);
  }
  DWORD kind = may_name_a_device(unzip_shared.output_name, existing_state)
                   ? output_name_kind(unzip_shared.output_name)
                   : FILE_TYPE_DISK;
  switch (kind) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_CHAR:
      return skip_device(kMessageDevice);
    case FILE_TYPE_PIPE:
      return skip_device(kMessagePipe);
    case FILE_TYPE_UNKNOWN:
      if (profile_int("Tarlok", "AllowUnknownFiletype", 0, "tarlok32.ini") == 0)
        return skip_device(kMessageUnknownDevice);
      // Opened under its own name, with no temporary name set, so commit_output_file has only to
      // close it.
      unzip_shared.output_file = file_open(unzip_shared.output_name, "wb", 1);
      return unzip_shared.output_file != nullptr ? kOpened : report_cannot_create(GetLastError());
    default:
      TK_FAIL();
  }
  // This test puts no question to the host, so an earlier "always" for suspicious paths does not
  // lift it.
  if (!lies_in_target(unzip_shared.output_name, false)) {
    host_printf(nullptr, message_text(kMessageSuspiciousSkipped),
                unzip_shared.output_name.GetAnsi());
    return kSkippedByHost;
  }
  if (existing_state != kNoExistingFile && (existing.attributes & kProtectingAttributes)) {
    if (ask_host(unzip_host.ask_protected_file, &unzip_shared.protected_files_allowed) ==
        kAnswerSkip) {
      host_printf(nullptr, message_text(kMessageProtectedSkipped),
                  unzip_shared.output_name.GetAnsi());
      return kSkippedByHost;
    }
    // MoveFileExW cannot replace a read-only file, so the attributes are cleared before
    // commit_output_file needs to move over it.
    SetFileAttributesW(unzip_shared.output_name.GetData(), FILE_ATTRIBUTE_NORMAL);
    host_printf(nullptr, message_text(kMessageProtectedReplaced),
                unzip_shared.output_name.GetAnsi());
  }
  FidString temporary;
  // Using the target's own folder keeps the later move a rename within one volume, and an existing
  // file keeps its contents until then.
  unzip_shared.output_file = create_temp_file_in_folder(unzip_shared.output_name, &temporary);
  if (unzip_shared.output_file == nullptr) return report_cannot_create(GetLastError());
  unzip_shared.output_temp_name = temporary;
  return kOpened;
}

bool commit_output_file() {
  // The handle is closed before the move, since an open file can block its own renaming.
  if (unzip_shared.output_file != nullptr) file_close(unzip_shared.output_file);
  unzip_shared.output_file = nullptr;
  if (!unzip_shared.output_temp_name.IsValid()) return true;
  bool moved = MoveFileExW(unzip_shared.output_temp_name.GetData(),
                           unzip_shared.output_name.GetData(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (!moved) {
    // The error is read before DeleteFileW, which could overwrite it. On failure the temporary
    // file is removed, so nothing is left to retry.
    report_cannot_create(GetLastError());
    DeleteFileW(unzip_shared.output_temp_name.GetData());
  }
  unzip_shared.output_temp_name.MakeNull();
  return moved;
}

// Can be called again without effect, since both fields are null afterwards. A file that already
// had the real name is untouched when the data went to a temporary one.
void discard_output_file() {
  // Forgotten before it is closed, so that a failing close is not repeated
  // by the run's clean-up.
  EngineFile* file = unzip_shared.output_file;
  unzip_shared.output_file = nullptr;
  if (file != nullptr) file_close(file);
  if (unzip_shared.output_temp_name.IsValid())
    DeleteFileW(unzip_shared.output_temp_name.GetData());
  unzip_shared.output_temp_name.MakeNull();
}

// The way of every output of an uncompress run (uncompress_output.h).
#include "formats/uncompress_output.h"

#include "formats/uncompress_run_state.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/regint.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "io/engine_file.h"
#include "io/temp_names.h"
#include "unzip/output_close.h"
#include "unzip/output_open.h"
#include "unzip/output_paths.h"
#include "unzip/unzip_records.h"

#include "check.h"
#include "crc32.h"
#include "fileid.h"
#include "fileinfo.h"

#include <windows.h>

namespace {

const char kSourceName[] = "uncompress_output.cpp";

constexpr int32_t kClassFiles = 7004;

// The host's answers to ask_uncompress_overwrite.
constexpr int32_t kOverwrite = 1;
constexpr int32_t kOverwriteAll = 2;
constexpr int32_t kSkip = 3;

constexpr uint64_t kProgressStep = 1024;
constexpr DWORD kModuleNameSize = 200;

// The record exists only while a run is under way, so every helper here that reads it needs an
// active run.
UncompressRun& run() {
  TK_ASSERT(uncompress_run != nullptr);
  return *uncompress_run;
}

bool has_wildcards(const FidString& text) { return text.ContainsAnyOf(L"*?"); }

// What follows the path's last separator (a path need not parse).
FidString last_component(const FidString& path) {
  // A path that ends in a separator gives empty text; "a\b.txt" stops at start 2 and gives
  // "b.txt".
  int start = path.GetLength();
  while (start > 0 && !IsPathSeparator(path[start - 1])) start--;
  return path.MidFrom(start);
}

// The output path: the member's name below the target folder, or with ignore_folders
// its file name alone.
void build_uncompress_output_path(const FidString& name) {
  // Stored before the folders are cut off, so with ignore_folders the overwrite question still
  // tells "docs\a.txt" while the file goes to the target as "a.txt".
  run().member_name = name;
  FidString relative = name;
  if (run().request->ignore_folders) {
    relative = last_component(relative);
  } else if (relative.HasText() && IsPathSeparator(relative.GetFirstChar())) {
    // The target folder already ends in a separator; a second one would double it.
    relative.DropFirstChar();
  }
  // The later steps of the chain, and the opening and closing of the file, take the path from this
  // shared field and not as an argument.
  unzip_shared.output_name = run().target_folder + relative;
}

// Replaces the output path by its 8.3 form when the volume needs it. A path that does not parse or
// has no short form skips the output, and no message is reported here.
bool use_short_output_path() {
  if (!run().short_names_only) return true;
  FileId path(unzip_shared.output_name);
  FidString shorter;
  if (!path.IsValid() || !path.BuildShortPath(&shorter)) return false;
  unzip_shared.output_name = shorter;
  return true;
}

bool lies_below_target() {
  if (lies_in_target(unzip_shared.output_name, false)) return true;
  report_uncompress_error(kClassFiles, kMessageSuspiciousSkipped,
                          unzip_shared.output_name.GetAnsi());
  return false;
}

// Only on Windows 3.10, where a loaded module's file could be replaced
// while it runs.
bool check_output_module_in_use() {
  // A loaded module counts only when its own file is the output path. The host's answer 1 then
  // skips this output; any other answer ends the run with code 3.
  if (!run().windows_310) return true;
  HMODULE module = GetModuleHandleW(unzip_shared.output_name.GetData());
  wchar_t loaded[kModuleNameSize];
  if (module == nullptr || GetModuleFileNameW(module, loaded, kModuleNameSize - 1) == 0 ||
      PathTextCompare(loaded, unzip_shared.output_name.GetData()) != 0)
    return true;
  if (uncompress_host.query_uncompress_file(unzip_shared.output_name.GetData()) == 1) return false;
  throw int(kUncompressModuleInUse);
}

// An output named as a device (NUL, CON ...), which no path check would
// let through to the device test of create_uncompress_output: refused as
// that test refuses it.
[[noreturn]] void refuse_device() {
  fail_uncompress(kUncompressFolderFailed, kClassFiles, kMessageOutputNotCreated,
                  unzip_shared.output_name.GetAnsi());
}

// One folder of the output path, made when it is missing. False skips the
// output.
bool make_output_folder(const FidString& folder) {
  if (is_known_folder(folder)) return true;
  DWORD attributes = GetFileAttributesW(folder.GetData());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // The folder may have come into being since its attributes were read, so "already exists"
    // counts as success.
    if (!CreateDirectoryW(folder.GetData(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      fail_uncompress(kUncompressFolderFailed, kClassFiles, kMessageFolderNotMadeStopping,
                      folder.GetAnsi());
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // A file where a folder must be ends the whole run, while the link case below skips just this
    // output.
    fail_uncompress(kUncompressFolderFailed, kClassFiles, kMessageFileInTheWay, folder.GetAnsi());
  } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && lies_in_target(folder, false)) {
    // A link inside the target leads wherever its maker chose.
    report_uncompress_error(kClassFiles, kMessageNotAFolder, folder.GetAnsi(),
                            unzip_shared.output_name.GetAnsi());
    return false;
  }
  // Reached only after the checks have passed, so later outputs in the same folder return at the
  // first line.
  remember_folder(folder);
  return true;
}

// Builds the path one folder at a time and checks each stage before going deeper. For
// "C:\out\a\b.txt" the stages checked are "C:\out" and then "C:\out\a".
bool create_output_folders() {
  FileId path(unzip_shared.output_name);
  if (!path.IsValid()) return false;
  FidString folder = path.GetDrive();
  PathWalker walker(path.GetDirectory());
  FidString component;
  bool first = true;
  while (walker.Next(&component)) {
    if (component.IsSeparator()) {
      // Only a separator that opens the directory is copied, as the root. Later ones are dropped,
      // because one is appended after each component below.
      if (first) folder += component;
      first = false;
      continue;
    }
    first = false;
    folder += component;
    if (!make_output_folder(folder)) return false;
    folder.Append(L'\\');
  }
  return true;
}

SYSTEMTIME system_time(const DateTimeValue& time) {
  SYSTEMTIME out = {};
  time.GetSystemTime(&out);
  return out;
}

// Decides whether the output may take its path: true goes on, false skips it, and an unexpected
// answer from the host ends the run.
bool resolve_existing_output(const DateTimeValue* time) {
  // Returning here leaves output_absent false, so create_uncompress_output still tests the path
  // for a device.
  if (run().overwrite_all || run().request->overwrite_all) return true;
  FileInfoRecord existing;
  if (GetFileAttributesW(unzip_shared.output_name.GetData()) == INVALID_FILE_ATTRIBUTES) {
    // Only "file not found" proves that nothing has the name. After another error, such as access
    // denied, the flag stays false and the device test is made.
    run().output_absent = GetLastError() == ERROR_FILE_NOT_FOUND;
    return true;
  }
  // When the existing file's details cannot be read there is nothing to show, and the output goes
  // on without a question.
  if (!FillFileInfo(unzip_shared.output_name, &existing, 1)) return true;
  UncompressFileInfo info = {};
  info.output_path = unzip_shared.output_name.GetData();
  info.existing_time = system_time(existing.lastWrite);
  info.existing_size = existing.size;
  info.member_name = run().member_name.GetData();
  // A null time stands for the DOS date and time of the local header, the same fallback as at the
  // close.
  info.new_time = system_time(time != nullptr ? *time
                                              : DateTimeValue(unzip_shared.local_header.dos_date,
                                                              unzip_shared.local_header.dos_time));
  info.new_size = run().expected_size;
  info.flag = 1;
  int32_t answer = uncompress_host.ask_uncompress_overwrite(&info);
  // Kept in the run's record, so the outputs that follow are not asked about.
  if (answer == kOverwriteAll) run().overwrite_all = true;
  if (answer == kOverwrite || answer == kOverwriteAll) return true;
  if (answer == kSkip) return false;
  // An answer other than 1, 2 or 3 ends the run with code 2 and no message from here.
  throw int(kUncompressFailed);
}

}  // namespace

bool select_uncompress_member(FidString* name) {
  const UnzipRequest* request = run().request;
  // The index says both whether the member is chosen and which prefix length applies; with
  // all_entries the first length applies to every member.
  int index = -1;
  if (request->all_entries) {
    index = 0;
  } else if (request->include_patterns != nullptr) {
    // The list ends at a null pointer and the first match wins, so the order of the names decides
    // which prefix length is used.
    for (int i = 0; index < 0 && request->include_patterns[i] != nullptr; i++) {
      FidString pattern(request->include_patterns[i]);
      // Names without * or ? are only compared as a whole; only the others go to the pattern
      // match.
      if (PathTextCompare(pattern.GetData(), name->GetData()) == 0 ||
          (has_wildcards(pattern) && FileId(*name).Matches(pattern)))
        index = i;
    }
  }
  if (index < 0) return false;
  if (request->strip_prefix_lengths != nullptr) {
    uint32_t cut = request->strip_prefix_lengths[index];
    // With a cut of 5, "docs\a.txt" becomes "a.txt", while "docs\" itself, 5 characters long,
    // would be left empty and is not chosen.
    if (cut >= uint32_t(name->GetLength())) return false;
    *name = name->MidFrom(int(cut));
  }
  return true;
}

bool prepare_uncompress_output(const FidString& name, const DateTimeValue* time,
                               uint64_t expected_size) {
  // Both values belong to one output and must not carry over from the one before.
  run().expected_size = expected_size;
  run().output_absent = false;
  if (run().test_run) {
    run().member_name = name;
    return true;
  }
  // Selection shortens the name in place, so it works on a copy and the caller's name stays whole.
  FidString chosen = name;
  if (!select_uncompress_member(&chosen)) return false;
  build_uncompress_output_path(chosen);
  if (IsReservedDeviceName(last_component(unzip_shared.output_name))) refuse_device();
  // The order matters. The short form comes first, so that the checks see the path really used;
  // the target check comes before any folder is made, so that a refused path leaves none behind.
  // The question comes last, so folders may already have been made for an output the host then
  // skips.
  return use_short_output_path() && lies_below_target() && check_output_module_in_use() &&
         create_output_folders() && resolve_existing_output(time);
}

void create_uncompress_output() {
  TK_ASSERT(unzip_shared.output_file == nullptr && !run().test_run);
  // Nothing of the name exists (the question about an existing output has
  // just looked): no device either, which spares a call per output.
  DWORD kind = run().output_absent ? FILE_TYPE_DISK : output_name_kind(unzip_shared.output_name);
  // The finding holds for one creation only.
  run().output_absent = false;
  switch (kind) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_UNKNOWN:
      // Unless the setting is nonzero, an unknown kind of output is refused. When allowed, it is
      // opened under its real name, with no temporary file to rename later.
      if (profile_int("Tarlok", "AllowUnknownFiletype", 0, "tarlok32.ini") == 0)
        fail_uncompress(kUncompressFolderFailed, kClassFiles, kMessageUnknownDeviceOutput,
                        unzip_shared.output_name.GetAnsi());
      unzip_shared.output_file = file_open(unzip_shared.output_name, "w+b", 1);
      if (unzip_shared.output_file == nullptr)
        fail_uncompress(kUncompressFailed, kClassFiles, kMessageOutputNotCreated,
                        unzip_shared.output_name.GetAnsi());
      return;
    default:
      refuse_device();
  }
  FidString temporary;
  if (make_temp_name_in_folder(unzip_shared.output_name, &temporary, true) != 0)
    unzip_shared.output_file = file_open(temporary, "w+b", 1);
  // Catches both failures, no temporary name and a file that would not open, since output_file was
  // null on entry.
  if (unzip_shared.output_file == nullptr)
    fail_uncompress(kUncompressFailed, kClassFiles, kMessageOutputNotCreated,
                    unzip_shared.output_name.GetAnsi());
  // Recorded only once the file is open.
  unzip_shared.output_temp_name = temporary;
}

void show_member_status() {
  FidString name = last_component(run().test_run ? run().member_name : unzip_shared.output_name);
  std::unique_ptr<char[]> line = format_host_line(
      kSourceName, "%s %s", message_text(run().test_run ? kMessageTesting : kMessageExtracting),
      name.GetAnsi());
  uncompress_host.show_uncompress_status(line.get());
  uncompress_host.report_uncompress_progress(run().progress);
  // The status line always reports the progress, so the next step of 1,024 bytes is counted from
  // here.
  run().progress_reported = run().progress;
  if (zip_host.poll_cancel() != 0) throw int(kUncompressCancelled);
}

void write_uncompress_output(const uint8_t* bytes, uint32_t count, bool counts_for_progress) {
  // A test run writes nothing but still counts progress. A write that takes fewer bytes than
  // given, as on a full disk, ends the run.
  if (!run().test_run && count != 0 &&
      file_write(bytes, 1, count, unzip_shared.output_file) != count)
    fail_uncompress(kUncompressFailed, kClassFiles, kMessageWriteFailed,
                    unzip_shared.output_name.GetAnsi());
  if (counts_for_progress) advance_uncompress_progress(false, count);
}

void close_uncompress_output(const DateTimeValue* time, bool hook_ignored) {
  if (run().test_run) return;
  // Written into the host's own request, not into the view kept for the unzip side.
  run().request->restore_attributes = 0;
  int32_t result = close_output_file(run().source_zone, time);
  // Cleared before the result is looked at, because the throws below must not leave a pointer to a
  // closed file, and the next create_uncompress_output asserts that it is null.
  unzip_shared.output_file = nullptr;
  if (result == kCloseCannotRename)
    fail_uncompress(kUncompressFailed, kClassFiles, kMessageOutputNotCreated,
                    unzip_shared.output_name.GetAnsi());
  if (result == kCloseCancelled && !hook_ignored) throw int(kUncompressCancelled);
}

void advance_uncompress_progress(bool force, uint64_t count) {
  UncompressRun& r = run();
  r.progress += count;
  // Limits the cancel poll as well as the report. With 4,096 last reported, a progress of 5,000
  // returns here and 5,120 is reported.
  if (!force && r.progress - r.progress_reported < kProgressStep) return;
  uncompress_host.report_uncompress_progress(r.progress);
  r.progress_reported = r.progress;
  if (zip_host.poll_cancel() != 0) throw int(kUncompressCancelled);
}

void update_uncompress_crc(const uint8_t* bytes, uint32_t count) {
  // The previous result is fed back in, so pieces must arrive in output order.
  run().crc = update_crc32(run().crc, bytes, count);
}

// The unzip export (unzip_run.h).
#include "runs/unzip_run.h"

#include "unzip/extraction_driver.h"
#include "unzip/structure_report.h"

#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/out_of_memory.h"
#include "frame/texts.h"
#include "frame/unzip_run_release.h"
#include "frame/unzip_run_scope.h"
#include "io/archive_reader.h"
#include "io/part_media.h"
#include "io/zone_marks.h"
#include "unzip/output_open.h"
#include "unzip/output_paths.h"
#include "unzip/unzip_input.h"
#include "unzip/unzip_output.h"
#include "unzip/unzip_records.h"

#include "byte_order.h"
#include "check.h"
#include "fileinfo.h"
#include "heaptext.h"
#include "inflate.h"
#include "method_host.h"
#include "zip_format.h"
#include "zipcrypt.h"

#include <windows.h>

#include <algorithm>
#include <new>

namespace {

// Runs one unzip call from the request to its result code. The options are copied into the run and
// into unzip_shared, the state that the services around it read, so they have to be applied before
// the archive is opened. From there control goes down through opening, the end record, the
// optional Zip64 records and the directory's first signature to the walk over the entries. Results
// come back as integers, where 0 is success, 1 a warning and more than 1 a failure. A cancel
// arrives instead as a thrown 0, so whatever is held has to be released on both ways out.
const char kSourceName[] = "unzip_run.cpp";

constexpr int32_t kResultMissing = 9;
constexpr int32_t kResultFolder = 76;
constexpr int32_t kResultDamaged = 2;
constexpr int32_t kResultNoDirectory = 3;
constexpr int32_t kResultVersion62 = 66;
constexpr int32_t kResultLaterVersion = 67;
constexpr int32_t kCodeSevere = 3;

// The multi-part reader's modes for the unzip side: sequential reading,
// others may read and write.
constexpr uint32_t kReadMode = 0x8000;
// Has the same value as kModeExecute but is unrelated to it: this one is a share code for opening,
// the other a bit tested in the file's mode.
constexpr uint32_t kShareRead = 0x40;
constexpr uint32_t kModeExecute = 0x40;
constexpr uint8_t kZip64Version62 = 62;
// The record's size field does not count the 4 signature bytes or its own 8, so the 56-byte fixed
// record gives 56 - 12 = 44.
constexpr uint64_t kZip64EndRecordMinimum = 44;
// The Zip64 end record's fixed part in front of its size field and the
// locator behind it, which count into where the end record must stand.
constexpr uint64_t kZip64TrailerBytes = 12 + kZip64LocatorSize;

// What the export sets up around its run and puts back.
class UnzipExportSetup {
 public:
  UnzipExportSetup() {
    string_lookup_hook = unzip_host.lookup_unzip_string;
    // With this mode a critical device error, such as a drive without a disk, fails the call
    // instead of opening a system dialog. The earlier mode is kept for the destructor.
    previous_error_mode_ = SetErrorMode(SEM_FAILCRITICALERRORS);
    install_out_of_memory_handler(&previous_handler_);
  }
  ~UnzipExportSetup() {
    restore_out_of_memory_handler(previous_handler_);
    SetErrorMode(previous_error_mode_);
    // The request belongs to the caller, so the shared pointer to it must not outlast the call.
    unzip_shared.request = nullptr;
  }
  UnzipExportSetup(const UnzipExportSetup&) = delete;
  UnzipExportSetup& operator=(const UnzipExportSetup&) = delete;

 private:
  UINT previous_error_mode_;
  std::new_handler previous_handler_;
};

// The request's module supplies the messages until the run ends.
class ResourceModuleScope {
 public:
  explicit ResourceModuleScope(HMODULE module) : previous_(resource_module) {
    // A null module leaves the current one in place; the destructor restores correctly in both
    // cases.
    if (module != nullptr) resource_module = module;
  }
  ~ResourceModuleScope() { resource_module = previous_; }
  ResourceModuleScope(const ResourceModuleScope&) = delete;
  ResourceModuleScope& operator=(const ResourceModuleScope&) = delete;

 private:
  HMODULE previous_;
};

const char* archive_name() { return unzip_shared.archive_name.GetAnsi(); }

// Pattern names as given, each '/' made '\' in place.
PatternList make_patterns(PatternList::Kind kind, wchar_t** names, int32_t count) {
  // A count below 1 or a missing array gives an empty list. Otherwise the caller's own strings are
  // changed, so they must be writable.
  if (count < 1 || names == nullptr) return PatternList();
  for (int32_t i = 0; i < count && names[i] != nullptr; i++)
    for (wchar_t* c = names[i]; *c != 0; c++)
      if (*c == L'/') *c = L'\\';
  return PatternList(kind, names, count);
}

// One field at its marker is enough: an archive of 70000 entries cannot store that in 16 bits, so
// it holds 65535 there and the real count in the Zip64 end record.
bool is_saturated_end_record() {
  const EndRecordInfo& e = unzip_shared.end_record;
  return e.this_disk == kZip64Marker16 || e.directory_disk == kZip64Marker16 ||
         e.entries_on_disk == kZip64Marker16 || e.total_entries == kZip64Marker16 ||
         e.directory_size == kZip64Marker || e.directory_offset == kZip64Marker;
}

// A short read counts as failure, so callers may decode the whole buffer after true.
bool read_exactly(uint8_t* buffer, uint32_t count) {
  return read_input_bytes(buffer, count) == int32_t(count);
}

// A report run prints the record itself and then clears end_record_report. That suppresses the
// host callback below and also keeps read_directory from stopping early, so the report goes on to
// the entries.
void report_end_record_step(UnzipRun& run) {
  if (run.mode == kRunReport) {
    report_record_position(true, unzip_shared.archive_reader->current_disk, 0,
                           unzip_shared.end_record_position);
    report_end_record_section(run);
    run.end_record_report = kEndRecordReportNone;
  }
  if (unzip_host.report_end_record != nullptr && run.end_record_report != kEndRecordReportNone)
    unzip_host.report_end_record(unzip_shared.archive_comment, &unzip_shared.end_record);
}

// The end record of an archive that has none where it is looked for may be
// on a spanned set's last disk: the host is asked for it.
int32_t find_end_record_on_last_disk() {
  // A lambda rather than a value, so that each search uses archive_size as it stands after a disk
  // change.
  auto limit = [] { return std::min(unzip_shared.archive_size, kEndRecordSearchWindow); };
  int32_t found = find_end_record(limit());
  // Repeats until a record is found or ask_for_last_disk returns false; the code of the last
  // search is then the result.
  while (found != 0 && ask_for_last_disk(unzip_shared.archive_reader))
    found = find_end_record(limit());
  return found;
}

// The central directory from the end record on; the reader is closed by
// the caller.
int32_t read_directory(UnzipRun& run) {
  unzip_shared.archive_prefix_bytes = 0;
  // The input buffer is marked empty, so that the first read cannot take bytes left from earlier
  // input.
  input_pointer = unzip_shared.input_buffer;
  input_count = 0;
  int32_t result = find_end_record_on_last_disk();
  if (result != 0) {
    if (run.archive_is_program)
      host_printf(nullptr, message_text(kMessageMaybeProgram), archive_name());
    return result;
  }
  // Comes before the Zip64 step, so the host sees the values as stored, saturated ones included.
  report_end_record_step(run);
  if (run.end_record_report == kEndRecordReportOnly) return 0;
  // Without a locator the end record's own values are used as they are, and result stays 0.
  if (read_zip64_locator(run)) {
    result = read_zip64_end_record(run);
    if (result == kResultVersion62 || result == kResultLaterVersion) {
      host_print_coded(result, message_text(kMessageUnsupportedFormat), archive_name());
      return result;
    }
    if (result > 1) {
      host_print_coded(result, "%s", message_text(kMessageBadZip64EndRecord));
      return result;
    }
  }
  // Tested after the Zip64 values are in place, since a saturated size says nothing about
  // emptiness. An empty archive ends with the warning 1.
  if (unzip_shared.end_record.directory_size == 0) {
    host_print_coded(1, message_text(kMessageZipEmpty), archive_name());
    return result > 1 ? result : 1;
  }
  // The first four bytes of the directory are checked before the walk. A place that cannot be
  // reached or read gives 2, a readable place with another signature gives 3.
  uint8_t signature[kZipSignatureSize];
  if (!position_archive_input(unzip_shared.archive_reader, unzip_shared.end_record.directory_disk,
                              unzip_shared.end_record.directory_offset) ||
      !read_exactly(signature, kZipSignatureSize)) {
    host_print_coded(kCodeSevere, message_text(kMessageArchiveUnreadable), archive_name());
    return kResultDamaged;
  }
  if (read_u32_le(signature) != kCentralHeaderSignature) {
    host_print_coded(kCodeSevere, message_text(kMessageNoDirectory), archive_name(),
                     plain_message_text(kMessageTransferError));
    return kResultNoDirectory;
  }
  // Reading the signature moved the input four bytes on; the walk has to start at the header's
  // first byte again.
  if (!position_archive_input(unzip_shared.archive_reader, unzip_shared.end_record.directory_disk,
                              unzip_shared.end_record.directory_offset)) {
    host_print_coded(kCodeSevere, message_text(kMessageArchiveUnreadable), archive_name());
    return kResultDamaged;
  }
  int32_t walked = extract_archive(run);
  return walked > result ? walked : result;
}

// Finds and opens the archive, then hands over to read_directory. A missing file gives 9 and a
// folder 76, both before any reader exists.
int32_t open_archive_directory(UnzipRun& run) {
  FileInfoRecord info;
  bool found = FillFileInfo(unzip_shared.archive_name, &info, 0);
  if (!found || (info.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    int32_t result = found ? kResultFolder : kResultMissing;
    host_print_coded(result, message_text(kMessageNotFound), archive_name());
    return result;
  }
  unzip_shared.archive_size = info.size;
  // A file of zero bytes ends here with 0, without a search for an end record.
  if (unzip_shared.archive_size == 0) return 0;
  // Kept for read_directory, which adds a hint when such a file turns out to have no end record.
  run.archive_is_program = (info.mode & kModeExecute) != 0;
  unzip_shared.archive_reader =
      open_archive_input(unzip_shared.archive_name, kReadMode, kShareRead);
  if (unzip_shared.archive_reader == nullptr) {
    host_print_coded(kResultMissing, message_text(kMessageCannotOpen), archive_name());
    return kResultMissing;
  }
  int32_t result;
  // A cancel passes through here as an exception; the reader is closed first and the exception
  // then goes on to run_unzip.
  try {
    result = read_directory(run);
  } catch (...) {
    close_archive_reader();
    throw;
  }
  close_archive_reader();
  return result;
}

int32_t process_archive(UnzipRun& run) {
  int32_t result = open_archive_directory(run);
  host_printf(nullptr, "\n");
  host_printf(nullptr, "\n");
  // Reached on a normal return only. After an exception these closing steps are skipped, and the
  // cleanup is left to the scope in run_unzip.
  inflate_release();
  FidString none;
  build_output_path(&none, kPathEndArchive);
  return result;
}

// The module scope encloses the run scope, so the request's messages are still available for the
// interruption text and while the run is being released.
int32_t run_unzip(UnzipRequest* request, UnzipRun& run) {
  ResourceModuleScope module(request->resource_module);
  int32_t result;
  {
    UnzipRunScope scope;
    try {
      unzip_shared.archive_name = FidString(request->archive != nullptr ? request->archive : L"");
      unzip_shared.archive_name.SlashesToBackslashes();
      run.includes = make_patterns(PatternList::Kind::kInclude, request->include_patterns,
                                   request->include_count);
      run.excludes = make_patterns(PatternList::Kind::kExclude, request->exclude_patterns,
                                   request->exclude_count);
      run.all_entries = request->all_entries != 0;
      if (request->has_password && request->password != nullptr)
        entry_password = DuplicateText(request->password);
      // Must come before process_archive, because read_directory points the input at the shared
      // buffer.
      allocate_unzip_buffers();
      archive_bytes_read = 0;
      input_counting = 0;
      unzip_shared.entry_abort = 0;
      result = process_archive(run);
    } catch (int code) {
      // Zero is the cancel code and becomes the result 9999; other integers are passed on to the
      // caller.
      if (code != 0) throw;
      host_printf(nullptr, "%s", message_text(kMessageUnzipInterrupted));
      result = kUnzipInterrupted;
    }
  }
  // The warning 1 leaves the request's flag untouched, while an interrupted run sets it.
  if (result > 1) request->result_flag = 1;
  return result;
}

}  // namespace

// Fills both the run and unzip_shared, and has to precede run_unzip. A null target folder means
// the current one, whereas an empty text stays empty for unzip to refuse.
void apply_unzip_options(UnzipRequest* request, UnzipRun& run) {
  unzip_shared.request = request;
  if (request->target_folder == nullptr) {
    unzip_shared.target_folder = FidString(L".\\");
  } else {
    unzip_shared.target_folder = FidString(request->target_folder);
    if (unzip_shared.target_folder.HasText() &&
        !IsPathSeparator(unzip_shared.target_folder.GetLastChar()))
      unzip_shared.target_folder.Append(L'\\');
  }
  zone_marks_enabled = request->no_zone_marks == 0;
  extracted_file_hook = request->extracted_file_hook;

  run.listing = request->list_entries != 0 || request->list_entries_too != 0;
  run.mode = request->run_mode;
  run.to_host = request->output_to_host != 0;
  run.never_overwrite = request->never_overwrite != 0;
  run.overwrite_all = request->overwrite_all != 0;
  // Copied before the conflict check below, so it keeps the request's value even when
  // overwrite_all is cleared there.
  run.overwrite_all_answered = run.overwrite_all;
  run.freshen = request->freshen != 0;
  run.update = request->update != 0;
  run.repair_mode = request->repair_mode != 0;
  run.ignore_folders = request->ignore_folders != 0;
  run.match_whole_name = request->match_whole_name != 0;
  run.patterns_ignore_case = request->patterns_ignore_case != 0;
  run.lower_case_names = request->lower_case_names != 0;
  run.end_record_report = request->end_record_report;
  unzip_shared.run_mode = run.mode;
  unzip_shared.run_quiet = false;
  unzip_shared.suspicious_paths_allowed = false;
  unzip_shared.protected_files_allowed = false;

  // Each of the three choices counts one, and two together conflict: output to the host with
  // update gives 2. Freshen with never_overwrite is a separate conflict.
  int conflicting = int(run.to_host) + int(run.mode != kRunExtract) + int(run.update);
  if (conflicting >= 2 || (run.freshen && run.never_overwrite))
    host_printf(nullptr, "%s", message_text(kMessageConflictingOptions));
  // When both are asked for, never_overwrite wins and existing files are kept.
  if (run.overwrite_all && run.never_overwrite) {
    host_printf(nullptr, "%s", message_text(kMessageOverwriteIgnored));
    run.overwrite_all = false;
  }
}

bool read_zip64_locator(UnzipRun& run) {
  // The position is tested first, because an end record at byte 10 would put the 20-byte locator
  // before the archive's start.
  if (unzip_shared.end_record_position < kZip64LocatorSize || !is_saturated_end_record())
    return false;
  ArchiveReader* reader = unzip_shared.archive_reader;
  uint8_t record[kZip64LocatorSize];
  // The locator stands directly in front of the end record, hence on the disk the reader is on
  // now. A failed read or another signature returns false, and the archive is taken as one without
  // Zip64.
  if (!position_archive_input(reader, reader->current_disk,
                              unzip_shared.end_record_position - kZip64LocatorSize) ||
      !read_exactly(record, kZip64LocatorSize) || read_u32_le(record) != kZip64LocatorSignature)
    return false;
  Zip64LocatorInfo& z = run.zip64_locator;
  z.end_record_disk = read_u32_le(record + kZip64LocatorEndDisk);
  z.end_record_offset = read_u64_le(record + kZip64LocatorEndOffset);
  z.total_disks = read_u32_le(record + kZip64LocatorTotalDisks);
  // The reader must know the last disk before the Zip64 end record is sought by disk number. Disks
  // count from 0, so a total of 70000 makes 69999 the last; a total of 0 is left out because
  // subtracting 1 would wrap.
  if (unzip_shared.end_record.this_disk == kZip64Marker16 && z.total_disks > 0)
    set_archive_disks(reader, z.total_disks - 1, z.total_disks - 1);
  if (run.mode == kRunReport) {
    report_record_position(true, reader->current_disk, 0,
                           unzip_shared.end_record_position - kZip64LocatorSize);
    report_zip64_locator(z);
  }
  return true;
}

// Reads the record in two steps: the 12 bytes of signature and size, then the other 44 once both
// have been checked. A larger size is accepted, but the bytes beyond the fixed part are not read
// here.
int32_t read_zip64_end_record(UnzipRun& run) {
  const Zip64LocatorInfo& locator = run.zip64_locator;
  uint8_t record[kZip64EndRecordSize];
  if (!position_archive_input(unzip_shared.archive_reader, locator.end_record_disk,
                              locator.end_record_offset) ||
      !read_exactly(record, kZip64EndVersionMadeBy) ||
      read_u32_le(record) != kZip64EndRecordSignature)
    return kResultDamaged;
  Zip64EndRecordInfo& z = run.zip64_end_record;
  z.record_size = read_u64_le(record + kZip64EndRestSize);
  if (z.record_size < kZip64EndRecordMinimum ||
      !read_exactly(record + kZip64EndVersionMadeBy, kZip64EndRecordSize - kZip64EndVersionMadeBy))
    return kResultDamaged;
  // The low byte holds the version times ten, the high byte the host system.
  z.version_made_by = record[kZip64EndVersionMadeBy];
  z.made_by_host = record[kZip64EndVersionMadeBy + 1];
  z.version_needed = record[kZip64EndVersionNeeded];
  z.version_needed_host = record[kZip64EndVersionNeeded + 1];
  z.this_disk = read_u32_le(record + kZip64EndDisk);
  z.directory_disk = read_u32_le(record + kZip64EndDirectoryDisk);
  z.entries_on_disk = read_u64_le(record + kZip64EndEntriesOnDisk);
  z.total_entries = read_u64_le(record + kZip64EndTotalEntries);
  z.directory_size = read_u64_le(record + kZip64EndDirectorySize);
  z.directory_offset = read_u64_le(record + kZip64EndDirectoryOffset);
  // Reported before the version and disk checks, so that a report shows the record even when the
  // run then refuses it.
  if (run.mode == kRunReport) {
    report_record_position(true, locator.end_record_disk, 0, locator.end_record_offset);
    report_zip64_end_record(z);
  }
  // 62 gives 66 and 63 gives 67, while 45 passes. Both refusals come before any end record value
  // is replaced.
  if (z.version_needed == kZip64Version62) return kResultVersion62;
  if (z.version_needed > kZip64Version62) return kResultLaterVersion;
  if (z.this_disk != locator.end_record_disk) return kResultDamaged;

  // Fields below their marker keep their value: with 65535 entries and a directory size of 5000,
  // the entry count is replaced and the size stays.
  EndRecordInfo& e = unzip_shared.end_record;
  if (e.this_disk == kZip64Marker16) e.this_disk = locator.total_disks - 1;
  if (e.directory_disk == kZip64Marker16) e.directory_disk = z.directory_disk;
  if (e.entries_on_disk == kZip64Marker16) e.entries_on_disk = z.entries_on_disk;
  if (e.total_entries == kZip64Marker16) e.total_entries = z.total_entries;
  if (e.directory_size == kZip64Marker) e.directory_size = z.directory_size;
  if (e.directory_offset == kZip64Marker) e.directory_offset = z.directory_offset;
  unzip_shared.end_of_central_directory = e.directory_offset + e.directory_size;
  run.zip64 = true;
  // Where the end record should start if nothing lies between the records: a directory at 1000
  // with 200 bytes and a record size of 44 gives 1000 + 200 + 44 + 32 = 1276.
  run.expected_end_position =
      e.directory_offset + e.directory_size + z.record_size + kZip64TrailerBytes;
  return 0;
}

// The setup is declared first and so destroyed last, after the run's own state.
extern "C" int TK_CALL unzip(UnzipRequest* request) {
  UnzipExportSetup setup;
  UnzipRun run;
  unzip_shared.target_folder = FidString(L"");
  apply_unzip_options(request, run);
  if (unzip_shared.target_folder.IsEmpty()) {
    // The options have already set the zone mark state, and the scope in run_unzip is not entered
    // on this path, so it is reset here.
    reset_zone_marks();
    return kUnzipEmptyTarget;
  }
  return run_unzip(request, run);
}

// The split run: zipsplit and its split modes (tkarc.h).
#include "tkarc.h"

#include "frame/messages.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/zip_call_frame.h"
#include "frame/zip_errors.h"
#include "frame/zip_progress.h"
#include "frame/zip_run_state.h"
#include "io/engine_file.h"
#include "io/span_writer.h"
#include "io/zone_marks.h"
#include "zip/entry_copy.h"
#include "zip/entry_names.h"
#include "zip/header_writers.h"
#include "zip/zip_directory_reader.h"
#include "zip/zip_entry_list.h"
#include "zip/zip_limits.h"

#include "fileid.h"
#include "fileinfo.h"
#include "zip_format.h"

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <string>

namespace {

constexpr const char* kSourceName = kReportZipFrame;

constexpr int64_t kSmallestPart = 0x10000;
constexpr size_t kWriteFailedSize = 1033;
constexpr uint32_t kSourceReadAhead = 256 * 1024;

struct SplitMode {
  bool spanning;          // the marker first; disks, or parts of the block
  bool convert_names;
  bool fill_traditional;  // descriptor fill also for traditional encryption
};

SplitMode decode_mode(int32_t action) {
  if (action < 0 || action > kSplitLastMode) report_assert_failure(kSourceName, kLineBadMode);
  return {action % 3 == kSplitToParts, action >= kSplitNamesToAnsi,
          action >= kSplitDescriptorsFilled};
}

// The block's part size when the block is readable, signed and enabled;
// 0 when there is none.
uint64_t split_part_size(const ZipOptions* request) {
  const SplitSizeBlock* block = request->split_size;
  if (block == nullptr || IsBadReadPtr(block, sizeof *block)) return 0;
  if (memcmp(block->signature, "SPLT", 4) != 0 || block->enabled == 0) return 0;
  if (block->part_size < kSmallestPart)
    raise_zip_error(ZipError::kBadRequest, zip_side.archive_path.GetAnsi());
  return uint64_t(block->part_size);
}

// An empty file is no archive: the directory reader would delete it, and a
// split run never touches its source.
bool source_is_empty_file() {
  FileInfoRecord info;
  return FillFileInfo(zip_side.archive_path, &info, 0) &&
         !(info.attributes & FILE_ATTRIBUTE_DIRECTORY) && info.size == 0;
}

int32_t copy_entry_to_span(ZipEntry* entry, EngineFile* source, SpanFile* out,
                           const SplitMode& mode) {
  if (file_seek(source, 0, int64_t(entry->local_header_offset)) != 0)
    return int32_t(ZipError::kReadError);
  if (!span_end_record(out, 0)) return int32_t(ZipError::kWriteError);
  int32_t code = copy_local_header(entry, source, out, mode.convert_names, mode.fill_traditional);
  if (code == 0) code = copy_entry_data(source, out, entry->compressed_size);
  if (code == 0 && (entry->local_flags & kFlagDataDescriptor))
    code = write_data_descriptor(entry, out);
  return code;
}

int run_split(ZipOptions* request, EngineFile** source) {
  reset_error_guard();
  zip_side.progress.total = zip_side.progress.done = zip_side.progress.shown = 0;
  read_zip64_limits();
  SplitMode mode = decode_mode(request->action);

  zip_side.archive_path = request->archive;
  zone_marks_enabled = true;
  uint32_t zone = read_zone(zip_side.archive_path);
  uint64_t part_size = mode.spanning ? split_part_size(request) : 0;
  bool parts = part_size != 0;
  bool spanning = mode.spanning && !parts;

  if (request->work_folder != nullptr) report_assert_failure(kSourceName, kLineWorkFolder);
  if (request->new_archive == nullptr) report_assert_failure(kSourceName, kLineNoOutput);
  zip_side.new_archive_path = request->new_archive;

  if (!source_is_empty_file()) {
    ZipError code = read_zip_archive();
    if (code != ZipError::kOk) raise_zip_error(code, zip_side.archive_path.GetAnsi());
  }
  if (zip_side.entries.first == nullptr) {
    report_warning_line(zip_side.archive_path.GetAnsi(), message_text(kMessageEmptyArchive));
  } else {
    *source = file_open(zip_side.archive_path, "rb", 1);
    if (*source == nullptr)
      raise_zip_error(ZipError::kMissingArchive, zip_side.archive_path.GetAnsi());
    // The entries are copied in the archive's order: with a read-ahead the
    // headers and data of small entries cost no system call each.
    file_read_ahead(*source, kSourceReadAhead);
  }

  uint64_t total = 0;
  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next)
    total += entry->compressed_size;
  // The range is that of 1 % more than the bytes to copy, so that the bar
  // is not full before the directory is written.
  start_progress_phase(total, std::max<uint64_t>(total / 99 * 100, total));

  SpanFile* out = open_span_file(zip_side.new_archive_path, 2, spanning, !parts, parts, part_size);
  if (out == nullptr) raise_zip_error(ZipError::kCannotCreate, zip_side.new_archive_path.GetAnsi());
  zip_side.output = out;

  if (mode.spanning) {
    int32_t code = write_spanning_marker(out);
    if (code != 0) {
      char detail[kWriteFailedSize];
      format_bounded(kSourceName, detail, sizeof detail, message_text(kMessageWriteFailed),
                     zip_side.new_archive_path.GetAnsi());
      raise_zip_error(ZipError(code), detail);
    }
  }

  // Looked up once: a text from the resources costs more than the copy of
  // a small entry.
  const std::string copying = message_text(kMessageCopying);
  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next) {
    std::string name = entry_display_name(entry);
    print_coded_status(kStatusItem, copying.c_str(), entry_short_name(entry).c_str());
    print_coded_status(kStatusLog, copying.c_str(), name.c_str());
    int32_t code = copy_entry_to_span(entry, *source, out, mode);
    if (code != 0) {
      char detail[kWriteFailedSize];
      format_bounded(kSourceName, detail, sizeof detail, message_text(kMessageCopied),
                     name.c_str());
      raise_zip_error(ZipError(code), detail);
    }
  }
  finish_progress();

  if (zip_side.entries.first != nullptr) {
    prepare_central_headers(zip_side.entries.first);
    DirectoryEnd end = {};
    write_central_directory(out, false, &end);
    end.comment_length = zip_side.old_archive.comment_length;
    end.comment = zip_side.old_archive.comment;
    int32_t code = write_end_records(end, out);
    if (code != 0) raise_zip_error(ZipError(code), zip_side.new_archive_path.GetAnsi());
  }

  zip_host.set_progress(zip_side.progress.range);
  if (!span_end_record(out, 0))
    raise_zip_error(ZipError::kWriteError, zip_side.new_archive_path.GetAnsi());
  zip_side.output = nullptr;
  if (close_span_file(int32_t(zone), out) != 0)
    raise_zip_error(ZipError::kWriteError, zip_side.new_archive_path.GetAnsi());
  if (*source != nullptr) file_close(*source);
  *source = nullptr;
  print_status_line(message_text(kMessageCreatingArchive), zip_side.new_archive_path.GetAnsi());
  throw 0;
}

}  // namespace

int TK_CALL zipsplit(ZipOptions* request) { return run_zip_call(request, run_split); }

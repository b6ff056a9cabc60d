// The state of an uncompress run and the services its readers call: the
// run's record (UncompressRun, one run at a time), the values of
// uncompress_init, the source read from where it stands, and the reports
// and codes that end a run. The run itself (the exports uncompress_init and
// uncompress, the source opened, the dispatch to a reader) is
// runs/uncompress_run.cpp, which sets uncompress_run for the run's length;
// the readers (tar.h, gzip.h, compress.h, ms_compress.h) and the output
// chain (uncompress_output.h) stand on this header, never on the run.
//
// The unzip side's services write the outputs (the temporary name, the
// close with its zone mark or extracted-file hook, the folder bookkeeping,
// the gzip reader's input and output sink), so the run holds an
// UnzipRunScope, whose end releases what those services hold, and shows
// them a request of its own (UncompressRun::unzip_view): never output to
// the host, never the entries' attributes.
#pragma once

#include "tkarc.h"

#include "io/archive_reader.h"

#include "fidstring.h"

#include <stdint.h>

#include <memory>

// The values of uncompress_init that are the run's own; the shared ones
// (report_error, poll_cancel, show_message_box, the two notify hooks,
// out_of_memory_text) are zip_init's slots (host_callbacks.h).
struct UncompressHostCallbacks {
  ShowUncompressStatusFn show_uncompress_status;
  QueryUncompressFileFn query_uncompress_file;
  AskUncompressOverwriteFn ask_uncompress_overwrite;
  ReportUncompressProgressFn report_uncompress_progress;
  LookupStringFn lookup_uncompress_string;
};
extern UncompressHostCallbacks uncompress_host;

// Outputs are written from the run's output buffer in pieces of at most
// this size.
constexpr uint32_t kUncompressWriteSize = 2097152;
// Reads of the source for TAR members and compress data.
constexpr uint32_t kUncompressReadSize = 16384;

// The state of the run under way; the outputs themselves are the unzip
// side's unzip_shared.output_file, .output_name and .output_temp_name.
struct UncompressRun {
  UnzipRequest* request = nullptr;  // the host's: result_flag and restore_attributes written
  UnzipRequest unzip_view = {};     // what the unzip side's services read
  FidString source_path;
  uint64_t source_size = 0;
  uint64_t start_offset = 0;  // start_offset_low and start_offset_high
  FidString target_folder;    // with its separator; null in a test run
  bool test_run = false;
  bool short_names_only = false;  // the target's volume keeps 8.3 names
  bool windows_310 = false;
  bool overwrite_all = false;  // overwrite_all, or the host's answer 2
  uint32_t source_zone = 0;
  // The output's name as the source gives it (after strip_prefix_lengths' cut), before
  // the target folder is put in front.
  FidString member_name;
  // What the overwrite question tells of the new output.
  uint64_t expected_size = UINT64_MAX;
  // The chain found nothing at the output path (no file, folder or device).
  bool output_absent = false;
  // Bytes counted for progress (written, or read for gzip and compress)
  // and the count last handed to the host.
  uint64_t progress = 0;
  uint64_t progress_reported = 0;
  uint32_t crc = 0;                          // of the bytes written by the TAR and compress readers
  std::unique_ptr<uint8_t[]> output_buffer;  // kUncompressOutputBufferSize
};
extern UncompressRun* uncompress_run;

constexpr uint32_t kUncompressOutputBufferSize = kUncompressWriteSize + 32768;

// Codes that end a run (thrown as integers, stored in result_flag).
constexpr int32_t kUncompressFolderFailed = 1;  // also a device as output
constexpr int32_t kUncompressFailed = 2;
constexpr int32_t kUncompressModuleInUse = 3;
constexpr int32_t kUncompressCancelled = 99;

// Reports a message of the run: its text (formatted with the arguments)
// through report_error under the class.
void report_uncompress_error(int32_t error_class, uint32_t message, ...);
// The same, then the code thrown.
[[noreturn]] void fail_uncompress(int32_t code, int32_t error_class, uint32_t message, ...);

// The source, read from where it stands: the bytes read (short only at its
// end), or -1 on a read error.
int32_t read_source(void* buffer, uint32_t count);
// Moves the source to the offset from its start: false when it cannot.
bool seek_source(uint64_t offset);
// Message 725 with the source's path, code 2.
[[noreturn]] void fail_source_read();

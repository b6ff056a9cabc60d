// Unpacking other formats: TAR archives, files compressed with gzip or with
// Unix compress, and files compressed by the MS-compress method of the
// system's LZ expansion library. A host hands its callbacks over once with
// uncompress_init and then calls uncompress (both declared in tkarc.h) with
// an UnzipRequest whose uncompress_operation chooses the format:
// kUncompressTar (formats/tar.h), kUncompressGzipOrCompress (formats/gzip.h,
// formats/compress.h), kUncompressMsCompress (formats/ms_compress.h); any
// other value unpacks nothing.
//
// The run: one at a time (zip_side.busy, shared with the zip side); the
// source opened exclusively as a one-part input of the multi-part reader
// and positioned at the request's start offset; the reader of the format;
// an integer thrown anywhere ends the run and lands in result_flag (the
// cancel code 0 as 99). Every output goes through the chain of
// formats/uncompress_output.h; the run's record and the services the
// readers call are formats/uncompress_run_state.h.
#include "tkarc.h"

#include "formats/compress.h"
#include "formats/gzip.h"
#include "formats/ms_compress.h"
#include "formats/tar.h"
#include "formats/uncompress_run_state.h"
#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/out_of_memory.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "frame/zip_run_state.h"
#include "io/engine_file.h"
#include "io/zone_marks.h"
#include "unzip/output_paths.h"
#include "unzip/unzip_output.h"
#include "unzip/unzip_records.h"

#include "fileid.h"

namespace {

const char kSourceName[] = "uncompress_run.cpp";

constexpr int32_t kClassFiles = 7004;

// The source is shared with nobody, so that no other process changes it
// while it is read.
constexpr uint32_t kSourceOpenMode = 0x8000;
constexpr uint32_t kSourceShareCode = 0;

// Windows 3.10 as GetVersion packs it (major in the low byte).
constexpr DWORD kVersion310 = 0x0A03;

// Everything the export sets up around the run, and puts back.
class UncompressExportSetup {
 public:
  explicit UncompressExportSetup(HMODULE module) : previous_module_(resource_module) {
    if (module != nullptr) resource_module = module;
    string_lookup_hook = uncompress_host.lookup_uncompress_string;
    previous_error_mode_ = SetErrorMode(SEM_FAILCRITICALERRORS);
    install_out_of_memory_handler(&previous_handler_);
  }
  ~UncompressExportSetup() {
    restore_out_of_memory_handler(previous_handler_);
    SetErrorMode(previous_error_mode_);
    resource_module = previous_module_;
  }
  UncompressExportSetup(const UncompressExportSetup&) = delete;
  UncompressExportSetup& operator=(const UncompressExportSetup&) = delete;

 private:
  HMODULE previous_module_;
  UINT previous_error_mode_;
  std::new_handler previous_handler_;
};

// The end of a run that took place, on every path: the run's own state,
// then what the unzip side's services hold (an unfinished output is closed
// and deleted, the source closed, the decoder's tables, zone state, COM).
class UncompressRunScope {
 public:
  explicit UncompressRunScope(UncompressRun* run) { uncompress_run = run; }
  // unzip_scope_ ends the unzip side's share after this.
  ~UncompressRunScope() {
    input_counting = 0;
    unzip_shared.entry_abort = 0;
    unzip_shared.entry_info = nullptr;
    unzip_shared.request = nullptr;
    uncompress_run = nullptr;
  }
  UncompressRunScope(const UncompressRunScope&) = delete;
  UncompressRunScope& operator=(const UncompressRunScope&) = delete;

 private:
  UnzipRunScope unzip_scope_;
};

FidString request_text(const wchar_t* text) {
  return text != nullptr ? FidString(text) : FidString();
}

void start_run(UncompressRun& run, UnzipRequest* request) {
  run.request = request;
  // The unzip side's services read this copy: an uncompress run sends
  // nothing to the host and restores no attributes, whatever the request
  // holds.
  run.unzip_view = *request;
  run.unzip_view.output_to_host = 0;
  run.unzip_view.restore_attributes = 0;
  run.unzip_view.run_mode = 0;
  unzip_shared.request = &run.unzip_view;
  zone_marks_enabled = request->no_zone_marks == 0;
  extracted_file_hook = zone_marks_enabled ? request->extracted_file_hook : nullptr;
  run.test_run = request->target_folder == nullptr;
  if (!run.test_run) {
    run.target_folder = request_text(request->target_folder);
    if (!run.target_folder.HasText()) run.target_folder = L".";
    run.target_folder.EnsureTrailingSeparator();
    run.short_names_only = has_short_names_only(run.target_folder);
    unzip_shared.target_folder = run.target_folder;
    if (run.short_names_only) {
      // Outputs take their short forms there: the target is compared in
      // the same form.
      FidString short_target;
      FileId target(run.target_folder);
      if (target.IsValid() && target.BuildShortPath(&short_target)) {
        short_target.EnsureTrailingSeparator();
        unzip_shared.target_folder = short_target;
      }
    }
  }
  run.windows_310 = LOWORD(GetVersion()) == kVersion310;
  // flush_output tests exactly when there is no target.
  unzip_shared.run_mode = run.test_run ? 1 : 0;
  run.source_path = request_text(request->archive);
  run.start_offset = uint64_t(request->start_offset_high) << 32 | request->start_offset_low;
  run.output_buffer.reset(new uint8_t[kUncompressOutputBufferSize]);
}

void open_source(UncompressRun& run) {
  run.source_zone = read_zone(run.source_path);
  unzip_shared.archive_reader =
      run.source_path.HasText()
          ? open_archive_input(run.source_path, kSourceOpenMode, kSourceShareCode)
          : nullptr;
  if (unzip_shared.archive_reader == nullptr)
    fail_uncompress(kUncompressFailed, kClassFiles, kMessageInputNotOpened,
                    run.source_path.GetAnsi());
  set_archive_disks(unzip_shared.archive_reader, 0, 0);
  unzip_shared.archive_prefix_bytes = 0;
  int64_t size = raw_size(unzip_shared.archive_reader->part_handle.Get());
  run.source_size = size > 0 ? uint64_t(size) : 0;
  seek_source(run.start_offset);
}

void unpack(UncompressRun& run) {
  switch (run.request->uncompress_operation) {
    case kUncompressTar:
      unpack_tar();
      break;
    case kUncompressGzipOrCompress:
      unpack_gzip_or_compress();
      break;
    case kUncompressMsCompress:
      unpack_ms_compress();
      break;
    default:
      break;
  }
}

// 0 when refused, 1 when the run took place.
int run_uncompress(UnzipRequest* request) {
  if (zip_side.busy) return 0;
  zip_side.busy = 1;
  {
    UncompressRun run;
    UncompressRunScope scope(&run);
    try {
      start_run(run, request);
      open_source(run);
      unpack(run);
    } catch (int code) {
      request->result_flag = code == 0 ? kUncompressCancelled : code;
    } catch (...) {
      // Nothing but run codes is thrown here; anything else must not reach
      // a host that cannot catch it.
      report_assert_failure(kSourceName, __LINE__);
    }
  }
  zip_side.busy = 0;
  return 1;
}

}  // namespace

int TK_CALL uncompress_init(ShowUncompressStatusFn show_status_slot,
                            ReportErrorFn report_error_slot, QueryUncompressFileFn query_file,
                            PollCancelFn poll_cancel_slot,
                            AskUncompressOverwriteFn ask_overwrite_slot,
                            ShowMessageBoxFn message_box, NotifyFailureFn notify_assert,
                            NotifyFailureFn notify_api,
                            ReportUncompressProgressFn report_progress,
                            LookupStringFn lookup_string, const char* oom_text) {
  uncompress_host.show_uncompress_status = show_status_slot;
  zip_host.report_error = report_error_slot;
  uncompress_host.query_uncompress_file = query_file;
  zip_host.poll_cancel = poll_cancel_slot;
  uncompress_host.ask_uncompress_overwrite = ask_overwrite_slot;
  zip_host.show_message_box = message_box;
  zip_host.notify_assert_failure = notify_assert;
  zip_host.notify_api_failure = notify_api;
  uncompress_host.report_uncompress_progress = report_progress;
  uncompress_host.lookup_uncompress_string = lookup_string;
  zip_host.out_of_memory_text = oom_text;
  return 0;
}

int TK_CALL uncompress(UnzipRequest* request) {
  UncompressExportSetup setup(request->resource_module);
  return run_uncompress(request) ? 0 : 1;
}

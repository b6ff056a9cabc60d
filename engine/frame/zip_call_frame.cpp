// The zip-side call frame (zip_call_frame.h).
#include "frame/zip_call_frame.h"

#include "frame/host_callbacks.h"
#include "frame/out_of_memory.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/worker_relay.h"
#include "frame/zip_errors.h"
#include "frame/zip_run_release.h"
#include "frame/zip_run_state.h"

#include "deflate.h"
#include "failure.h"
#include "heaptext.h"
#include "zipcrypt.h"

#include <malloc.h>
#include <objbase.h>

namespace {

constexpr const char* kFrameSource = kReportZipFrame;

// The call scope: from the opening of COM and the relay to the release of
// everything the run holds.
class ZipCallScope {
 public:
  ZipCallScope() {
    CoInitialize(nullptr);
    zip_side.long_name_skipped = 0;
    open_worker_relay();
  }
  ~ZipCallScope() {
    // A raise while closing ends the closing where it stands.
    try {
      close();
    } catch (...) {
    }
  }
  ZipCallScope(const ZipCallScope&) = delete;
  ZipCallScope& operator=(const ZipCallScope&) = delete;

 private:
  static void close() {
    release_zip_run_texts();
    FreeText(&entry_password);
    forget_disc_writer();
    close_worker_relay();
    discard_unfinished_output();
    close_compressed_source();
    free_found_files();
    if (zip_side.found_file_count != 0) report_assert_failure(kFrameSource, kLineFoundFiles);
    free_zip_entries();
    if (zip_side.entries.count != 0) report_assert_failure(kFrameSource, kLineZipEntries);
    reset_zip_run_counters();
    zip_side.clear_call_names();
    CoUninitialize();
    release_crypt_contexts();
    _heapmin();
  }
};

}  // namespace

ZipExportSetup::ZipExportSetup() { string_lookup_hook = zip_host.lookup_zip_string; }

int run_zip_call(ZipOptions* request, ZipWorker worker) {
  if (zip_side.busy) return 0;
  zip_side.busy = 1;
  HMODULE previous_module = resource_module;
  if (request->resource_module != nullptr) resource_module = request->resource_module;
  int value = 0;
  {
    ZipExportSetup setup;
    ZipCallScope scope;
    zip_side.options = request;
    EngineFile* source = nullptr;
    try {
      value = worker(request, &source);
    } catch (int code) {
      request->result = code;
      value = 1;
    } catch (...) {
      // Nothing but engine error codes is thrown on the zip side; anything
      // else must not reach a host that cannot catch it.
      report_assert_failure(kFrameSource, __LINE__);
    }
    if (source != nullptr) close_run_source(source);
    zip_side.options = nullptr;
    zip_side.busy = 0;
  }
  resource_module = previous_module;
  return value;
}

unsigned TK_CALL zipmemcompress(unsigned char* target, unsigned target_size,
                                const unsigned char* source, unsigned source_size) {
  ZipExportSetup setup;
  reset_error_guard();
  try {
    // A target or source the caller cannot hand over is refused as the
    // encoder refuses a target too small.
    if (target == nullptr || IsBadWritePtr(target, target_size) ||
        (source_size != 0 && (source == nullptr || IsBadReadPtr(source, source_size))))
      raise_internal_error("target or source not accessible");
  } catch (int) {
    return 0;
  }
  return compress_to_memory_caught(target, target_size, source, source_size);
}

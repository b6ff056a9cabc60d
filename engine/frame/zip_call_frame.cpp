// The zip-side call frame (zip_call_frame.h).
#include "frame/zip_call_frame.h"

#include "frame/host_callbacks.h"
#include "frame/out_of_memory.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/zip_errors.h"
#include "frame/zip_run_release.h"
#include "zip/header_writers.h"

#include "deflate.h"
#include "failure.h"
#include "heaptext.h"
#include "zipcrypt.h"

#include <malloc.h>
#include <objbase.h>

ZipOptions* current_zip_options;
int32_t engine_busy;
uint8_t long_name_skipped;
FidString archive_path;
FidString new_archive_path;
FidString work_folder;
WorkerFailureRecord worker_failure_record;

namespace {

constexpr const char* kFrameSource = kReportZipFrame;

// Claimed by the first worker report of a call; raised once its record is
// filled. The caller's polls look at the raised mark, a read of memory,
// before they ask the event: a wait on the event is a call into the system
// (a trip to the server under Wine), and the copy of an archive polls per
// entry.
volatile LONG relay_claimed;
volatile LONG relay_raised;

// The call scope: from the opening of COM and the relay to the release of
// everything the run holds.
class ZipCallScope {
 public:
  ZipCallScope() {
    CoInitialize(nullptr);
    long_name_skipped = 0;
    relay_claimed = 0;
    relay_raised = 0;
    worker_failure_record.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (worker_failure_record.event == nullptr)
      report_api_failure(kFrameSource, kLineRelayEvent);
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
    // A plain handle that the worker threads read without a lock, null
    // while there is none: the scope that made it closes it.
    CloseHandle(worker_failure_record.event);
    worker_failure_record.event = nullptr;
    discard_unfinished_output();
    close_compressed_source();
    free_found_files();
    if (found_file_count != 0) report_assert_failure(kFrameSource, kLineFoundFiles);
    free_zip_entries();
    if (zip_entry_count != 0) report_assert_failure(kFrameSource, kLineZipEntries);
    reset_zip_run_counters();
    run_archive_time = DosDateTime();
    archive_path.MakeNull();
    new_archive_path.MakeNull();
    work_folder.MakeNull();
    CoUninitialize();
    release_crypt_contexts();
    _heapmin();
  }
};

}  // namespace

ZipExportSetup::ZipExportSetup() { string_lookup_hook = lookup_zip_string; }

int run_zip_call(ZipOptions* request, ZipWorker worker) {
  if (engine_busy) return 0;
  engine_busy = 1;
  HMODULE previous_module = resource_module;
  if (request->resource_module != nullptr) resource_module = request->resource_module;
  int value = 0;
  {
    ZipExportSetup setup;
    ZipCallScope scope;
    current_zip_options = request;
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
    if (source != nullptr) file_close(source);
    current_zip_options = nullptr;
    engine_busy = 0;
  }
  resource_module = previous_module;
  return value;
}

int check_cancel() {
  HANDLE event = worker_failure_record.event;
  if (relay_raised != 0 && event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
    if (worker_failure_record.kind == 1)
      report_counted_copy_failure(worker_failure_record.source_file, worker_failure_record.line);
    if (worker_failure_record.kind == 2) {
      SetLastError(worker_failure_record.saved_error);
      report_api_failure(worker_failure_record.source_file, worker_failure_record.line);
    }
  }
  return poll_cancel();
}

void report_worker_failure(const char* source_file, int line, int kind) {
  DWORD error = kind == 2 ? GetLastError() : 0;
  HANDLE event = worker_failure_record.event;
  if (event != nullptr && WaitForSingleObject(event, 0) == WAIT_TIMEOUT &&
      InterlockedExchange(&relay_claimed, 1) == 0) {
    worker_failure_record.source_file = source_file;
    worker_failure_record.line = line;
    worker_failure_record.saved_error = error;
    worker_failure_record.kind = kind;
    InterlockedExchange(&relay_raised, 1);
    SetEvent(event);
  }
  for (;;) Sleep(INFINITE);
}

void pump_host_messages() {
  if (current_zip_options == nullptr || current_zip_options->owner_window == nullptr) return;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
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

// The worker-failure relay and the zip side's cancel poll (worker_relay.h).
#include "frame/worker_relay.h"

#include "frame/host_callbacks.h"
#include "frame/report_sources.h"

#include "failure.h"

namespace {

// Claimed by the first worker report of a call; raised once its record is
// filled. The caller's polls look at the raised mark, a read of memory,
// before they ask the event: a wait on the event is a call into the system
// (a trip to the server under Wine), and the copy of an archive polls per
// entry.
volatile LONG relay_claimed;
volatile LONG relay_raised;

}  // namespace

void open_worker_relay() {
  relay_claimed = 0;
  relay_raised = 0;
  zip_side.worker_failure.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (zip_side.worker_failure.event == nullptr)
    report_api_failure(kReportZipFrame, kLineRelayEvent);
}

void close_worker_relay() {
  // A plain handle that the worker threads read without a lock, null while
  // there is none: the relay that made it closes it.
  CloseHandle(zip_side.worker_failure.event);
  zip_side.worker_failure.event = nullptr;
}

int check_cancel() {
  HANDLE event = zip_side.worker_failure.event;
  if (relay_raised != 0 && event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
    if (zip_side.worker_failure.kind == 1)
      report_counted_copy_failure(zip_side.worker_failure.source_file,
                                  zip_side.worker_failure.line);
    if (zip_side.worker_failure.kind == 2) {
      SetLastError(zip_side.worker_failure.saved_error);
      report_api_failure(zip_side.worker_failure.source_file, zip_side.worker_failure.line);
    }
  }
  return zip_host.poll_cancel();
}

void report_worker_failure(const char* source_file, int line, int kind) {
  DWORD error = kind == 2 ? GetLastError() : 0;
  HANDLE event = zip_side.worker_failure.event;
  if (event != nullptr && WaitForSingleObject(event, 0) == WAIT_TIMEOUT &&
      InterlockedExchange(&relay_claimed, 1) == 0) {
    zip_side.worker_failure.source_file = source_file;
    zip_side.worker_failure.line = line;
    zip_side.worker_failure.saved_error = error;
    zip_side.worker_failure.kind = kind;
    InterlockedExchange(&relay_raised, 1);
    SetEvent(event);
  }
  for (;;) Sleep(INFINITE);
}

// The worker-failure relay and the zip side's cancel poll (worker_relay.h).
#include "frame/worker_relay.h"

#include "frame/host_callbacks.h"
#include "frame/report_sources.h"

#include "failure.h"

WorkerFailureRecord worker_failure_record;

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
  worker_failure_record.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (worker_failure_record.event == nullptr)
    report_api_failure(kReportZipFrame, kLineRelayEvent);
}

void close_worker_relay() {
  // A plain handle that the worker threads read without a lock, null while
  // there is none: the relay that made it closes it.
  CloseHandle(worker_failure_record.event);
  worker_failure_record.event = nullptr;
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
  return zip_host.poll_cancel();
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

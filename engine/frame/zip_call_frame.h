// The frame of every zip-side call: one run at a time (engine_busy), the
// request's resource module and the host's zip-side string lookup made
// current, critical-error boxes off, the out-of-memory handler, the call
// scope (COM, the worker-failure relay, the release of all run state at
// the end), and engine error codes turned into the request's result.
//
// Also the zip side's cancel poll, through which a fatal failure that a
// worker thread recorded reaches the caller's thread, and the message pump
// of the disk prompts.
#pragma once

#include "frame/host_callbacks.h"
#include "frame/out_of_memory.h"
#include "io/engine_file.h"
#include "tkarc.h"

#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

// The request of the running zip-side call; null outside one.
extern ZipOptions* current_zip_options;
// 1 while a zip, split, re-encryption or uncompress run is under way.
extern int32_t engine_busy;
// Set by the file-list builder when it skipped a name that was too long;
// cleared when a call's scope opens.
extern uint8_t long_name_skipped;

// The run's names, cleared when the scope closes: the archive, the file the
// run writes, the work folder (null or empty when the request names none).
extern FidString archive_path;
extern FidString new_archive_path;
extern FidString work_folder;

// The relay between a worker thread that met a fatal failure and the
// caller's thread. The worker writes the fields and then signals the event;
// the caller reads them only after it has seen the event signalled.
struct WorkerFailureRecord {
  HANDLE event;             // manual reset; exists only during a zip-side call
  DWORD saved_error;        // the worker's last Windows error (kind 2)
  const char* source_file;  // a static text of the reporter
  int line;
  int kind;                 // 1 failed bounded copy, 2 failed Windows call
};
extern WorkerFailureRecord worker_failure_record;

// What every zip-side export sets up around its work, and puts back: the
// host's zip-side string lookup made current, critical-error boxes off, the
// out-of-memory handler.
class ZipExportSetup {
 public:
  ZipExportSetup();
  ZipExportSetup(const ZipExportSetup&) = delete;
  ZipExportSetup& operator=(const ZipExportSetup&) = delete;

 private:
  ExportCallGuards guards_;
};

// A zip-side export's work: it ends by throwing an engine error code (0 on
// success), or returns the export's value. It may leave the source archive
// open in *source; the frame closes it.
using ZipWorker = int (*)(ZipOptions* request, EngineFile** source);

// Runs worker inside the frame: 0 at once when another run is under way
// (nothing touched), else 1 with the thrown code in request->result, or
// the worker's own value.
int run_zip_call(ZipOptions* request, ZipWorker worker);

// The zip side's cancel poll: a failure recorded by a worker thread ends
// the process from here; otherwise the host's poll_cancel.
int check_cancel();

// On a worker thread that met a fatal failure: records it (the first report
// wins; none is kept outside a zip-side call) and sleeps for ever.
[[noreturn]] void report_worker_failure(const char* source_file, int line, int kind);

// Dispatches every waiting message of the calling thread, only when the
// running request names an owner window.
void pump_host_messages();

// The frame of every zip-side call: one run at a time (zip_side.busy), the
// request's resource module and the host's zip-side string lookup made
// current, critical-error boxes off, the out-of-memory handler, the call
// scope (COM, the worker-failure relay, the release of all run state at
// the end), and engine error codes turned into the request's result.
//
// The run's state is in zip_run_state.h, the worker-failure relay and the
// cancel poll in worker_relay.h.
#pragma once

#include "frame/host_callbacks.h"
#include "frame/out_of_memory.h"
#include "tkarc.h"

struct EngineFile;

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

// The relay between a worker thread that met a fatal failure and the
// caller's thread, and the zip side's cancel poll through which such a
// failure reaches the caller. The relay exists only during a zip-side
// call: the call scope opens and closes it.
//
// The relay's record is the run's (zip_side.worker_failure,
// zip_run_state.h).
#pragma once

#include "frame/zip_run_state.h"

// Makes the relay's event and clears its marks; a failure to make it is
// reported as a failed Windows call of the frame.
void open_worker_relay();
// Closes the relay's event.
void close_worker_relay();

// The zip side's cancel poll: a failure recorded by a worker thread ends
// the process from here; otherwise the host's poll_cancel.
int check_cancel();

// On a worker thread that met a fatal failure: records it (the first report
// wins; none is kept outside a zip-side call) and sleeps for ever.
[[noreturn]] void report_worker_failure(const char* source_file, int line, int kind);

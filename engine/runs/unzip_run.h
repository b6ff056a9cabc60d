// The run of the unzip export (declared in tkarc.h with its results).
//
// A call makes its run afresh from the request (UnzipRun), opens the
// archive, finds its end record and, for a Zip64 archive, the Zip64 end
// record through its locator, reports the end record when asked, and walks
// the entries from the central directory on (extraction_driver.h).
// Everything the run holds is released when the call ends, also after a
// cancel.
#pragma once

#include "unzip/unzip_run_state.h"

#include "frame/host_callbacks.h"
#include "tkarc.h"

#include <stdint.h>

constexpr int32_t kUnzipEmptyTarget = -1;
constexpr int32_t kUnzipInterrupted = 9999;

// The request's options made the run's (and the unzip side's, for the
// services that read them); conflicting options are named (7107, 7108) and
// never stop the run.
void apply_unzip_options(UnzipRequest* request, UnzipRun& run);

// The end record's Zip64 locator, when the end record has a saturated value
// and stands at least 20 bytes into the archive: true when it was read.
bool read_zip64_locator(UnzipRun& run);
// The Zip64 end record the locator names: 0, 2 (missing, short, or on
// another disk than the locator says), 66 (version needed 6.2) or 67 (a
// later version). Its values replace the end record's saturated ones.
int32_t read_zip64_end_record(UnzipRun& run);

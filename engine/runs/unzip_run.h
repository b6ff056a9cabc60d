// unzip: extract, test or list an archive, or write its structure report,
// as the host's UnzipRequest asks (the callbacks registered by unzip_init).
//
// A call makes its run afresh from the request (UnzipRun), opens the
// archive, finds its end record and, for a Zip64 archive, the Zip64 end
// record through its locator, reports the end record when asked, and walks
// the entries from the central directory on (extraction_driver.h). After
// every archive two line feeds go to the host. Everything the run holds is
// released when the call ends, also after a cancel.
//
// Results: 0 success; 1 warnings only; from 2 up the highest error level
// of the run (2 an unreadable central directory or a damaged Zip64 end
// record, 3 no central header where the end record says, 9 the archive is
// missing or cannot be opened, 11 no entry matched, 51 a header cut short,
// 66 and 67 a Zip64 format version the engine does not know, 76 the archive
// is a folder, ...); -1 for an empty target folder; 9999 interrupted (by a
// cancel or abort answer of the host). A result above 1 sets the request's
// result_flag.
#pragma once

#include "unzip/unzip_run_state.h"

#include "frame/host_callbacks.h"
#include "unzip_request.h"

#include <stdint.h>

constexpr int32_t kUnzipEmptyTarget = -1;
constexpr int32_t kUnzipInterrupted = 9999;

extern "C" {
int TK_CALL unzip(UnzipRequest* request);
}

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

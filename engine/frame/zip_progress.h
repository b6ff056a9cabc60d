// The zip side's progress: a 64-bit byte count scaled into the 16-bit range
// of the host's progress bar, with a cancel poll at every visible step.
#pragma once

#include "frame/zip_run_state.h"

#include "fidstring.h"

#include <stdint.h>

// The counters are the run's (zip_side.progress, zip_run_state.h).

// The divisor for a total: 10240, doubled while total / divisor reaches
// 32768; for small totals halved (not below 20) while total / divisor stays
// below 16. So the range total / divisor always stays below 32768.
void choose_progress_divisor(uint64_t total);
// That divisor without choosing it (a bar of its own, as the disc's).
uint64_t progress_divisor_for(uint64_t total);

// Starts a phase of total bytes: counters 0, the divisor, the range
// total / divisor, start_progress(range) and set_progress(0). With
// range_bytes the divisor and range are those of that count instead (a
// phase that leaves room at its end).
void start_progress_phase(uint64_t total, uint64_t range_bytes = 0);
// A phase for the size of the file, when its information can be read.
void start_progress_for_file(const FidString& path);

// Counts bytes; shows the scaled position (at most the range) once a step
// is full, or at once when forced, and then polls for cancel: a cancel
// raises 99.
void advance_progress(bool force, uint32_t bytes);

// Shows total / divisor and ends the counting of the phase.
void finish_progress();

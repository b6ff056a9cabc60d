// The unzip side's output sink: every run of decoded bytes of an entry
// passes flush_output, which counts it, reports progress, continues the
// entry's CRC-32, converts line ends when the entry asks for it and writes
// it (to the output file, or to the host when the run sends its output
// there) unless the run only tests.
//
// Line-end conversion works run by run with one byte of state: a carriage
// return that ends a run is written as a pair at once, and a line feed that
// begins the next run is then dropped, so CR, LF and CR LF each come out as
// one CR LF whatever the runs' boundaries.
#pragma once

#include "frame/unzip_run_shared.h"

#include <stdint.h>

// The run's conversion_buffer (method_host.h): twice the longest run of
// decoded bytes plus one.
constexpr uint32_t kConversionBufferSize = 2097153;

// The entry's CRC, byte count and abort mark are the shared record's
// (frame/unzip_run_shared.h): unzip_shared.output_crc, .output_byte_count,
// .entry_abort (2 after a write failure: the run ends, and every later
// flush_output throws the cancel code).

// Before an entry's first run: CRC, count and conversion state afresh.
void start_entry_output();

// Message 724 (the output name) with code 50; entry_abort := 2; 50.
int32_t report_write_failure();

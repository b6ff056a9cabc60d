// The limits at which the zip side's record writers switch to Zip64
// records, read from section "Zip64" of the settings at the start of every
// zip, split and re-encryption run; and the clamp of entry times into the
// range a DOS date-time can hold.
//
// By default a limit is the largest value its field holds, so markers and
// Zip64 records appear exactly where a value does not fit. With
// "SetZip32MaxValues" a host may lower them and so reach the Zip64 paths
// with small archives.
//
// The limits are the run's (Zip64Limits, zip_side.zip64_limits in
// frame/zip_run_state.h).
#pragma once

#include "frame/zip_run_state.h"

#include "datetime.h"

#include <stdint.h>

// Reads the table into zip_side.zip64_limits and force_extended_local_headers
// (method_host.h). A limit outside its accepted range keeps its default.
void read_zip64_limits();

// False when the time has a DOS form (it stays as it is); otherwise true,
// after replacing a time before 1980-01-01 12:00:00 by that time and one
// after 2099-12-31 23:59:00 by that one.
bool clamp_to_dos_range(DateTimeValue& time);

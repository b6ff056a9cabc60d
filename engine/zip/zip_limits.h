// The limits at which the zip side's record writers switch to Zip64
// records, read from section "Zip64" of the settings at the start of every
// zip, split and re-encryption run; and the clamp of entry times into the
// range a DOS date-time can hold.
//
// By default a limit is the largest value its field holds, so markers and
// Zip64 records appear exactly where a value does not fit. With
// "SetZip32MaxValues" a host may lower them and so reach the Zip64 paths
// with small archives.
#pragma once

#include "datetime.h"

#include <stdint.h>

struct Zip64Limits {
  uint64_t max_file_size = 0xFFFFFFFF;  // "MaxFilesize": a size that reaches it goes to Zip64
  uint64_t max_offset = 0xFFFFFFFF;     // "MaxOffset": an offset beyond it
  uint32_t max_files = 0xFFFF;          // "MaxFiles": an entry count that reaches it
  uint32_t max_parts = 0xFFFF;          // "MaxParts": a disk number beyond it
  // "ExpansionThreshold": the growth in percent allowed for when an entry's
  // compressed size is not known yet.
  int32_t expansion_threshold = 7;
  int32_t force_zip64_format = 0;       // "ForceZip64Format": Zip64 records always
};
extern Zip64Limits zip64_limits;

// Reads the table into zip64_limits and force_extended_local_headers
// (method_host.h). A limit outside its accepted range keeps its default.
void read_zip64_limits();

// False when the time has a DOS form (it stays as it is); otherwise true,
// after replacing a time before 1980-01-01 12:00:00 by that time and one
// after 2099-12-31 23:59:00 by that one.
bool clamp_to_dos_range(DateTimeValue& time);

// The readers of an entry's central header, local header and data
// descriptor as the entry walk meets them: each reads its record (the
// signature already taken), fills the current header record and the
// entry's EntryInfo, and in report mode reports it.
#pragma once

#include "unzip/unzip_run_state.h"

#include <stdint.h>

// The 42 bytes after a central signature, then EntryInfo made from them:
// the host (every value above 14 kept as 15), the method, and the flags for
// a name to lower-case, a volume label, a name in the ANSI code page and
// Zip64. 0, or read_central_header's 2 or 51.
int32_t process_central_header(const UnzipRun& run);

// The 26 bytes after a local signature into local_header; with a data
// descriptor the CRC-32 and sizes are the central ones, and method 99 is
// the entry's real method. Sets the decoders' limits from the sizes
// (entry_bytes_left, decoder_entry.output_limit). 0, or 51 when the bytes
// cannot be read.
int32_t process_local_header(const UnzipRun& run);

// The data descriptor after an entry's data (its signature already taken)
// into run.data_descriptor: 64-bit sizes when the local header carried a
// Zip64 field. 0, or 51 when it cannot be read.
int32_t read_data_descriptor(UnzipRun& run, bool zip64_sizes);

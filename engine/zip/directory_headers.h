// The directory reader's local and central headers: the local headers
// walked from the archive's first record with each entry's data and
// descriptor, then the central directory checked against them.
#pragma once

#include "zip/directory_record_input.h"

namespace directory_reading {

struct LocalWalk {
  RecordInput& in;
  uint32_t signature;  // of the record the input stands behind
  uint64_t at;         // where that record starts
};

// The 26 bytes behind a local header's signature into the entry: versions
// needed, flags (both), method, time, CRC-32, the 32-bit sizes, name and
// extra-field lengths.
void parse_local_header(const uint8_t* behind, ZipEntry* entry);

// Appends an entry for every local header from the walk's record on; the
// walk then stands behind the first record that is none.
ZipError read_local_headers(LocalWalk& walk);
// Takes every central header into the entry of its local header, then
// passes a digital signature; kOk leaves *signature at an end record's.
ZipError read_central_directory(RecordInput& in, uint32_t* signature);

}  // namespace directory_reading

// The directory reader's end records: the Zip64 end record and its
// locator where they stand, and the end record, each checked against the
// central directory read before them.
#pragma once

#include "zip/directory_record_input.h"

namespace directory_reading {

// Each expects the record's signature in *signature (or signature), the
// input just behind it; the two Zip64 records leave the next record's
// signature there.
ZipError read_old_zip64_end_record(RecordInput& in, uint32_t* signature, uint64_t record_at,
                                   uint64_t directory_start);
ZipError read_old_zip64_locator(RecordInput& in, uint32_t* signature, uint64_t zip64_at);
// Keeps the archive's comment.
ZipError read_old_end_record(RecordInput& in, uint32_t signature, uint64_t position,
                             uint64_t directory_start, bool zip64);
// True when the end record at position is the archive's last: nothing
// follows it, or what follows is short and holds no complete end record
// (a signature inside the comment does not count).
bool end_record_is_last(RecordInput& in, uint64_t position);

}  // namespace directory_reading

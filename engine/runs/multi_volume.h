// Two questions about an archive on disk that a host may ask without any
// set-up call and without a full unzip run: where its end record lies
// (check_multi_volume, which tells the last part of a multi-volume set from
// a whole archive) and which files hold the parts of an archive split into
// numbered files (find_split_parts). Both run quietly: nothing reaches the
// host's windows or message lines, and every engine error becomes the
// answer 0. Both use the engine's global run state, so they must not
// overlap another run.
#pragma once

#include "frame/host_callbacks.h"

#include <stdint.h>

// How far before the archive's end the end record is searched for.
constexpr uint64_t kEndRecordSearchWindow = 66000;

extern "C" {
// 1 when the end record of the archive (an ANSI path) is found, with the
// record's number of this disk (from 0) in *disk; 0 otherwise, with -1
// there. disk may be null.
int32_t TK_CALL check_multi_volume(const char* archive, int32_t* disk);

// With an archive (ANSI path): 1 and, in *parts, a list of exactly count
// heap texts (the archive first, then its parts name.z01 ... or
// name.ext.z01 ... in the folder's listing order) when exactly count names
// are found; otherwise 0 and *parts untouched. A count below 2 answers 0.
// With a null archive: frees the list in *parts (count names, then the
// array), sets it to null and answers 1; a null list is accepted.
int32_t TK_CALL find_split_parts(int32_t count, const char* archive, char*** parts);
}

// zipsplit: every entry of an existing archive copied, its data unchanged,
// into one file (behind whatever the file already holds: the builder's
// stub), into parts of a fixed size, or over removable disks; then a new
// central directory and end records for where the entries landed.
//
// Split modes (the request's action): three outputs times three ways of
// copying the local headers.
//   mode   output                          marker  names    descriptors of
//                                                  to ANSI  traditional entries
//   0      disks, or parts of the block    PK 7 8  no       kept
//   1, 2   one file, appended              -       no       kept
//   3      disks, or parts of the block    PK 7 8  yes      kept
//   4, 5   one file, appended              -       yes      kept
//   6      disks, or parts of the block    PK 7 8  yes      filled
//   7, 8   one file, appended              -       yes      filled
// Every other entry with a data descriptor loses it in every mode: its
// local header takes CRC-32 and sizes from the central directory.
#pragma once

#include "frame/host_callbacks.h"
#include "zip_options.h"

extern "C" {
// 1 when the run took place (its outcome in request->result), 0 when
// another run was under way.
int TK_CALL zipsplit(ZipOptions* request);
}

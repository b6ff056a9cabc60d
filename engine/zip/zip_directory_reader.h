// Reading an existing archive into the zip side's entry list, before a zip
// run changes it or a split run copies it.
//
// The reader does not start from the end record: it walks the archive from
// its first byte, local header by local header (each entry's data skipped
// by its size, or for a data descriptor's entry found by the descriptor
// whose size equals its distance), then the central directory, then the end
// records, and checks each against the others. What it finds becomes the
// list from which the writers copy unchanged entries; an archive that does
// not pass is refused with the reader's code and a warning saying why.
//
// Offsets count from the first byte of the file: an archive behind a
// program part is read with zip_side.old_archive.prefix_size set and the offsets its
// headers hold must count that part too.
//
// Every size and offset taken from a header is unsigned 64-bit and checked
// against the file's size before anything is skipped.
#pragma once

#include "zip_error.h"

#include <stdint.h>

// Reads the run's archive (zip_side.archive_path) into the entry list,
// builds the sorted index and keeps the archive comment. kOk also when there is no
// archive (none, an empty file, which is deleted but in a dry run, the
// name "-"). Else kUnexpectedEnd, kBadStructure, kReadError, kCannotOpen or
// kUnsupported, with the warning already reported; the entries read so far
// stay in the list for the run's clean-up. A Cancel in the full-disk question of a new
// spanned archive raises kInterrupted.
ZipError read_zip_archive();

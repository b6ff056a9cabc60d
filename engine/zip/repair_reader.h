// The repair of a damaged archive as the zip run uses it: instead of the
// directory reader, a scan of the damaged file rebuilds the entry list from
// its local headers, tests each entry's data to settle its compressed size,
// looks at the end records only for the comment and to judge what was lost,
// and puts a note in front of the comment. What it had to note is summed up
// in a level that zipfix returns: 8 the central directory was there (what
// only it held is lost all the same), 12 bytes stood in front of the first
// entry, 16 the end record, the directory or the Zip64 end record was
// missing. The level only rises during a repair.
#pragma once

#include "zip/zip_entry.h"

#include "zip_error.h"

#include <stdint.h>

// Reads the run's archive (zip_side.archive_path) into the entry list as a repair
// does; sets zip_side.old_archive.comment and zip_side.old_archive.central_directory_start and
// builds the sorted index. Every damage is a warning or a higher level; the only error is an
// archive that cannot be opened (kMissingArchive).
ZipError read_zip_archive_for_repair();
// The note level of the last repair: 0 when nothing had to be noted.
uint32_t repair_note_level();
// Sets the note level to 0 before a repair.
void reset_repair_note_level();

// Whether a local header found by the scan is taken for an entry: five
// scores of 100, 75 or 0 points (host and version byte of the version
// needed, method, compressed against uncompressed size, name length) whose
// integer average reaches 75. Its sizes are the header's 32-bit fields.
bool local_header_is_plausible(const ZipEntry* entry);

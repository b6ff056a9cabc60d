// The repair of a damaged archive as the zip run uses it: instead of the
// directory reader, a scan of the damaged file rebuilds the entry list from
// the entries it can trust; what it had to note is summed up in a level
// that zipfix returns.
#pragma once

#include "zip_error.h"

#include <stdint.h>

// Reads the run's archive (archive_path) into the entry list as a repair
// does: kOk, or the code that ends the run.
ZipError read_damaged_archive();
// The note level of the last repair: 0 when nothing had to be noted.
uint32_t repair_note_level();
// Sets the note level to 0 before a repair.
void reset_repair_note_level();

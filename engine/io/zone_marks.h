// The security-zone marks that the engine carries from a source archive to
// what it makes from it (the system's persistent zone identifier, through
// the ZoneStore seam of zone_store.h). Zones: 0 local machine (also: no
// mark), 1 intranet, 2 trusted, 3 internet, 4 restricted.
//
// Each run that reads an archive reads its zone once at its start; the
// unzip and uncompress runs write it onto every file they create, the zip
// side's runs onto the archive they write. The first time the system's zone
// object cannot be made (no zone service, as on systems before it came),
// marks are given up for the rest of the process, silently.
#pragma once

#include "tkarc.h"

#include "fidstring.h"

#include <stdint.h>

// Cleared for good the first time the zone object cannot be created.
extern bool zone_service_available;
// Marking on: set by every zip-side run and by reset_zone_marks; an unzip
// or uncompress request turns it off with its no_zone_marks.
extern bool zone_marks_enabled;
// A request's extracted_file_hook: while it is set the engine writes no
// mark itself and hands each file it made to the hook. Both go back to
// their defaults at the end of every unzip and uncompress run
// (reset_zone_marks, unzip_run_release.h).
extern ExtractedFileHook extracted_file_hook;

// The zone of the file; 0 when it has none, when marking is off or when the
// system has no zone service.
uint32_t read_zone(const FidString& path);
// Marks the file (its full path) with the zone, when the service exists,
// marking is on and no extracted-file hook takes the files; a failure is
// ignored.
void write_zone(const FidString& path, uint32_t zone);
// Replaces path by its full form; a path that cannot be made full, or whose
// full form has 261 characters or more, stays as it is.
void make_full_path(FidString* path);

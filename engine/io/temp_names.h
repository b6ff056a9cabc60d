// Temporary names of the zip side: the archive being written, and a name
// beside an archive that a finished one moves to before it takes the old
// one's name.
#pragma once

#include "io/engine_file.h"
#include "fidstring.h"

#include <stdint.h>

// The full path of a new, empty file "_Z" + six characters in zip_side.work_folder
// (the current folder when it names none); null when the name would be 261
// characters or longer or no file can be made there. The file is created
// (CREATE_NEW, retried with another suffix on a clash), so that no other
// run can take the name before this one opens it.
FidString make_temp_archive_name();
// A unique name "TKnnnn.tmp" in the folder of path ("a\b.zip": "a\"; no
// folder: the current one; a lone separator: the current drive's root). The
// file the system makes to reserve the name is deleted again, or, with
// keep_file, left empty for the caller to open. Returns the unique number
// and sets *out, or 0 with *out unchanged.
uint32_t make_temp_name_in_folder(const FidString& path, FidString* out, bool keep_file = false);
// A new file "TK" + six characters + ".tmp" in the folder of path (the same
// folders), made (CREATE_NEW, another suffix on a clash) and open for
// writing: the extraction's output, made once per entry. Null when no file
// can be made there (the system's error kept); *out names it otherwise.
EngineFile* create_temp_file_in_folder(const FidString& path, FidString* out);

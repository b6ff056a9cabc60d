// What becomes of the output of an entry that failed while it was being
// extracted to a file: the file, still under its temporary name, is
// removed; in repair mode the host is asked first whether to keep it, and
// kept it takes the name "CORRUPT." + its name in its folder (replacing a
// file of that name). The entry's real name is never given to it.
#pragma once

#include "unzip/unzip_run_state.h"

#include "fidstring.h"

// The name a damaged output is kept under.
FidString damaged_output_name(const FidString& output_name);

// Nothing happens when the entry left no output file.
void handle_damaged_output(const UnzipRun& run);

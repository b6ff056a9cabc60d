// The build of a self-extracting file, as the command line and the wizard's
// build page start it, and the opening-message file it reads first.
#pragma once

#include "fidstring.h"

#include <windows.h>

// Builds the file that BuildSettings describes, owned by `owner` (null from
// the command line); nonzero on success. Every exception that escapes the
// build ends in a result of 0.
int run_build(HWND owner);

// Reads the opening-message file into BuildSettings; false when it failed
// (its box was shown).
bool load_message_file(const FidString& archive);

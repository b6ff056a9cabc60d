// No self-extracting file can be built yet: the build answers failure, and
// there is no message file to read.
#include "build_entry.h"

int run_build(HWND) { return 0; }

bool load_message_file(const FidString&) { return true; }

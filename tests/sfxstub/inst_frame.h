// Doubles of the stub's frame for the installation flow's tests: the message
// table, the bounded printing, the internal-error report and the extraction
// are replaced; everything else is the real Windows behaviour.
#pragma once

#include <functional>

#include "sfxinst.h"

// What sfx_extract_archive does in a test (default: returns 0, extracts
// nothing).
extern std::function<int(const char* target)> test_extract;

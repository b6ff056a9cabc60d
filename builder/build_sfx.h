// The build of the self-extracting file itself, from the chosen stub image:
// the stub written, its icon replaced, the text block appended, the archive
// appended (or spanned) by the engine, the record filled, the section added
// and the check value written.
#pragma once

#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

// Writes BuildSettings.exe from the stub image (size bytes) and the
// archive; `build_log` writes the build log beside the archive; `owner` is
// the wizard's build page (null from the command line). Nonzero on success;
// a failed build deletes what it wrote.
int build_sfx(const uint8_t* image, uint32_t size, bool build_log, const FidString& archive,
              HWND owner);

// Nothing is written yet: the build answers failure.
#include "build_sfx.h"

int build_sfx(const uint8_t*, uint32_t, bool, const FidString&, HWND) { return 0; }

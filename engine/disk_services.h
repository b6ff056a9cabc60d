// The zip side's questions about disks and drives.
#pragma once

#include "fidstring.h"

#include <stdint.h>

// Not enough room on the drive for the new archive of bytes_needed
// (message 851, sized in KB rounded up): the button, 3 Abort, 4 Retry,
// 5 Ignore.
int32_t ask_not_enough_space(const FidString& drive, uint64_t bytes_needed);

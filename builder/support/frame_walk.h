// The chain of saved frame pointers that the crash report follows on i686:
// at each frame pointer lie two words, the caller's frame pointer and the
// return address.
#pragma once

#include <stdint.h>

constexpr int kMaxReportedFrames = 64;

// Calls visit(return_address, context) for each frame from `frame` on while
// the two words there can be read; stops after kMaxReportedFrames frames and
// at a saved frame pointer that does not lie above the current one (a chain
// that points back into itself). Returns the number of frames visited.
int walk_frame_chain(const void* frame, void (*visit)(uintptr_t return_address, void* context),
                     void* context);

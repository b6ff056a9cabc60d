/*
 * Climbs the saved frame pointers from a given frame and hands each return address to a callback.
 */
#include "support/frame_walk.h"

#include <windows.h>

int walk_frame_chain(const void* frame, void (*visit)(uintptr_t return_address, void* context),
                     void* context) {
  const uintptr_t* current = static_cast<const uintptr_t*>(frame);
  int frames = 0;
  while (frames < kMaxReportedFrames && current != nullptr &&
         !IsBadReadPtr(current, 2 * sizeof(uintptr_t))) {
    visit(current[1], context);
    ++frames;
    const uintptr_t* saved = reinterpret_cast<const uintptr_t*>(current[0]);
    // Callers' frames lie at higher addresses, so this also ends the walk at a null link.
    if (saved <= current)
      break;
    current = saved;
  }
  return frames;
}

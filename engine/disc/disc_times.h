// How long erasing and closing a disc take, learned per medium type: the
// zip side's disc output shows the remaining time of these steps, which
// the writer does not report, against these estimates. Each measured step
// stores its time for the next one as "ERASE.<type>" or "CLOSE.<type>" in
// the section "CDWR" of the engine's settings.
#pragma once

#include <stdint.h>

enum class DiscStep { kErase = 0, kClose = 1 };

// The seconds that the step is expected to take on a medium of the type
// (kMedium... of tkarc.h): the stored time, else the type's default. A
// type that could not be told (the disc left the drive) has no estimate:
// 0, and the caller extends its wait as the step goes on.
int32_t disc_time_estimate(DiscStep step, int medium_type);

// Stores the seconds for the step on that medium type, creating the
// settings key when it is missing. Nothing is stored for a type that could
// not be told, since no estimate reads it.
void store_disc_time(DiscStep step, int medium_type, int32_t seconds);

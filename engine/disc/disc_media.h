// The names of the medium types and the write speeds a run may choose.
#pragma once

#include <stdint.h>

class TkDiscWriter;

// "CD-R", "DVD+RW" ...; "CD/DVD" for a type outside 0 to 10.
const char* media_type_name(int32_t type);

// "%dx" of a speed in kB/s (176 kB/s being 1x).
struct SpeedText {
  char text[16];
};
SpeedText speed_text(uint32_t kilobytes_per_second);

// The speed of a middle speed choice: half-way between the lowest speed
// the drive accepts and its highest, rounded down to a speed of the table
// that the drive takes.
uint32_t choose_disc_speed(TkDiscWriter* writer);
// The lowest speed of the table that the drive accepts (176 when none).
uint32_t lowest_disc_speed(TkDiscWriter* writer);

// The span writer's side of writing a new archive to CD or DVD: each part
// goes to a staging file, which the disc writer that the host handed in
// burns when the part is finished.
#pragma once

#include <stdint.h>

// A disc write is under way for the run's output.
bool disc_output_active();
// The request forbids a further part: a flush that would pass the part's
// limit fails as a full disk.
bool disc_no_further_part();
// Burns part number (1-based; last: the final one): 0, or an error code.
int32_t burn_part(uint32_t number, bool last);
// Prepares the disc of part next_number, with free_bytes free on the
// staging drive; returns the byte limit of that part.
uint64_t prepare_disc(uint32_t next_number, uint64_t free_bytes);

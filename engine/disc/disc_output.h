// The span writer's side of writing a new archive to CD or DVD: each part
// goes to a staging file, which the disc writer that the host handed in
// burns when the part is finished.
#pragma once

#include "fidstring.h"

#include <stdint.h>

struct DiscWriteBlock;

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

// The zip run's disc write of a new archive, from the request's block: the
// writer must have a drive and take the archive's drive; the block's status
// becomes 1100 meanwhile. A refusal raises 16 with the archive's name.
void begin_disc_write(DiscWriteBlock* block, const FidString& archive);
// The block's status once the run's output is closed (close_result: what
// closing it gave): the part writer's failure or cancel, the writer's last
// error, or the result of waiting for the burn to end.
void finish_disc_write(int32_t close_result);

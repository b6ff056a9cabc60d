// The span writer's and the zip run's side of writing a new archive to CD
// or DVD. A request without a disc block writes no disc: its disc output is
// the null one, which is never active. With a block, each part goes to the
// work copy, which the host's disc writer burns when the part is finished.
#pragma once

#include "fidstring.h"

#include <stdint.h>

struct DiscWriteBlock;

// A disc write is under way for the run's output.
bool disc_output_active();
// The request forbids a further part: a flush that would pass the part's
// limit fails as a full disk.
bool disc_no_further_part();
// Burns part number (1-based; last: the final one): 0, or 3 when it failed.
int32_t burn_part(uint32_t number, bool last);
// Prepares the disc of part number, with free_bytes free on the work copy's
// volume, and locks its tray; returns the byte limit of that part.
uint64_t prepare_disc(uint32_t number, uint64_t free_bytes);

// The zip run's disc write of a new archive, from the request's block: the
// speed mode must be one the writer knows, the writer must have a drive
// and take the archive's drive; the block's status becomes 1100 meanwhile.
// A refusal raises 16 with the archive's name.
void begin_disc_write(DiscWriteBlock* block, const FidString& archive);
// The file each part is written to before it is burned.
void set_disc_work_copy(const FidString& work_copy);
// The block's status once the run's output is closed: the last burn's
// result, or the writer's last error when no burn has ended.
void finish_disc_write();

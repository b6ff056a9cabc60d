// The second half of the SpanFile (span_writer.h, span_file.h): what a flush does when
// its bytes cannot all go into the current piece. Split output finishes a
// part at its size, or early when the disk is full (the host may then name
// another folder); spanned output asks for the next disk when one is full;
// disc output hands each finished part to the disc writer.
#pragma once

#include "io/span_file.h"

#include "fidstring.h"

#include <stdint.h>

// Writes n bytes from data (the buffer or its remainder) and continues on
// the next piece where the output allows it; keep_together moves bytes that
// do not fit into the current piece whole to the next. False after a
// failure (failed is set); the caller empties its buffer on true.
bool flush_bytes(SpanFile* file, const uint8_t* data, uint32_t n, bool keep_together);

// Asks for and prepares the next disk of a spanned output: with first, disk
// 1 when the output is being opened (the test write, the question before
// writing over files, no label yet); otherwise the disk after the one
// finish_disk ended. Returns only when a disk is ready; the prompts'
// Cancel ends the run.
void start_next_disk(SpanFile* file, bool first);

// The name of finished part number (1-based) of a split output: the folder,
// the output's name without or (full_name_parts) with its extension, and
// ".z01" ... ".z99", ".z100" ....
FidString part_name(const SpanFile* file, uint32_t number);

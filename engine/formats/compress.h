// The decoder of Unix compress data (LZW with codes of 9 to 16 bits), for
// the gzip reader's sources that are not gzip (gzip.h).
//
// The stream after its two magic bytes: a flags byte (bits 0-4 the largest
// code width, bit 7 block mode, in which code 256 empties the table; bits
// 5 and 6 reserved), then codes packed from the least significant bit up.
// Codes come in groups of eight of one width: when the width grows, or the
// table is emptied, the rest of the group is padding. After code 256 the
// next code makes entry 256 from the code before the clear, as the
// classic decoder does (and so the streams of its encoder need).
#pragma once

#include <stdint.h>

// Decodes the rest of the source (from the byte after the flags byte) into
// the run's output and closes it. Failures show a box and end the run with
// code 2: reserved flag bits (784), a width above 16 (785), a read error
// (786), a first code of 256 or more or a code beyond the table (787).
void decode_unix_compress(uint8_t flags);

// The box of a compress failure (no owner, no caption) for the message,
// then the end of the run with code 2.
[[noreturn]] void fail_unix_compress(uint32_t message);

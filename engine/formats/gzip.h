// The gzip reader: operation 6 of uncompress (runs/uncompress_run.cpp), which
// turns one compressed file back into the file it was made from. The first
// two bytes of the source decide: 1F 8B is gzip, anything else is taken as
// Unix compress data (compress.h).
//
// The host has read the first member's header: the request's start offset
// is where that member's Deflate data begins. The members are decoded by
// the engine's Deflate decoder into one output, one after the other; after
// each, its trailer is compared with what was decoded (CRC-32 and size, as
// gzip -d compares them) and the next member's header is read and checked.
// The output is named by the request's first name, dated by its DOS date
// and time, and progress counts the bytes read.
#pragma once

// Operation 6.
void unpack_gzip_or_compress();

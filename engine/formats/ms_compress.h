// MS-compress files: operation 7 of uncompress (runs/uncompress_run.cpp).
//
// The engine does not decode this format itself: the system's LZ expansion
// library (lz32) does, loaded by name for each run. Its LZInit takes the
// source's handle (a duplicate, since LZClose closes the handle it was
// given) and LZRead delivers the expanded bytes, 16,384 at a time; a file
// that is not compressed comes back unchanged. The output is named by the
// request's first name and dated by the source's last write; its size is
// compared with the size the host read from the file's header (dos_date_time).
#pragma once

// Operation 7.
void unpack_ms_compress();

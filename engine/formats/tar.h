// The TAR reader: operation 5 of uncompress (runs/uncompress_run.cpp).
//
// A TAR archive is a run of 512-byte headers, each followed by its member's
// data padded to a whole block. The walk starts at the request's start
// offset, writes the regular files that the request chooses with their
// stored names and times, and passes over everything else; it ends at an
// empty name (the zero blocks at the end), at a header the source cuts
// short, or once the request's names have chosen as many members as they
// are (a limited walk, which shows "Suche ..." between its matches).
//
// Names come from the header's name field, the POSIX prefix field in
// front of it ("ustar" headers), a GNU long-name record ('L'), or a pax
// extended header ('x': "path" and "size"); sizes and times are octal text
// (or base-256 binary, as GNU tar writes sizes of 8 GiB and more). A name
// loses its drive or share and its leading separators; a name with a
// component of dots only ("..") is never written. The header checksum is
// not verified.
#pragma once

#include "datetime.h"
#include "fidstring.h"

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kTarBlockSize = 512;

// An octal field of width bytes: leading white space skipped, digits '0'
// to '7', ended by the field's end, a NUL or white space; anything else,
// or white space alone, makes it invalid: all bits set. A first byte 0x80
// introduces a base-256 number (big-endian, the rest of the field), 0xFF a
// negative one (invalid).
uint64_t parse_octal_u64(const uint8_t* field, size_t width);
uint32_t parse_octal_u32(const uint8_t* field, size_t width);

// A stored name as a relative path: '/' as '\', without drive, share or
// device prefix, ':' as '_', without leading separators.
FidString clean_tar_member_name(FidString name);

// Whether the member's first block (count bytes of it) looks like text:
// not a PDF or RTF file, and each of its first 80 bytes a letter or digit
// of the ANSI code page, printable ASCII, or LF, CR, tab or form feed.
bool looks_like_text(const uint8_t* block, uint32_t count);

// Operation 5: the whole walk.
void unpack_tar();

// SfxTextBlock as the builder writes it: the eight strings of the edition
// composed from BuildSettings, the command split into program and
// parameters, compressed at level 9 by the builder's Deflate encoder into a
// raw stream within the stub's limits (sfxformat.h).
#pragma once

#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

// The composed block (zero-filled first) and the compressor's output.
constexpr uint32_t kTextBlockRoom = 132357;
constexpr uint32_t kTextBlockOutputRoom = 66178;

// Removes trailing white space (the C library's classification).
void trim_trailing_blanks(FidString* text);

// Slots 2 and 3 of the text block, each with its NUL, into out (room
// bytes); the bytes written. Installation edition: the whole command, and
// empty parameters. Standard edition: the first token without its quotes,
// and the rest of the line after it; the command then runs through the
// shell (shell_execute). A command naming an ".inf" file also sets
// install_verb (not when the installation command's first token is an
// ".exe"). 0, after its box, when a quote is not closed.
uint32_t split_command(char* out, uint32_t room, const FidString& command);

// The edition's eight strings end to end in block (room bytes, zeroed
// first); the length with the NULs. 0 after a box: an unclosed quote in the
// command, or an option string beyond its limit.
uint32_t lay_out_text_block(uint8_t* block, uint32_t room);

// The raw Deflate stream of a laid-out block in stream (room bytes); its
// length. 0 after a box when the block or the stream passes the edition's
// limit or the compression fails.
uint32_t compress_text_block(const uint8_t* block, uint32_t length, bool installer,
                             uint8_t* stream, uint32_t room);

// Trims the command, composes and compresses the text block and appends it
// at the end of `file`; the stream's length, or 0 after a box (nothing is
// written then, unless the write itself failed).
uint32_t write_text_block(HANDLE file);

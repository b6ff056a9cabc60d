// The Deflate (method 8) and Deflate64 (method 9) encoder.
//
// One entry is compressed at a time, with process-wide state. The zip side
// compresses an entry by calling, in this order:
//   bit_output_init(output);            the bit writer and the source reader
//   trees_init(&text_attribute, &method);
//   init_match_state(level, &flags, method);
//   deflate_entry();                    -> the compressed size
// and then takes the method word as the entry's method: the encoder sets it
// to 0 when the entry's data is written unchanged (a stored entry), which it
// does only when the output can be rewritten in place (output_is_seekable).
//
// Two builds of one source: the engine's (methods 8 and 9, levels 1 to 9,
// static tables, failures raised as engine errors) and, with
// TK_BUILDER_BUILD, the builder's (method 8 at level 9 into memory only,
// dynamic blocks only, smaller tables allocated on first use, failures shown
// in the builder's error box).
#pragma once

#include <stdint.h>

struct SpanFile;

// Starts the bit writer on the entry's output file, with the engine's
// read_entry_source as the source.
void bit_output_init(SpanFile* output);

// Starts an entry's block state. *text_attribute is decided from the data of
// the first block when it is 0xFFFF (1 text, 0 binary); *method (8 or 9) is
// set to 0 when the entry becomes a stored one.
void trees_init(uint16_t* text_attribute, uint16_t* method);

// Starts the match finder: level 1 to 9 (another is raise_internal_error
// with message 753), the entry's general-purpose flags (the compression-option
// bits are set for levels 1, 3 and 9), method 8 or 9. Reads the first window.
void init_match_state(int32_t level, uint16_t* flags, int32_t method);

// Compresses the rest of the source; returns the entry's compressed size.
uint64_t deflate_entry();

// True when what the encoder wrote for this entry can later be rewritten in
// place, so that an entry that does not compress may become a stored one.
bool output_is_seekable();

// Set by the zip side at the start of a run (and by compress_to_memory):
// rebuild the static code tables before the next entry.
extern bool deflate_rebuild_tables;

// Compresses source into target as the in-memory block: a 16-bit method (8,
// or 0 when the source follows unchanged), the 32-bit CRC-32 of the source
// (0 in the builder's build), then the data; little-endian. Returns the
// bytes written, header included.
// Engine: level 5; a target below 7 bytes or too small for the output is
// raise_internal_error. Builder: level 9; a failure is shown in the error
// box and the result is 6 (the header alone), or 0 when the target cannot
// even hold the header.
uint32_t compress_to_memory(uint8_t* target, uint32_t target_size, const uint8_t* source,
                            uint32_t source_size);

#if !defined(TK_BUILDER_BUILD)
// The body of the engine's export zipmemcompress inside its call scope: the
// engine errors that compress_to_memory throws must not leave the library,
// so they end the call with 0 (a real result is at least 6).
uint32_t compress_to_memory_caught(uint8_t* target, uint32_t target_size, const uint8_t* source,
                                   uint32_t source_size);
#endif

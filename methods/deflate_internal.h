// Shared state of the Deflate encoder's parts: the match finder (deflate,
// match), the Huffman back end (trees) and the bit writer (bits).
//
// Everything is process-wide: one entry is compressed at a time.
#pragma once

#include "byte_order.h"
#include "deflate.h"
#include "deflate_format.h"
#include "method_host.h"
#if !defined(TK_BUILDER_BUILD)
#include "zipcrypt.h"  // write_encrypted, the output path of every compressor
#endif

#include <stdint.h>
#include <string.h>

// ---------------------------------------------------------------------------
// Sizes of the two builds.

constexpr uint32_t kHashShift = 5;

#if defined(TK_BUILDER_BUILD)
// Method 8 only; positions fit 16 bits because the window array is 64 KiB.
using WindowPos = uint16_t;
constexpr uint32_t kHashBits = 13;
constexpr uint32_t kWindowArraySize = 65536;
constexpr uint32_t kChainEntries = 32768;
// Lengths - 3 of method 8 fit a byte.
using LengthOrLiteral = uint8_t;
constexpr uint32_t kSymbolBufferSize = 8192;
constexpr int kEncoderDistanceCodes = int(kDistanceCodes);
#else
using WindowPos = uint32_t;
constexpr uint32_t kHashBits = 15;
// Two Deflate64 windows plus its minimum lookahead.
constexpr uint32_t kWindowArraySize = 196598;
constexpr uint32_t kChainEntries = 65536;
// Deflate64 lengths - 3 reach 65,519.
using LengthOrLiteral = uint16_t;
constexpr uint32_t kSymbolBufferSize = 32768;
constexpr int kEncoderDistanceCodes = int(kDeflate64DistanceCodes);
#endif
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr uint32_t kHashMask = kHashSize - 1;
// The match routines load whole words and may look up to 8 bytes beyond the
// longest match they can report; the window array has that much slack.
constexpr uint32_t kWindowSlack = 16;

#if defined(TK_BUILDER_BUILD)
// Thrown after the builder's error box has shown a failure; compress_to_memory
// catches it and returns the header alone.
struct DeflateAbort {};
#endif

// ---------------------------------------------------------------------------
// Match finder state (deflate.cpp).

struct DeflateEncoderState {
  uint8_t* window;
  WindowPos* head;  // kHashSize chain heads; 0 = no candidate
  WindowPos* prev;  // previous position with the same hash, by position & mask

  // Method parameters.
  int32_t method;
  uint32_t window_size;
  uint32_t window_mask;
  uint32_t max_distance;
  uint32_t max_match;
  uint32_t min_lookahead;
  uint32_t window_in_use;
  uint32_t max_compares;  // 16-bit compares per candidate

  // Level parameters.
  int32_t level;
  uint32_t good_length;
  uint32_t lazy_length;
  uint32_t nice_length;
  uint32_t chain_length;

  uint32_t hash;
  uint32_t position;   // the current string
  uint32_t lookahead;  // valid bytes from position on
  // Start of the block not yet flushed; negative once the window has slid
  // past it (its bytes are then gone).
  int32_t block_start;
  uint32_t match_start;
  uint32_t prev_length;
  bool end_of_input;

  // The source: read_entry_source for a file, the memory reader for
  // compress_to_memory; installed by bit_output_init.
  int32_t (*read_input)(uint8_t* buffer, uint32_t size);
  uint64_t bytes_read;
};
extern DeflateEncoderState encoder;

// ---------------------------------------------------------------------------
// The match routines (match.cpp). Each takes the head of a hash chain and
// returns the longest match found, at least encoder.prev_length, setting
// encoder.match_start when it finds a longer one.

using LongestMatchRoutine = uint32_t (*)(uint32_t chain_head);

#if defined(TK_BUILDER_BUILD)
uint32_t longest_match(uint32_t chain_head);
#else
uint32_t longest_match_generic(uint32_t chain_head);
uint32_t longest_match_cmov(uint32_t chain_head);

// The routine chosen when the engine is loaded: the cmov one only when the
// setting NoMatchP6Opt is 0, the system reports a processor of the P6
// generation or later (NT: Intel architecture, level 6 or more; 95 family:
// neither 386 nor 486) and CPUID reports conditional moves.
class MatchRoutineSelector {
 public:
  MatchRoutineSelector();
  static LongestMatchRoutine choose(int32_t no_match_p6_opt, const ProcessorFacts& facts,
                                    bool cpu_has_cmov);
  LongestMatchRoutine routine;
};
extern MatchRoutineSelector match_routine_selector;
#endif

// ---------------------------------------------------------------------------
// Huffman back end (trees.cpp).

// dist 0: lc is a literal byte; else a match of length lc + 3 at distance
// dist. True when the block should be flushed now.
bool trees_tally(uint32_t dist, uint32_t lc);

// Writes the block of length bytes (block: their bytes in the window, null
// when they are gone); returns the entry's compressed size so far in bytes.
uint64_t trees_flush_block(const uint8_t* block, uint32_t length, bool last);

// ---------------------------------------------------------------------------
// Bit writer (bits.cpp).

struct BitOutput {
  // Bits not yet put out, from the low end; count < 32 between calls.
  uint64_t bits;
  uint32_t count;
  uint8_t* buffer;
  uint32_t size;
  uint32_t used;
#if !defined(TK_BUILDER_BUILD)
  SpanFile* file;  // null for memory output
#endif
  // The memory source of compress_to_memory.
  const uint8_t* source;
  uint32_t source_size;
  uint32_t source_position;
};
extern BitOutput bit_output;

// Puts out the low 32 bits when they are complete; the slow path when the
// buffer has no room for four bytes.
void put_bytes_slow(uint32_t value, uint32_t bytes);

// Appends the n low bits of value (n from 1 to 16).
inline void put_bits(uint32_t value, uint32_t n) {
  if (n - 1 > 15)
    report_assert_failure("deflate_internal.h", __LINE__);
  bit_output.bits |= uint64_t(value) << bit_output.count;
  bit_output.count += n;
  if (bit_output.count >= 32) {
    uint32_t word = uint32_t(bit_output.bits);
    if (bit_output.size - bit_output.used >= 4) {
      write_u32_le(bit_output.buffer + bit_output.used, word);
      bit_output.used += 4;
    } else {
      put_bytes_slow(word, 4);
    }
    bit_output.bits >>= 32;
    bit_output.count -= 32;
  }
}

// The first len bits of code in reverse order.
uint32_t reverse_bits(uint32_t code, uint32_t len);
// Puts out the pending bits up to a byte boundary and writes the file buffer.
void flush_bits();
// Byte-aligns, then with header the 16-bit LEN and NLEN, then the bytes.
void copy_stored_bytes(const uint8_t* block, uint32_t length, bool header);
// Sets up memory output into target.
void bit_output_memory(uint8_t* target, uint32_t size, const uint8_t* source,
                       uint32_t source_size);

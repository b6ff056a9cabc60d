// What the Deflate decoder's two loops share: the bit reader and the window
// (inflate.cpp), and in the stub's build the fast loop (inflate_fast.cpp).
#pragma once

#include "deflate_format.h"
#include "huffman_table.h"
#include "method_host.h"

#include <stdint.h>

constexpr uint32_t kWindowMask = kDecoderWindowSize - 1;
static_assert((kDecoderWindowSize & kWindowMask) == 0, "window size is a power of two");

// The bit buffer: a machine word. Its bits above the count are either zero
// or already the stream's next bits (a word-load tops up whole bytes and
// leaves the next byte's low bits behind them), so adding a byte's bits
// again with | changes nothing.
using BitWord = uintptr_t;
constexpr uint32_t kWordBits = 8 * sizeof(BitWord);

// The bit reader, kept in locals by the decoding loops and written back to
// the decoder's state between blocks.
struct InflateBits {
  BitWord buffer;
  uint32_t count;
  uint32_t pad;  // held bits that stand for input past the end
  bool overrun;  // the decoder consumed such bits
#if defined(TK_STUB_BUILD)
  const uint8_t* next;  // the run of input taken from the host
  uint32_t ready;       // its bytes not yet in the bit buffer
#endif
};

#if defined(TK_STUB_BUILD)
// A refill reads a word and moves on by at most a word less a byte; a step
// of the fast loop refills at most four times (32-bit words; twice with
// 64-bit ones).
constexpr uint32_t kFastInputBytes = 4 * sizeof(BitWord);
// A match's word copy writes up to 7 bytes past its end.
constexpr uint32_t kCopyOverrun = 8;
// The last window position at which a step of the fast loop may start.
constexpr uint32_t kFastWindowEnd = kDecoderWindowSize - kMaxMatchLength - kCopyOverrun;

// How the fast loop stopped.
enum class FastExit { kBounds, kEndOfBlock, kBadData, kLongMatch };

// The fast loop (see inflate_fast.cpp for what it needs and leaves).
FastExit decode_fast(InflateBits& bits, uint32_t& position, uint64_t room, uint64_t produced,
                     const HuffmanTableEntry* literal, uint32_t literal_bits,
                     const HuffmanTableEntry* distance, uint32_t distance_bits, uint32_t* length,
                     uint32_t* dist);
#endif

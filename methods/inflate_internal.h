// What the Deflate decoder's parts share: the bit reader, the decoding
// tables' entries (inflate_table.cpp builds them), and the fast loop
// (inflate_fast.cpp) that the careful loop of inflate.cpp hands Huffman
// data to while its bounds allow.
#pragma once

#include "deflate_format.h"
#include "huffman_table.h"
#include "method_host.h"

#include <stdint.h>

constexpr uint32_t kWindowMask = kDecoderWindowSize - 1;
static_assert((kDecoderWindowSize & kWindowMask) == 0, "window size is a power of two");

// The bit buffer: a machine word (TK_INFLATE_WORD32 makes it 32 bits on any
// target, so that the tests run the i686 build's loop on this machine). Its
// bits above the count are either zero or already the stream's next bits
// (a word-load tops up whole bytes and leaves the next byte's low bits
// behind them), so adding a byte's bits again with | changes nothing.
#if defined(TK_INFLATE_WORD32)
using BitWord = uint32_t;
#else
using BitWord = uintptr_t;
#endif
constexpr uint32_t kWordBits = 8 * sizeof(BitWord);

// The bit reader, kept in locals by the decoding loops and written back to
// the decoder's state between blocks.
struct InflateBits {
  BitWord buffer;
  uint32_t count;
  uint32_t pad;         // held bits that stand for input past the end
  bool overrun;         // the decoder consumed such bits
  const uint8_t* next;  // the run of input taken from the host
  uint32_t ready;       // its bytes not yet in the bit buffer
};

// A decoding table entry, 32 bits:
//   bits 0-7    the bits the entry stands for: its code's bits at this
//               level plus the extra bits that follow them, so that one
//               shift drops a length or distance code with its extra bits
//   bits 8-11   its code's bits at this level (the extra bits start there;
//               a subtable pointer: the subtable's width)
//   bit 12      a Deflate64 length above 258 (code 285), left to the
//               careful loop, so that the fast loop's matches fit its
//               bounds without a test
//   bit 13      end of block
//   bit 14      subtable pointer (bits 0-7: the first level's width)
//   bit 15      exceptional: subtable pointer, end of block or refused code
//   bits 16-31  value: the literal byte, a length or distance base, or the
//               subtable's first index
//   bit 31      literal (its byte is in bits 16-23, so the bit is free)
// Only distance bases reach bit 31, and a distance entry is never asked
// whether it is a literal.
constexpr uint32_t kEntryLongLength = 0x1000;
constexpr uint32_t kEntryEndOfBlock = 0x2000;
constexpr uint32_t kEntrySubtable = 0x4000;
constexpr uint32_t kEntryExceptional = 0x8000;
constexpr uint32_t kEntryLiteral = 0x80000000u;
constexpr uint32_t kEntryRefused = kEntryExceptional;

inline bool entry_is_literal(uint32_t e) { return int32_t(e) < 0; }
inline uint32_t entry_bits(uint32_t e) { return e & 0xFF; }
inline uint32_t entry_code_bits(uint32_t e) { return (e >> 8) & 0xF; }
inline uint32_t entry_value(uint32_t e) { return e >> 16; }

// First-level widths: most codes are decoded with one lookup.
constexpr uint32_t kLiteralTableBits = 11;
constexpr uint32_t kDistanceTableBits = 8;
constexpr uint32_t kCodeLengthTableBits = kMaxCodeLengthBits;

// Table room: the first level, and subtables of at most 15 - width bits, of
// which each needs at least width + 1 codes (a subtable is as wide as the
// codes of its prefix need to fill it; only the last one of an incomplete
// code may be wider, up to the longest code).
constexpr uint32_t table_room(uint32_t table_bits, uint32_t symbols) {
  return (1u << table_bits) +
         (symbols / (kMaxCodeBits - table_bits + 1) + 1) * (1u << (kMaxCodeBits - table_bits));
}
constexpr uint32_t kLiteralTableRoom = table_room(kLiteralTableBits, kFixedLiteralSymbols);
constexpr uint32_t kDistanceTableRoom = table_room(kDistanceTableBits, kDeflate64DistanceCodes);
constexpr uint32_t kCodeLengthTableRoom = 1u << kCodeLengthTableBits;

// A code's table: its entries and its first level's width.
struct InflateTable {
  const uint32_t* entries;
  uint32_t bits;
};

// A block's two tables in one record, which the fast loop reaches through
// one register.
struct InflateTables {
  uint32_t literal[kLiteralTableRoom];
  uint32_t distance[kDistanceTableRoom];
  uint32_t literal_bits;
};

// Which entries a code's symbols get (inflate_table.cpp).
enum class InflateCode { kLiteral, kLiteral64, kDistance, kCodeLength };

// Builds the table of a canonical code from its lengths (count of them, 0
// for a symbol without a code) into room entries at `entries`. The first
// level is table_bits wide; the literal/length and code-length tables
// narrow it to their longest code (fewer slots to fill for short codes),
// the distance table keeps it, so that the fast loop's distance lookup
// takes a constant mask. The results as build_huffman_table's; a code
// without any length gets a first level that refuses every code, and
// table->bits 0 (the literal/length and code-length tables then have one
// entry).
HuffmanResult build_inflate_table(const uint32_t* lengths, uint32_t count, InflateCode code,
                                  uint32_t table_bits, uint32_t* entries, uint32_t room,
                                  InflateTable* table);

// A match's word copy reads and writes less than this far past the match's
// end (five words for the shortest match, else up to a word less a byte).
constexpr uint32_t kCopyOverrun = 40;
// The last window position at which a step of the fast loop may start.
constexpr uint32_t kFastWindowEnd = kDecoderWindowSize - kMaxMatchLength - kCopyOverrun;
// The copy's overrun writes over history a match could still reach only
// when the window is less than the farthest distance plus the overrun.
static_assert(kDecoderWindowSize >= kDeflate64WindowSize + kCopyOverrun,
              "the window keeps every byte a distance reaches");
// Refills a step of the fast loop makes at most: one with a 64-bit word,
// four with a 32-bit one (see inflate_fast.cpp); each reads a word and
// moves on by at most a word less a byte.
constexpr uint32_t kFastRefills = kWordBits >= 64 ? 1 : 4;
constexpr uint32_t kFastInputBytes = kFastRefills * sizeof(BitWord);

// How the fast loop stopped.
enum class FastExit { kBounds, kCareful, kEndOfBlock, kBadData, kLongMatch };

// The fast loop (see inflate_fast.cpp for what it needs and leaves).
FastExit decode_fast(InflateBits& bits, uint32_t& position, uint64_t room, uint64_t produced,
                     const InflateTables& tables, uint32_t* length, uint32_t* dist);

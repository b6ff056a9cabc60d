// Decoding tables of canonical Huffman codes, shared by the Deflate decoder
// and the Implode decoder.
//
// A code's tables live in one allocation: a first-level table of
// 2^lookup_bits entries indexed by the next lookup_bits input bits (least
// significant bit first), followed by the subtables that codes longer than
// lookup_bits continue in. A subtable is named by its entry index from the
// start of the first-level table, not by an address, so an entry stays four
// bytes on every target (an index a scaled address reaches in one step).
// The decoders' widths and code lengths keep a code's tables well under
// 65,536 entries; the builder refuses more.
#pragma once

#include <stdint.h>

// op values of a table entry.
enum : uint8_t {
  kOpMaxExtraBits = 16,  // 0..16: a base followed by op extra bits
  kOpEndOfBlock = 17,
  kOpLiteral = 18,       // above 18 (and not 99): 18 + k, a subtable of k bits
  kOpInvalid = 99,       // a code that no symbol has, or a symbol that is refused
};

struct HuffmanTableEntry {
  uint8_t op;
  uint8_t bits;    // code bits this entry consumes
  uint16_t value;  // literal byte, base, or subtable index
};
static_assert(sizeof(HuffmanTableEntry) == 4, "table entries are four bytes");

// Results of build_huffman_table.
enum HuffmanResult : int32_t {
  kHuffmanComplete = 0,
  kHuffmanIncomplete = 1,
  kHuffmanOversubscribed = 2,
};

constexpr uint32_t kMaxHuffmanCodeLength = 16;
constexpr uint32_t kMaxHuffmanSymbols = 320;

// A canonical code in the order its tables are filled: the lengths counted
// and checked, the symbols sorted by length and, within a length, by value,
// which is the order of their codes. Both table builders (this one and the
// Deflate decoder's, inflate_table.cpp) start from it.
struct CanonicalCode {
  uint32_t counts[kMaxHuffmanCodeLength + 1];
  uint16_t sorted[kMaxHuffmanSymbols];
  uint32_t symbols;     // symbols with a code
  uint32_t min_length;  // 0 when no symbol has a code
  uint32_t max_length;
  bool incomplete;      // part of the code space has no code
};

// Fills *code from count lengths (0..16). kHuffmanOversubscribed when the
// lengths claim more code space than there is (*code is then unusable),
// kHuffmanIncomplete when they leave some over and the longest is above 1
// bit (a code made only of 1-bit codes, a single one, counts as complete),
// else kHuffmanComplete.
HuffmanResult order_canonical_code(const uint32_t* lengths, uint32_t count, CanonicalCode* code);

// The width of the subtable that the codes of one first-level prefix share,
// met at its first code, of `length` bits: the smallest that the codes still
// to be placed (remaining[n] of each length n) fill, or the longest code's
// when they never do (only the last prefix of an incomplete code). Canonical
// codes grow in value, so the codes of one prefix are placed one after the
// other.
uint32_t subtable_width(const uint32_t* remaining, uint32_t length, uint32_t table_bits,
                        uint32_t max_length);

// Builds the tables of the canonical code given by `lengths` (count values
// of 0..16, 0 for a symbol without a code). Symbols below simple_count are
// literals (below 256) or end of block (256 and above); symbol simple_count
// + i takes bases[i] and extra_bits[i] (an extra_bits value of 99 refuses
// the symbol). *lookup_bits is the first-level width asked for; it is
// raised to the shortest and lowered to the longest code in use.
//
// Returns kHuffmanComplete (also with *table null and *lookup_bits 0 when
// every length is 0, and for a code whose codes all have length 1),
// kHuffmanIncomplete (tables are built; unreached slots refuse), or
// kHuffmanOversubscribed (nothing is allocated).
HuffmanResult build_huffman_table(const uint32_t* lengths, uint32_t count, uint32_t simple_count,
                                  const uint16_t* bases, const uint8_t* extra_bits,
                                  HuffmanTableEntry** table, int32_t* lookup_bits);

// Frees the tables of one code; null is accepted.
void free_huffman_table(HuffmanTableEntry* table);

// Owns one code's tables for the length of a scope (also when the host's
// output service throws).
class HuffmanTableHolder {
 public:
  HuffmanTableHolder() = default;
  ~HuffmanTableHolder() { free_huffman_table(table); }
  HuffmanTableHolder(const HuffmanTableHolder&) = delete;
  HuffmanTableHolder& operator=(const HuffmanTableHolder&) = delete;

  HuffmanTableEntry* table = nullptr;
  int32_t lookup_bits = 0;
};

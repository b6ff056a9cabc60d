// The Deflate decoder's tables (the entry's layout is in inflate_internal.h).
//
// One pass over the code in canonical order (huffman_table.h) fills the
// table: a code no longer than the first level's width fills every slot
// whose low bits are its bit-reversed code; longer codes go to subtables,
// one per first-level prefix. The bit-reversed code is stepped on from one
// code to the next instead of being reversed anew: a carry runs from the
// top bit down, and a longer code appends zeros at the top, which leaves
// the reversed value as it is.
//
// An entry is its symbol's template (literal byte, base and extra bits)
// plus its code's bits at its level, counted twice at once (bits 0-7, the
// total with the extra bits, and bits 8-11): template + bits * 0x101.
// Tables live in the decoder's state, sized for the worst code, so no
// block allocates.
#include "inflate_internal.h"

namespace {

const char kSourceName[] = "inflate_table";

uint32_t entry_template(InflateCode code, uint32_t symbol) {
  switch (code) {
    case InflateCode::kCodeLength:
      return symbol << 16;
    case InflateCode::kDistance:
      return uint32_t(kDistanceBase[symbol]) << 16 | kDistanceExtraBits[symbol];
    default:
      break;
  }
  if (symbol < kLiteralSymbols) return kEntryLiteral | symbol << 16;
  if (symbol == kEndOfBlockSymbol) return kEntryExceptional | kEntryEndOfBlock;
  const uint32_t i = symbol - kFirstLengthSymbol;
  if (i >= kLengthCodes) return kEntryRefused;  // 286 and 287
  if (code == InflateCode::kLiteral64 && i == kLengthCodes - 1)
    return uint32_t(kDeflate64LastLengthBase) << 16 | kEntryExceptional | kEntryLongLength |
           kDeflate64LastLengthExtraBits;
  return uint32_t(kLengthBase[i]) << 16 | kLengthExtraBits[i];
}

// The bit-reversed code after `reversed`, both `length` bits long.
uint32_t next_reversed(uint32_t reversed, uint32_t length) {
  uint32_t bit = 1u << (length - 1);
  while (reversed & bit) bit >>= 1;
  return (reversed & (bit - 1)) | bit;
}

void fill(uint32_t* entries, uint32_t count, uint32_t value) {
  for (uint32_t i = 0; i < count; ++i) entries[i] = value;
}

}  // namespace

HuffmanResult build_inflate_table(const uint32_t* lengths, uint32_t count, InflateCode code,
                                  uint32_t table_bits, uint32_t* entries, uint32_t room,
                                  InflateTable* table) {
  CanonicalCode c;
  const HuffmanResult result = order_canonical_code(lengths, count, &c);
  if (result == kHuffmanOversubscribed) return result;
  table->entries = entries;
  const bool narrows = code == InflateCode::kCodeLength;
  if (c.symbols == 0) {
    // Every code refused: a block without distance codes has no matches.
    fill(entries, narrows ? 1 : 1u << table_bits, kEntryRefused);
    table->bits = 0;
    return result;
  }
  const uint32_t root = narrows && c.max_length < table_bits ? c.max_length : table_bits;
  table->bits = root;
  // A complete code fills every slot; an incomplete one leaves some that
  // no code reaches, which refuse.
  if (c.incomplete) fill(entries, 1u << root, kEntryRefused);

  uint32_t remaining[kMaxHuffmanCodeLength + 1];
  for (uint32_t len = 0; len <= kMaxHuffmanCodeLength; ++len) remaining[len] = c.counts[len];
  uint32_t used = 1u << root;
  uint32_t reversed = 0;
  uint32_t prefix = UINT32_MAX, sub_start = 0, sub_bits = 0;
  for (uint32_t i = 0; i < c.symbols; ++i) {
    const uint32_t symbol = c.sorted[i];
    const uint32_t len = lengths[symbol];
    const uint32_t entry = entry_template(code, symbol);
    if (len <= root) {
      for (uint32_t j = reversed; j < (1u << root); j += 1u << len) entries[j] = entry + len * 0x101;
    } else {
      const uint32_t p = reversed & ((1u << root) - 1);
      if (p != prefix) {
        prefix = p;
        sub_bits = subtable_width(remaining, len, root, c.max_length);
        sub_start = used;
        used += 1u << sub_bits;
        if (used > room) report_assert_failure(kSourceName, __LINE__);
        entries[p] = kEntryExceptional | kEntrySubtable | sub_start << 16 | sub_bits << 8 | root;
        if (c.incomplete) fill(entries + sub_start, 1u << sub_bits, kEntryRefused);
      }
      const uint32_t sub_len = len - root;
      for (uint32_t j = reversed >> root; j < (1u << sub_bits); j += 1u << sub_len)
        entries[sub_start + j] = entry + sub_len * 0x101;
    }
    --remaining[len];
    reversed = next_reversed(reversed, len);
  }
  return result;
}

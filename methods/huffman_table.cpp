// Canonical Huffman decoding tables.
//
// Codes are assigned in the canonical order (shorter codes first, symbols
// in order within a length) and stored bit-reversed, since Deflate and
// Implode send codes most significant bit first into a stream read least
// significant bit first. A code of length len <= lookup bits fills every
// first-level slot whose low len bits are its reversed code. Longer codes
// share a subtable per first-level prefix; because canonical codes grow in
// value, the codes of one prefix are consecutive in the assignment order,
// so the subtable's width can be taken, when its first code is met, as the
// smallest that the remaining codes of that prefix fill.
//
// The tables are built twice over the same walk: once to measure, once to
// fill the single allocation.
#include "huffman_table.h"

#include "method_host.h"

#include <stdlib.h>

namespace {

const char kSourceName[] = "huffman_table";

uint32_t reverse_bits(uint32_t code, uint32_t len) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < len; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

}  // namespace

HuffmanResult order_canonical_code(const uint32_t* lengths, uint32_t count, CanonicalCode* code) {
  if (count > kMaxHuffmanSymbols) report_assert_failure(kSourceName, __LINE__);
  uint32_t* const counts = code->counts;
  for (uint32_t len = 0; len <= kMaxHuffmanCodeLength; ++len) counts[len] = 0;
  for (uint32_t s = 0; s < count; ++s) {
    if (lengths[s] > kMaxHuffmanCodeLength) report_assert_failure(kSourceName, __LINE__);
    ++counts[lengths[s]];
  }
  counts[0] = 0;

  code->min_length = code->max_length = 0;
  // Kraft sum: the code space left over after each length.
  int32_t left = 1;
  for (uint32_t len = 1; len <= kMaxHuffmanCodeLength; ++len) {
    if (counts[len]) {
      if (!code->min_length) code->min_length = len;
      code->max_length = len;
    }
    left = (left << 1) - int32_t(counts[len]);
    if (left < 0) return kHuffmanOversubscribed;
  }
  code->incomplete = left > 0 && code->max_length != 0;

  uint32_t offsets[kMaxHuffmanCodeLength + 2];
  offsets[1] = 0;
  for (uint32_t len = 1; len <= kMaxHuffmanCodeLength; ++len) offsets[len + 1] = offsets[len] + counts[len];
  for (uint32_t s = 0; s < count; ++s)
    if (lengths[s]) code->sorted[offsets[lengths[s]]++] = uint16_t(s);
  code->symbols = offsets[kMaxHuffmanCodeLength];
  return code->incomplete && code->max_length > 1 ? kHuffmanIncomplete : kHuffmanComplete;
}

uint32_t subtable_width(const uint32_t* remaining, uint32_t length, uint32_t table_bits,
                        uint32_t max_length) {
  uint32_t l = length;
  int32_t space = 1 << (length - table_bits);
  while (l < max_length) {
    space -= int32_t(remaining[l]);
    if (space <= 0) break;
    ++l;
    space <<= 1;
  }
  return l - table_bits;
}

HuffmanResult build_huffman_table(const uint32_t* lengths, uint32_t count, uint32_t simple_count,
                                  const uint16_t* bases, const uint8_t* extra_bits,
                                  HuffmanTableEntry** table, int32_t* lookup_bits) {
  CanonicalCode c;
  const HuffmanResult result = order_canonical_code(lengths, count, &c);
  if (result == kHuffmanOversubscribed) return result;
  const uint32_t min_len = c.min_length, max_len = c.max_length;
  if (max_len == 0) {
    *table = nullptr;
    *lookup_bits = 0;
    return kHuffmanComplete;
  }

  uint32_t root = uint32_t(*lookup_bits);
  if (root < min_len) root = min_len;
  if (root > max_len) root = max_len;
  *lookup_bits = int32_t(root);

  HuffmanTableEntry* tab = nullptr;
  uint32_t size = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      tab = static_cast<HuffmanTableEntry*>(calloc(size, sizeof(HuffmanTableEntry)));
      if (!tab) report_out_of_memory();
      for (uint32_t i = 0; i < (1u << root); ++i) tab[i] = {kOpInvalid, uint8_t(root), 0};
    }
    uint32_t remaining[kMaxHuffmanCodeLength + 1];
    for (uint32_t len = 0; len <= kMaxHuffmanCodeLength; ++len) remaining[len] = c.counts[len];
    uint32_t used = 1u << root;
    uint32_t code = 0, code_len = 0;
    uint32_t prefix = UINT32_MAX, sub_start = 0, sub_bits = 0;
    for (uint32_t i = 0; i < c.symbols; ++i) {
      const uint32_t sym = c.sorted[i];
      const uint32_t len = lengths[sym];
      code <<= (len - code_len);
      code_len = len;
      const uint32_t rev = reverse_bits(code, len);
      ++code;

      HuffmanTableEntry e;
      if (sym < simple_count) {
        e.op = sym < 256 ? kOpLiteral : kOpEndOfBlock;
        e.value = uint16_t(sym);
      } else {
        e.op = extra_bits ? extra_bits[sym - simple_count] : 0;
        e.value = uint16_t(bases ? bases[sym - simple_count] : 0);
      }

      if (len <= root) {
        e.bits = uint8_t(len);
        if (pass == 1)
          for (uint32_t j = rev; j < (1u << root); j += 1u << len) tab[j] = e;
      } else {
        const uint32_t p = rev & ((1u << root) - 1);
        if (p != prefix) {
          prefix = p;
          sub_bits = subtable_width(remaining, len, root, max_len);
          sub_start = used;
          used += 1u << sub_bits;
          if (pass == 1) {
            tab[p] = {uint8_t(kOpLiteral + sub_bits), uint8_t(root), uint16_t(sub_start)};
            for (uint32_t j = 0; j < (1u << sub_bits); ++j)
              tab[sub_start + j] = {kOpInvalid, uint8_t(sub_bits), 0};
          }
        }
        e.bits = uint8_t(len - root);
        if (pass == 1)
          for (uint32_t j = rev >> root; j < (1u << sub_bits); j += 1u << (len - root))
            tab[sub_start + j] = e;
      }
      --remaining[len];
    }
    size = used;
    if (size > 0x10000) report_assert_failure(kSourceName, __LINE__);
  }

  *table = tab;
  return result;
}

void free_huffman_table(HuffmanTableEntry* table) { free(table); }

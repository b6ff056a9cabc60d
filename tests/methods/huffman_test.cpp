// build_huffman_table: results, lookup bits, and every code of a long
// (15-bit) code found through first-level tables and subtables.
#include "huffman_table.h"

#include "bit_writer.h"
#include "byte_order.h"
#include "test_host.h"

#include <gtest/gtest.h>

namespace {

struct Built {
  int32_t result;
  HuffmanTableEntry* table;
  int32_t lookup_bits;
};

Built build(const std::vector<uint32_t>& lengths, int32_t lookup_bits) {
  Built b{0, nullptr, lookup_bits};
  b.result = build_huffman_table(lengths.data(), uint32_t(lengths.size()), uint32_t(lengths.size()),
                                 nullptr, nullptr, &b.table, &b.lookup_bits);
  return b;
}

TEST(HuffmanTableTest, ResultsAndLookupBits) {
  Built b = build({0, 0, 0}, 9);
  EXPECT_EQ(b.result, kHuffmanComplete);
  EXPECT_EQ(b.table, nullptr);
  EXPECT_EQ(b.lookup_bits, 0);

  b = build({0, 1, 0}, 9);  // one 1-bit code: taken as complete
  EXPECT_EQ(b.result, kHuffmanComplete);
  EXPECT_EQ(b.lookup_bits, 1);
  EXPECT_EQ(b.table[0].op, kOpLiteral);
  EXPECT_EQ(b.table[1].op, kOpInvalid);
  free_huffman_table(b.table);

  b = build({2, 2, 0}, 9);
  EXPECT_EQ(b.result, kHuffmanIncomplete);
  free_huffman_table(b.table);

  b = build({1, 1, 1}, 9);
  EXPECT_EQ(b.result, kHuffmanOversubscribed);
  EXPECT_EQ(b.table, nullptr);

  // Lengths come from the decoders' own readers, never above 16.
  test_host::Failure f = test_host::expect_failure([] { build({17, 1}, 9); });
  EXPECT_TRUE(f.happened);
  EXPECT_EQ(f.file, "huffman_table");

  b = build(std::vector<uint32_t>(32, 5), 3);  // raised to the shortest code
  EXPECT_EQ(b.lookup_bits, 5);
  free_huffman_table(b.table);
  b = build(std::vector<uint32_t>(32, 5), 9);  // lowered to the longest
  EXPECT_EQ(b.lookup_bits, 5);
  free_huffman_table(b.table);
}

TEST(HuffmanTableTest, EveryCodeOfALongCodeDecodes) {
  // The deepest complete code: lengths 1..15 (symbols 0..14) and a second
  // 15-bit code, read with first-level tables of several widths.
  std::vector<uint32_t> lengths;
  for (uint32_t l = 1; l <= 15; ++l) lengths.push_back(l);
  lengths.push_back(15);
  const Code code(lengths);
  for (int32_t lookup : {1, 4, 9, 15}) {
    Built b = build(lengths, lookup);
    ASSERT_EQ(b.result, kHuffmanComplete);
    for (uint32_t s = 0; s < lengths.size(); ++s) {
      BitWriter w;
      code.put(w, s);
      std::vector<uint8_t> bytes = w.finish();
      bytes.resize(4, 0);
      uint32_t bits = read_u32_le(bytes.data());
      uint32_t used = 0;
      const HuffmanTableEntry* e = b.table + (bits & ((1u << b.lookup_bits) - 1));
      while (e->op > kOpLiteral && e->op != kOpInvalid) {
        bits >>= e->bits;
        used += e->bits;
        const uint32_t k = e->op - kOpLiteral;
        e = b.table + e->value + (bits & ((1u << k) - 1));
      }
      ASSERT_EQ(e->op, kOpLiteral) << s;
      EXPECT_EQ(e->value, s);
      EXPECT_EQ(used + e->bits, lengths[s]) << "lookup " << lookup << " symbol " << s;
    }
    free_huffman_table(b.table);
  }
}

}  // namespace

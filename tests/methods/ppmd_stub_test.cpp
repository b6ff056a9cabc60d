// The stub's build of the PPMd decoder: 128 KiB window, input through
// load_input_byte, invalid words as code 50 (there is no code 51).
#include "ppmd.h"
#include "ppmd_model.h"

#include "byte_order.h"

#include "test_host.h"

#include <gtest/gtest.h>

namespace {

void put(void* out, uint8_t b) { static_cast<std::vector<uint8_t>*>(out)->push_back(b); }

std::vector<uint8_t> encode(const std::vector<uint8_t>& data, uint16_t word) {
  std::vector<uint8_t> out(2);
  write_u16_le(out.data(), word);
  PpmdOptions o = ppmd_parse_parameter_word(word);
  EXPECT_TRUE(ppmd_start_memory(uint32_t(o.memory_mb)));
  ppmd_encoder_begin(unsigned(o.order), unsigned(o.restart), put, &out);
  for (uint8_t b : data) ppmd_encode_symbol(b);
  ppmd_encode_symbol(-1);
  ppmd_encoder_flush();
  ppmd_stop_memory();
  return out;
}

int32_t decode(const std::vector<uint8_t>& entry, uint64_t limit = kNoOutputLimit) {
  test_host::start_entry(entry, {0x50, 0x4B}, 16384, limit);
  PpmdOutputSink sink;
  return ppmd_decode_entry(sink);
}

TEST(PpmdStub, WindowOf128KiB) {
  static_assert(kDecoderWindowSize == 131072, "the stub's window");
  for (size_t size : {size_t(131072), size_t(131073), size_t(300000)}) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; i++) data[i] = uint8_t("stub window "[i % 12]);
    ASSERT_EQ(decode(encode(data, 0x0093)), kPpmdOk);
    EXPECT_TRUE(test_host::output() == data);
    const auto& f = test_host::flushes();
    EXPECT_EQ(f.size(), (size + 131071) / 131072);
    EXPECT_EQ(f[0].count, 131072u);
    // One byte short, and short by exactly the window (the declared size
    // then falls on a window's end).
    EXPECT_EQ(decode(encode(data, 0x0093), size - 1), kPpmdDataError);
    if (size > 131072) {
      EXPECT_EQ(decode(encode(data, 0x0093), 131072), kPpmdDataError);
    }
  }
}

TEST(PpmdStub, InvalidWordsAndShortData) {
  EXPECT_EQ(decode({0x90, 0x00, 1, 2, 3, 4}), kPpmdBadWord);
  EXPECT_EQ(decode({0x93, 0x30, 1, 2, 3, 4}), kPpmdBadWord);
  EXPECT_EQ(decode({0x93}), kPpmdBadWord);
  std::vector<uint8_t> entry = encode(std::vector<uint8_t>(5000, 'x'), 0x0093);
  entry.resize(entry.size() - 3);
  EXPECT_EQ(decode(entry), kPpmdDataError);
}

// The stub keeps the model memory from entry to entry. An entry decodes in
// a block that an earlier entry filled (and ran out of, more than once) as
// the encoder coded it in a fresh one, with each restart method: the model
// reads nothing of its block that it has not written itself.
TEST(PpmdStub, EntriesDecodeInMemoryAnEarlierEntryFilled) {
  std::vector<uint8_t> first(300000), second(200000);
  uint32_t x = 7;
  for (auto* data : {&first, &second})
    for (size_t i = 0; i < data->size(); i++) {
      x = x * 1103515245u + 12345u;
      // Words of a skewed alphabet, a run of noise now and then.
      (*data)[i] = uint8_t((x >> 28) < 14 ? "etaoin shrdlu\n"[((x >> 24) & 15) % 14] : x >> 16);
    }
  // 1 MiB; order 8 restarting, order 6 cut down, order 16 frozen.
  for (uint16_t word : {0x0007, 0x1005, 0x200F}) {
    SCOPED_TRACE(word);
    std::vector<uint8_t> a = encode(first, word), b = encode(second, word);
    ASSERT_EQ(decode(a), kPpmdOk);
    ASSERT_EQ(decode(b), kPpmdOk);
    EXPECT_TRUE(test_host::output() == second);
  }
  ppmd_stop_memory();
}

}  // namespace

// The stub's build of the PPMd decoder: 64 KiB window, input through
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

TEST(PpmdStub, WindowOf64KiB) {
  for (size_t size : {size_t(65536), size_t(65537), size_t(300000)}) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; i++) data[i] = uint8_t("stub window "[i % 12]);
    ASSERT_EQ(decode(encode(data, 0x0093)), kPpmdOk);
    EXPECT_TRUE(test_host::output() == data);
    const auto& f = test_host::flushes();
    EXPECT_EQ(f.size(), (size + 65535) / 65536);
    EXPECT_EQ(f[0].count, 65536u);
    EXPECT_EQ(decode(encode(data, 0x0093), size - 1), kPpmdDataError);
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

}  // namespace

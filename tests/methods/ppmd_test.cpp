// PPMd entries (engine build): the parameter word and its settings, round
// trips through PpmdEncoderStream and ppmd_decode_entry, window boundaries,
// refused words and damaged data. Compatibility with 7-Zip's PPMd entries,
// byte for byte, is in ppmd_bzip2_oracle_test.py.
#include "ppmd.h"
#include "encoder_host.h"

#include "byte_order.h"
#include "crc32.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using encoder_host::encode;

std::vector<uint8_t> text_bytes(size_t n) {
  static const char kWords[][8] = {"the ", "entry ", "model ", "order ", "of ", "PPMd ", "\r\n", "memory "};
  std::vector<uint8_t> v;
  uint32_t x = 1;
  while (v.size() < n) {
    x = x * 1103515245u + 12345u;
    const char* w = kWords[(x >> 16) & 7];
    for (const char* p = w; *p && v.size() < n; p++) v.push_back(uint8_t(*p));
  }
  return v;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 23);
  }
  return v;
}

struct Decoded {
  int32_t result;
  std::vector<uint8_t> output;
};

Decoded decode(const std::vector<uint8_t>& data, uint64_t limit = kNoOutputLimit,
               bool fail_writes = false) {
  test_host::start_entry(data, {0x50, 0x4B, 0x03, 0x04}, 16384, limit);
  test_host::fail_writes(fail_writes);
  PpmdOutputSink sink;
  int32_t r = ppmd_decode_entry(sink);
  return {r, test_host::output()};
}

uint16_t word_of(const std::vector<uint8_t>& entry) { return read_u16_le(entry.data()); }

class PpmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    encoder_host::reset();
    test_host::fail_writes(false);
  }
};

TEST_F(PpmdTest, ParameterWordByLevelAndSettings) {
  struct Case {
    int32_t level;
    std::vector<std::pair<std::string, int32_t>> settings;
    uint16_t word;
  };
  const Case cases[] = {
      {5, {}, 0x0093},
      {1, {}, 0x0093},
      {9, {}, 0x0317},
      // Settings count only when SetPPMdOptions is nonzero.
      {5, {{"SubAlloc", 100}, {"MaxModelOrder", 6}}, 0x0093},
      // An out-of-range memory size keeps the level's, a valid order is taken.
      {5, {{"SetPPMdOptions", 1}, {"SubAlloc", 300}, {"MaxModelOrder", 6}}, 0x0095},
      {9, {{"SetPPMdOptions", 1}, {"SubAlloc", 300}, {"MaxModelOrder", 6}}, 0x0315},
      {5, {{"SetPPMdOptions", 1}, {"SubAlloc", 256}, {"MaxModelOrder", 16}, {"ModelRestartMethod", 2}}, 0x2FFF},
      {5, {{"SetPPMdOptions", 1}, {"SubAlloc", 1}, {"MaxModelOrder", 2}, {"ModelRestartMethod", 1}}, 0x1001},
      {9, {{"SetPPMdOptions", 1}, {"SubAlloc", 0}, {"MaxModelOrder", 1}, {"ModelRestartMethod", 3}}, 0x0317},
      {9, {{"SetPPMdOptions", 1}, {"MaxModelOrder", 17}, {"ModelRestartMethod", -1}}, 0x0317},
  };
  for (const Case& c : cases) {
    encoder_host::reset();
    for (const auto& s : c.settings) encoder_host::set_setting(s.first, s.second);
    std::vector<uint8_t> entry = encode(text_bytes(100), c.level).entry;
    EXPECT_EQ(c.word, word_of(entry)) << "level " << c.level;
    ASSERT_EQ(encoder_host::settings_read_from(), "tarlok32.ini");
  }
}

TEST_F(PpmdTest, RoundTrips) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int32_t memory, order, restart;
  };
  std::vector<uint8_t> mixed = text_bytes(600000);
  std::vector<uint8_t> noise = random_bytes(300000, 3);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  const Case cases[] = {
      {"one byte", {0x41}, 10, 4, 0},
      {"two bytes", {0x00, 0xFF}, 10, 4, 0},
      {"text, order 2", text_bytes(200000), 1, 2, 0},
      {"text, order 16", text_bytes(200000), 50, 16, 0},
      // 1 MiB of model memory fills up on this input: each restart method.
      {"mixed, restart", mixed, 1, 16, 0},
      {"mixed, cut off", mixed, 1, 16, 1},
      {"mixed, freeze", mixed, 1, 16, 2},
      {"noise, freeze", random_bytes(2000000, 9), 1, 8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    encoder_host::reset();
    encoder_host::set_setting("SetPPMdOptions", 1);
    encoder_host::set_setting("SubAlloc", c.memory);
    encoder_host::set_setting("MaxModelOrder", c.order);
    encoder_host::set_setting("ModelRestartMethod", c.restart);
    encoder_host::Encoded e = encode(c.data, 5);
    PpmdOptions o = ppmd_parse_parameter_word(word_of(e.entry));
    EXPECT_EQ(o.memory_mb, c.memory);
    EXPECT_EQ(o.order, c.order);
    EXPECT_EQ(o.restart, c.restart);
    EXPECT_EQ(e.crc, update_crc32(0, c.data.data(), uint32_t(c.data.size())));
    EXPECT_EQ(e.bytes_read, c.data.size());
    EXPECT_EQ(e.bytes_written, e.entry.size());
    Decoded d = decode(e.entry);
    ASSERT_EQ(d.result, kPpmdOk);
    EXPECT_TRUE(d.output == c.data);
    // The decoder takes exactly the entry's bytes: none of what follows.
    EXPECT_EQ(test_host::bytes_consumed(), e.entry.size());
  }
}

TEST_F(PpmdTest, EmptyInput) {
  encoder_host::Encoded e = encode({}, 5);
  EXPECT_EQ(e.crc, 0u);
  EXPECT_EQ(e.bytes_read, 0u);
  EXPECT_TRUE(e.looks_like_text);
  // The parameter word, the escape out of the root context, four final bytes.
  EXPECT_EQ(word_of(e.entry), 0x0093);
  EXPECT_LE(e.entry.size(), 2u + 2u + 4u);
  Decoded d = decode(e.entry);
  EXPECT_EQ(d.result, kPpmdOk);
  EXPECT_TRUE(d.output.empty());
  EXPECT_TRUE(test_host::flushes().empty());
}

TEST_F(PpmdTest, TextAttribute) {
  // Binary: bytes below 7 or from 128. Text when binary <= text / 4.
  std::vector<uint8_t> four_to_one(100, 'a');
  for (int i = 0; i < 20; i++) four_to_one[i] = 0x80;  // 20 binary, 80 text
  EXPECT_TRUE(encode(four_to_one, 5).looks_like_text);
  four_to_one[20] = 6;  // 21 binary, 79 text
  EXPECT_FALSE(encode(four_to_one, 5).looks_like_text);
  EXPECT_TRUE(encode(std::vector<uint8_t>(50, 7), 5).looks_like_text);
}

TEST_F(PpmdTest, OutputOnTheWindowBoundary) {
  for (size_t size : {size_t(1048576), size_t(1048577)}) {
    std::vector<uint8_t> data = text_bytes(size);
    Decoded d = decode(encode(data, 5).entry);
    ASSERT_EQ(d.result, kPpmdOk);
    EXPECT_TRUE(d.output == data);
    const auto& f = test_host::flushes();
    if (size == 1048576) {
      ASSERT_EQ(f.size(), 1u);
    } else {
      ASSERT_EQ(f.size(), 2u);
      EXPECT_EQ(f[1].count, 1u);
    }
    EXPECT_EQ(f[0].count, 1048576u);
    EXPECT_EQ(test_host::output_crc(), update_crc32(0, data.data(), uint32_t(data.size())));
  }
}

TEST_F(PpmdTest, RefusedParameterWords) {
  // Order field 0 or restart method 3 fails before any memory is taken,
  // also when the word asks for the largest block.
  for (uint16_t word : {uint16_t(0x0FF0), uint16_t(0x0090), uint16_t(0x3093), uint16_t(0xFFF7)}) {
    std::vector<uint8_t> data = {0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A};
    write_u16_le(data.data(), word);
    EXPECT_EQ(decode(data).result, kPpmdBadWord) << std::hex << word;
    EXPECT_TRUE(test_host::output().empty());
  }
  EXPECT_EQ(decode({}).result, kPpmdNoWord);
  EXPECT_EQ(decode({0x93}).result, kPpmdNoWord);
}

TEST_F(PpmdTest, DamagedData) {
  std::vector<uint8_t> data = text_bytes(300000);
  std::vector<uint8_t> entry = encode(data, 5).entry;

  // Output beyond the declared size.
  EXPECT_EQ(decode(entry, data.size() - 1).result, kPpmdDataError);
  EXPECT_EQ(decode(entry, data.size()).result, kPpmdOk);

  // The data ends early: the decoder does not read past the entry.
  std::vector<uint8_t> cut(entry.begin(), entry.end() - 10);
  EXPECT_EQ(decode(cut).result, kPpmdDataError);
  EXPECT_EQ(test_host::bytes_held_back(), 4u);

  // Flipped bits end in some result, never past the declared size.
  for (size_t at : {size_t(5), entry.size() / 2, entry.size() - 6}) {
    std::vector<uint8_t> bad = entry;
    bad[at] ^= 0x5A;
    Decoded d = decode(bad, data.size());
    EXPECT_LE(d.output.size(), data.size());
    if (d.result == kPpmdOk) {
      EXPECT_FALSE(d.output == data);
    }
  }
}

TEST_F(PpmdTest, FailedFlush) {
  std::vector<uint8_t> data = text_bytes(1500000);
  std::vector<uint8_t> entry = encode(data, 5).entry;
  EXPECT_EQ(decode(entry, kNoOutputLimit, true).result, kPpmdBadWord);
  EXPECT_EQ(test_host::flushes().size(), 1u);
  // The model's memory is back for the next entry.
  EXPECT_EQ(decode(entry).result, kPpmdOk);
}

TEST_F(PpmdTest, EncoderFailures) {
  encoder_host::fail_read();
  EXPECT_EQ(encoder_host::encode_error(text_bytes(10), 5), 11);
  encoder_host::reset();
  encoder_host::fail_write_after(0);
  EXPECT_EQ(encoder_host::encode_error(text_bytes(10), 5), 14);
  encoder_host::reset();
  // The word goes out; the first full output buffer does not.
  encoder_host::fail_write_after(1);
  EXPECT_EQ(encoder_host::encode_error(random_bytes(3000000, 4), 5), 14);
  for (int32_t level : {0, 10}) {
    test_host::Failure f = test_host::expect_failure([&] { encode(text_bytes(10), level); });
    EXPECT_TRUE(f.happened);
    EXPECT_EQ(f.file, "ppmdenc");
  }
}

}  // namespace

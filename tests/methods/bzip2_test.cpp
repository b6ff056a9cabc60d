// bzip2 entries (method 12): the glue's chunking, text attribute, CRC,
// result codes and clean-up. Equality with the bzip2 tool and the round
// trips through Info-ZIP and 7-Zip are in ppmd_bzip2_oracle_test.py.
#include "bzip2.h"
#include "encoder_host.h"

#include "crc32.h"
#include "test_host.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> text_bytes(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 7;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = uint8_t("abcdefgh ijk\n"[(x >> 16) % 13]);
  }
  return v;
}

int32_t decode(const std::vector<uint8_t>& entry, uint64_t limit = kNoOutputLimit,
               bool fail_writes = false) {
  test_host::start_entry(entry, {0x50, 0x4B, 0x07, 0x08}, 16384, limit);
  test_host::fail_writes(fail_writes);
  return bunzip2_entry();
}

class Bzip2Test : public ::testing::Test {
 protected:
  void SetUp() override { encoder_host::reset(); }
  void TearDown() override { test_host::set_flush_hook(nullptr); }
};

TEST_F(Bzip2Test, EmptySource) {
  encoder_host::Encoded e = encoder_host::bzip2({}, 9);
  // The library's empty stream: header, end-of-stream marker, CRC 0.
  const std::vector<uint8_t> empty = {'B', 'Z', 'h', '9', 0x17, 0x72, 0x45, 0x38, 0x50, 0x90, 0, 0, 0, 0};
  EXPECT_EQ(e.entry, empty);
  EXPECT_EQ(e.bytes_written, empty.size());
  EXPECT_EQ(e.crc, 0u);
  EXPECT_EQ(e.bytes_read, 0u);
  EXPECT_TRUE(e.looks_like_text);
  EXPECT_EQ(decode(e.entry), 0);
  EXPECT_TRUE(test_host::output().empty());
}

TEST_F(Bzip2Test, RoundTripsAndChunks) {
  struct Case {
    size_t size;
    int32_t level;
    std::vector<uint32_t> reads;
  };
  const Case cases[] = {
      {131072, 1, {131072, 0}},
      {131073, 9, {131072, 1, 0}},
      {1000, 5, {1000, 0}},
      {2500000, 9, {}},  // more than one 900,000-byte block, several windows out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> data = text_bytes(c.size);
    encoder_host::Encoded e = encoder_host::bzip2(data, c.level);
    EXPECT_EQ(e.entry[3], '0' + c.level);
    if (!c.reads.empty()) {
      EXPECT_EQ(encoder_host::reads(), c.reads);
    }
    EXPECT_EQ(e.bytes_written, e.entry.size());
    EXPECT_EQ(e.bytes_read, c.size);
    EXPECT_EQ(e.crc, update_crc32(0, data.data(), uint32_t(data.size())));
    ASSERT_EQ(decode(e.entry), 0);
    EXPECT_TRUE(test_host::output() == data);
    // No byte beyond the entry is taken.
    EXPECT_EQ(test_host::bytes_consumed(), e.entry.size());
  }
}

TEST_F(Bzip2Test, LevelSetsTheBlockSize) {
  // Two blocks at level 1 (100,000 bytes each), one at level 9.
  std::vector<uint8_t> data = text_bytes(150000);
  std::vector<uint8_t> one = encoder_host::bzip2(data, 1).entry;
  std::vector<uint8_t> nine = encoder_host::bzip2(data, 9).entry;
  auto blocks = [](const std::vector<uint8_t>& s) {
    // Block headers start with the 48-bit magic 0x314159265359 at any bit.
    int n = 0;
    for (size_t bit = 0; bit + 48 <= s.size() * 8; bit++) {
      uint64_t v = 0;
      for (int k = 0; k < 48; k++) v = v << 1 | ((s[(bit + k) / 8] >> (7 - (bit + k) % 8)) & 1);
      n += v == 0x314159265359ull;
    }
    return n;
  };
  EXPECT_EQ(blocks(one), 2);
  EXPECT_EQ(blocks(nine), 1);
}

TEST_F(Bzip2Test, TextAttribute) {
  std::vector<uint8_t> data(100, 'a');
  for (int i = 0; i < 20; i++) data[i] = 0xC0;
  EXPECT_TRUE(encoder_host::bzip2(data, 5).looks_like_text);
  data[20] = 0;
  EXPECT_FALSE(encoder_host::bzip2(data, 5).looks_like_text);
}

TEST_F(Bzip2Test, DamagedData) {
  std::vector<uint8_t> data = text_bytes(400000);
  std::vector<uint8_t> entry = encoder_host::bzip2(data, 9).entry;

  // Cut short: result 2 instead of waiting for more input.
  for (size_t keep : {size_t(0), size_t(3), size_t(100), entry.size() / 2, entry.size() - 1}) {
    EXPECT_EQ(decode(std::vector<uint8_t>(entry.begin(), entry.begin() + keep)), 2) << keep;
  }
  // A flipped bit: the block CRC or the stream fails.
  std::vector<uint8_t> bad = entry;
  bad[entry.size() / 3] ^= 0x10;
  EXPECT_EQ(decode(bad), 2);
  // More output than the entry declares.
  EXPECT_EQ(decode(entry, data.size() - 1), 2);
  EXPECT_EQ(decode(entry, data.size()), 0);
}

TEST_F(Bzip2Test, WriteFailureAndCancelInFlush) {
  std::vector<uint8_t> data = text_bytes(3000000);
  std::vector<uint8_t> entry = encoder_host::bzip2(data, 9).entry;
  // A failed write stops the entry at once; the host acts on its record.
  EXPECT_EQ(decode(entry, kNoOutputLimit, true), 0);
  EXPECT_EQ(test_host::flushes().size(), 1u);

  // A cancel thrown by the host ends the stream and arrives as 0.
  test_host::set_flush_hook([] { throw 99; });
  int thrown = -1;
  try {
    decode(entry);
  } catch (int code) {
    thrown = code;
  }
  EXPECT_EQ(thrown, 0);
  test_host::set_flush_hook(nullptr);
  EXPECT_EQ(decode(entry), 0);
  EXPECT_TRUE(test_host::output() == data);
}

TEST_F(Bzip2Test, CompressorErrors) {
  encoder_host::fail_read();
  EXPECT_EQ(encoder_host::bzip2_error(text_bytes(10), 5), 11);
  encoder_host::reset();
  encoder_host::fail_write_after(0);
  EXPECT_EQ(encoder_host::bzip2_error(text_bytes(10), 5), 14);
  encoder_host::reset();
  encoder_host::fail_write_after(1);
  EXPECT_EQ(encoder_host::bzip2_error(text_bytes(3000000), 9), 14);
  encoder_host::reset();
  for (int32_t level : {0, 10}) {
    test_host::Failure f = test_host::expect_failure([&] { encoder_host::bzip2(text_bytes(10), level); });
    EXPECT_TRUE(f.happened);
    EXPECT_EQ(f.file, "bzip2");
  }
  // The streams left behind by those errors were ended: the next entry runs.
  EXPECT_EQ(encoder_host::bzip2(text_bytes(1000), 5).bytes_read, 1000u);
}

TEST_F(Bzip2Test, LibraryInternalError) {
  test_host::Failure f = test_host::expect_failure([] { bz_internal_error(1007); });
  EXPECT_TRUE(f.happened);
  EXPECT_EQ(f.file, "BZIP2 Library Error");
  EXPECT_EQ(f.line, 1007);
}

}  // namespace

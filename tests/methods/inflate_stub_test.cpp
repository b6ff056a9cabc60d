// The stub's build of the Deflate decoder: 128 KiB window through the window
// writer, input through take_input_run, every early end invalid data, and
// the output bound that keeps its in-memory decoding (text block, built-in
// texts) inside its buffer. The fast loop's edges: inflate_edges_test.cpp.
#include "inflate.h"

#include "deflate_stream.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int32_t decode(const std::vector<uint8_t>& data, bool deflate64 = false,
               uint64_t limit = kNoOutputLimit) {
  test_host::start_entry(data, {}, 0x7000, limit);
  return inflate_entry(deflate64);
}

std::vector<uint8_t> fixed_text_stream(const std::string& text, bool final = true) {
  BitWriter w;
  w.bits(final, 1);
  w.bits(1, 2);
  for (char c : text) fixed_literal_code().put(w, uint8_t(c));
  fixed_literal_code().put(w, 256);
  return w.finish();
}

TEST(InflateStubTest, DecodesThroughTheWindowWriter) {
  static_assert(kDecoderWindowSize == 131072, "the stub's window");
  ASSERT_EQ(decode(fixed_text_stream("Hello, stub")), kInflateOk);
  EXPECT_EQ(std::string(test_host::output().begin(), test_host::output().end()), "Hello, stub");

  // Two of Deflate64's longest matches fill the window once and flush it
  // whole.
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  fixed_literal_code().put(w, 'a');
  for (int i = 0; i < 2; ++i) {
    fixed_literal_code().put(w, 285);
    w.bits(0xFFFF, 16);
    fixed_distance_code().put(w, 0);
  }
  fixed_literal_code().put(w, 256);
  ASSERT_EQ(decode(w.finish(), true), kInflateOk);
  EXPECT_EQ(test_host::output(), std::vector<uint8_t>(1 + 2 * 65538, 'a'));
  ASSERT_EQ(test_host::flushes().size(), 2u);
  EXPECT_EQ(test_host::flushes()[0].count, 131072u);
  EXPECT_EQ(test_host::flushes()[1].count, 5u);
  inflate_release();
}

TEST(InflateStubTest, EveryEarlyEndIsInvalidData) {
  BitWriter s;
  stored_block(s, true, std::vector<uint8_t>(50, 'q'));
  std::vector<uint8_t> stored = s.finish();
  stored.resize(30);
  EXPECT_EQ(decode(stored), kInflateBadData);
  EXPECT_EQ(test_host::output().size(), 30u - 5u);  // flushed, nothing invented

  std::vector<uint8_t> huff = fixed_text_stream("a longer text that is cut short");
  huff.resize(12);
  EXPECT_EQ(decode(huff), kInflateBadData);

  // A non-final block followed by nothing: the next header is missing.
  EXPECT_EQ(decode(fixed_text_stream("abc", false)), kInflateBadData);
  inflate_release();
}

TEST(InflateStubTest, OutputIsBoundedByTheTargetSize) {
  std::vector<uint8_t> text = fixed_text_stream("0123456789");
  EXPECT_EQ(decode(text, false, 10), kInflateOk);
  EXPECT_EQ(decode(text, false, 9), kInflateBadData);
  inflate_release();
}

}  // namespace

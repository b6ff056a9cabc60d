// The stub's build of the Deflate decoder: 64 KiB window through the window
// writer, input through load_input_byte, every early end invalid data, and
// the output bound that keeps its in-memory decoding (text block, built-in
// texts) inside its buffer.
#include "inflate.h"

#include "deflate_stream.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <string.h>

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
  static_assert(kDecoderWindowSize == 65536, "the stub's window");
  ASSERT_EQ(decode(fixed_text_stream("Hello, stub")), kInflateOk);
  EXPECT_EQ(std::string(test_host::output().begin(), test_host::output().end()), "Hello, stub");

  // Deflate64's longest match fills the window once and flushes it whole.
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  fixed_literal_code().put(w, 'a');
  fixed_literal_code().put(w, 285);
  w.bits(0xFFFF, 16);
  fixed_distance_code().put(w, 0);
  fixed_literal_code().put(w, 256);
  ASSERT_EQ(decode(w.finish(), true), kInflateOk);
  EXPECT_EQ(test_host::output(), std::vector<uint8_t>(65539, 'a'));
  ASSERT_EQ(test_host::flushes().size(), 2u);
  EXPECT_EQ(test_host::flushes()[0].count, 65536u);
  EXPECT_EQ(test_host::flushes()[1].count, 3u);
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

// A stream of literals and matches, and the bytes it stands for.
struct Script {
  std::vector<uint8_t> expected;
  BitWriter w;
  bool deflate64 = false;
  const Code* literal_code = &fixed_literal_code();
  const Code* distance_code = &fixed_distance_code();

  void start_block(bool final) {
    w.bits(final, 1);
    w.bits(1, 2);
    literal_code = &fixed_literal_code();
    distance_code = &fixed_distance_code();
  }
  void start_dynamic_block(bool final, const Code& literal, const Code& distance) {
    dynamic_header(w, final, literal.lengths, distance.lengths);
    literal_code = &literal;
    distance_code = &distance;
  }
  void literal(uint8_t c) {
    literal_code->put(w, c);
    expected.push_back(c);
  }
  void literals(size_t n, uint32_t seed) {
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      literal(uint8_t(seed >> 16));
    }
  }
  // A distance beyond the output so far is written as it stands; the
  // stream is then invalid and `expected` means nothing.
  void match(uint32_t length, uint32_t dist) {
    if (length > 258) {
      literal_code->put(w, 285);
      w.bits(length - 3, 16);
    } else {
      uint32_t i = 28;
      if (deflate64 || length < 258) i = 27;
      while (kLengthBase[i] > length)
        --i;
      literal_code->put(w, 257 + i);
      w.bits(length - kLengthBase[i], kLengthExtraBits[i]);
    }
    uint32_t d = kDeflate64DistanceCodes - 1;
    while (d > 0 && kDistanceBase[d] > dist)
      --d;
    distance_code->put(w, d);
    w.bits(dist - kDistanceBase[d], kDistanceExtraBits[d]);
    if (dist > expected.size()) return;
    for (uint32_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - dist]);
  }
  void end_block() { literal_code->put(w, 256); }
  void stored(bool final, size_t n, uint32_t seed) {
    std::vector<uint8_t> data(n);
    for (auto& c : data) {
      seed = seed * 69069u + 1u;
      c = uint8_t(seed >> 24);
    }
    stored_block(w, final, data);
    expected.insert(expected.end(), data.begin(), data.end());
  }
};

// Codes whose longest symbols take 15 bits: a Deflate64 match of length
// code 285 and distance code 31 then needs 60 bits, the most a step of the
// fast loop takes.
const Code& longest_literal_code() {
  static const Code c = [] {
    std::vector<uint32_t> l(286, 0);
    l['a'] = 1;
    l[256] = 2;
    for (uint32_t i = 0; i < 12; ++i) l['b' + i] = 3 + i;
    l[284] = l[285] = 15;
    return Code(l);
  }();
  return c;
}
const Code& longest_distance_code() {
  static const Code c = [] {
    std::vector<uint32_t> l(32, 0);
    for (uint32_t i = 0; i < 14; ++i) l[i] = 1 + i;
    l[30] = l[31] = 15;
    return Code(l);
  }();
  return c;
}

// Edges of the decoder's fast path: matches at and across the window's end,
// sources that wrap around it, distances up to the whole window (whose
// history the word copies must leave intact), short-period patterns, the
// widest symbols, the declared size reached inside a block, stored data
// after Huffman data. Each stream is decoded with input runs of every size
// from 1 to 40 bytes, so the switch between the fast and the careful loop
// falls on every byte.
TEST(InflateStubTest, FastPathEdgesAgainstAModel) {
  struct Case {
    const char* name;
    bool deflate64;
    void (*write)(Script&);
  };
  const Case cases[] = {
      {"258 from 1 across the window's end", false,
       [](Script& s) {
         s.start_block(false);
         s.literals(1, 7);
         while (s.expected.size() < 65536 + 600) s.match(258, 1);
       }},
      {"matches ending exactly at the window's end", false,
       [](Script& s) {
         s.start_block(false);
         s.literals(65536 - 258 * 3 - 40, 1);
         for (uint32_t length : {258u, 258u, 258u, 40u, 258u, 3u}) s.match(length, 5000);
         // Sources that run over the window's end.
         s.match(258, 400);
         s.match(100, 300);
         s.match(200, 600);
       }},
      {"distances up to the whole window", false,
       [](Script& s) {
         s.start_block(false);
         s.literals(70000, 2);
         for (uint32_t dist = 65536; dist > 65520; --dist) {
           s.match(258, dist);
           s.match(9, 8);
           s.literal('x');
           s.match(3, dist);
         }
         s.literals(65536 - s.expected.size() % 65536 - 100, 3);
         for (uint32_t dist : {65536u, 65530u, 40000u, 200u}) s.match(258, dist);
       }},
      {"short periods", false,
       [](Script& s) {
         s.start_block(false);
         s.literals(20, 4);
         for (uint32_t dist = 1; dist <= 17; ++dist)
           for (uint32_t length : {3u, 7u, 8u, 9u, 13u, 14u, 15u, 100u, 258u}) {
             s.match(length, dist);
             s.literal(uint8_t(dist));
           }
       }},
      {"long lengths", true,
       [](Script& s) {
         s.start_block(false);
         s.literals(300, 5);
         s.match(300, 1);
         s.match(65538, 600);
         s.match(1000, 299);
         s.literals(70, 6);
         s.match(65538, 65536);
         s.match(258, 65000);
       }},
      {"the widest symbols", true,
       [](Script& s) {
         s.start_dynamic_block(false, longest_literal_code(), longest_distance_code());
         for (int i = 0; i < 70000; ++i) s.literal('a');
         for (int i = 0; i < 40; ++i) {
           s.match(65538 - i, 65536 - i);
           s.literal(uint8_t('b' + i % 12));
         }
       }},
  };
  for (const Case& c : cases) {
    Script s;
    s.deflate64 = c.deflate64;
    c.write(s);
    s.end_block();
    s.stored(false, 5000, 8);
    s.start_block(true);
    s.literals(30, 9);
    s.match(258, 17);
    s.end_block();
    const std::vector<uint8_t> stream = s.w.finish();
    const uint64_t size = s.expected.size();
    for (uint32_t run = 1; run <= 41; ++run) {
      const uint32_t refill = run <= 40 ? run : 0x7000;
      test_host::start_entry(stream, {}, refill, size);
      // The window's bytes beyond the output must not show through.
      memset(decoder_window, int(run * 37), kDecoderWindowSize);
      ASSERT_EQ(inflate_entry(c.deflate64), kInflateOk) << c.name << ", runs of " << refill;
      ASSERT_EQ(test_host::output(), s.expected) << c.name << ", runs of " << refill;
    }
    // A declared size one byte short, and one reached in mid-stream.
    for (uint64_t limit : {size - 1, size / 2})
      for (uint32_t refill : {1u, 13u, 0x7000u}) {
        test_host::start_entry(stream, {}, refill, limit);
        EXPECT_EQ(inflate_entry(c.deflate64), kInflateBadData) << c.name << ", runs of " << refill;
        EXPECT_LE(test_host::output().size(), limit) << c.name << ", runs of " << refill;
      }
  }

  // Distances reaching before the entry's first byte, in mid-stream.
  for (uint32_t before : {500u, 65000u})
    for (uint32_t dist : {before + 1, before + 300}) {
      Script s;
      s.start_block(true);
      s.literals(before, 10);
      s.match(10, dist);
      s.literals(100, 11);
      s.end_block();
      test_host::start_entry(s.w.finish(), {}, 0x7000, kNoOutputLimit);
      EXPECT_EQ(inflate_entry(false), kInflateBadData) << before << " " << dist;
    }
  inflate_release();
}

}  // namespace

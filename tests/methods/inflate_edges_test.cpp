// The edges of the Deflate decoder's fast loop against a model of the
// stream, in each build that runs it: the engine's (1 MiB window), the
// stub's (128 KiB) and the engine's with a 32-bit bit buffer (the i686
// build's loop, TK_INFLATE_WORD32), which this machine cannot run itself.
//
// Matches at and across the window's end, sources that wrap around it,
// distances up to the farthest (whose history the word copies must leave
// intact), short-period patterns, the widest symbols, output ending at the
// window's end, the declared size reached inside a block, stored data
// after Huffman data. Each stream is decoded with input runs of every size
// from 1 to 40 bytes, so the switch between the fast and the careful loop
// falls on every byte, and in one run that ends with the stream.
#include "inflate.h"

#include "deflate_stream.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t kWindow = kDecoderWindowSize;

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
      while (kLengthBase[i] > length) --i;
      literal_code->put(w, 257 + i);
      w.bits(length - kLengthBase[i], kLengthExtraBits[i]);
    }
    uint32_t d = kDeflate64DistanceCodes - 1;
    while (d > 0 && kDistanceBase[d] > dist) --d;
    distance_code->put(w, d);
    w.bits(dist - kDistanceBase[d], kDistanceExtraBits[d]);
    if (dist > expected.size()) return;
    for (uint32_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - dist]);
  }
  // Brings the output to exactly `size` bytes, mostly with matches of many
  // distances (a window of output costs little stream).
  void fill_to(size_t size, uint32_t seed) {
    if (expected.size() < 300) literals(std::min<size_t>(300, size) - expected.size(), seed);
    for (uint32_t k = 0; expected.size() < size; ++k) {
      const size_t left = size - expected.size();
      const uint32_t reach = uint32_t(std::min<size_t>(expected.size(), 32768));
      const uint32_t dist = 1 + (k * 7919u + seed) % reach;
      if (left >= 258 + 3)
        match(258 - k % 50, dist);
      else if (left >= 3)
        match(uint32_t(left), dist);
      else
        literals(left, seed + k);
    }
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

struct Case {
  const char* name;
  bool deflate64;
  void (*write)(Script&);
};

const Case kCases[] = {
    {"258 from 1 across the window's end", false,
     [](Script& s) {
       s.start_block(false);
       s.literals(1, 7);
       while (s.expected.size() < kWindow + 600) s.match(258, 1);
     }},
    {"matches ending exactly at the window's end", false,
     [](Script& s) {
       s.start_block(false);
       s.fill_to(kWindow - 258 * 3 - 40, 1);
       for (uint32_t length : {258u, 258u, 258u, 40u, 258u, 3u}) s.match(length, 5000);
       // Sources that run over the window's end.
       s.match(258, 400);
       s.match(100, 300);
       s.match(200, 600);
     }},
    {"distances up to the farthest", false,
     [](Script& s) {
       s.start_block(false);
       s.literals(70000, 2);
       for (uint32_t dist = 65536; dist > 65520; --dist) {
         s.match(258, dist);
         s.match(9, 8);
         s.literal('x');
         s.match(3, dist);
       }
       s.fill_to(kWindow - 100, 3);
       for (uint32_t dist : {65536u, 65530u, 40000u, 200u}) s.match(258, dist);
       s.fill_to(2 * kWindow - 50, 4);
       for (uint32_t dist : {65536u, 1u, 65535u, 7u}) s.match(258, dist);
     }},
    {"short periods", false,
     [](Script& s) {
       s.start_block(false);
       s.literals(20, 4);
       for (uint32_t dist = 1; dist <= 17; ++dist)
         for (uint32_t length : {3u, 7u, 8u, 9u, 13u, 14u, 15u, 40u, 41u, 100u, 258u}) {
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
    {"short distances reaching back over the window's start", false,
     [](Script& s) {
       s.start_block(false);
       s.fill_to(kWindow, 5);
       s.match(3, 1);
       s.match(4, 7);
       s.match(258, 8);
       s.match(3, 2);
       s.match(40, 300);
       s.fill_to(2 * kWindow - 2, 6);
       for (uint32_t dist = 1; dist <= 9; ++dist) s.match(10 + dist, dist + 2);
     }},
    {"output ending at the window's end", false,
     [](Script& s) {
       s.start_block(false);
       s.fill_to(kWindow - 5000, 8);
     }},
};

TEST(InflateEdgesTest, FastLoopEdgesAgainstAModel) {
  for (const Case& c : kCases) {
    Script s;
    s.deflate64 = c.deflate64;
    c.write(s);
    s.end_block();
    const bool ends_at_window = std::string(c.name) == "output ending at the window's end";
    s.stored(false, 5000, 8);
    s.start_block(true);
    if (!ends_at_window) {
      s.literals(30, 9);
      s.match(258, 17);
    }
    s.end_block();
    const std::vector<uint8_t> stream = s.w.finish();
    const uint64_t size = s.expected.size();
    if (ends_at_window) {
      ASSERT_EQ(size % kWindow, 0u);
    }

    std::vector<uint32_t> refills;
    for (uint32_t run = 1; run <= 40; ++run) refills.push_back(run);
    refills.push_back(0x4000);
    refills.push_back(uint32_t(stream.size()));  // one run, ending with the stream
    for (uint32_t refill : refills) {
      test_host::start_entry(stream, {'P', 'K', 3, 4}, refill, size);
      // The window's bytes beyond the output must not show through.
      memset(decoder_window, int(refill * 37), kDecoderWindowSize);
      ASSERT_EQ(inflate_entry(c.deflate64), kInflateOk) << c.name << ", runs of " << refill;
      ASSERT_EQ(test_host::output(), s.expected) << c.name << ", runs of " << refill;
    }
    // A declared size one byte short, and one reached in mid-stream.
    for (uint64_t limit : {size - 1, size / 2})
      for (uint32_t refill : {1u, 13u, 0x4000u}) {
        test_host::start_entry(stream, {}, refill, limit);
        EXPECT_EQ(inflate_entry(c.deflate64), kInflateBadData) << c.name << ", runs of " << refill;
        EXPECT_LE(test_host::output().size(), limit) << c.name << ", runs of " << refill;
      }
  }

  // Distances reaching before the entry's first byte, in mid-stream, and
  // just past the previous lap of the window.
  for (uint32_t before : {500u, 65000u})
    for (uint32_t dist : {before + 1, before + 300}) {
      Script s;
      s.start_block(true);
      s.literals(before, 10);
      s.match(10, dist);
      s.literals(100, 11);
      s.end_block();
      test_host::start_entry(s.w.finish(), {}, 0x4000, kNoOutputLimit);
      EXPECT_EQ(inflate_entry(false), kInflateBadData) << before << " " << dist;
    }
  inflate_release();
}

// A stream whose last byte is the last of the input, with every code's
// bits ending at a byte boundary or not: the careful loop's lookahead past
// the end must neither fail the entry nor take the bytes that follow it.
TEST(InflateEdgesTest, StreamsEndingAtTheInputsEnd) {
  for (uint32_t tail = 0; tail < 16; ++tail) {
    Script s;
    s.start_block(true);
    s.fill_to(4000 + tail, tail);
    s.end_block();
    const std::vector<uint8_t> stream = s.w.finish();
    for (uint32_t refill : {1u, 7u, uint32_t(stream.size()), uint32_t(stream.size() - 1)}) {
      test_host::start_entry(stream, {'P', 'K', 3, 4}, refill, s.expected.size());
      ASSERT_EQ(inflate_entry(false), kInflateOk) << tail << ", runs of " << refill;
      ASSERT_EQ(test_host::output(), s.expected) << tail << ", runs of " << refill;
    }
    // One byte short: the last code is cut.
    const std::vector<uint8_t> cut(stream.begin(), stream.end() - 1);
    test_host::start_entry(cut, {'P', 'K', 3, 4}, uint32_t(cut.size()), s.expected.size());
    EXPECT_NE(inflate_entry(false), kInflateOk) << tail;
  }
  inflate_release();
}

}  // namespace

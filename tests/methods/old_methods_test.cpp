// Explode, Unshrink and Unreduce on hand-made streams: the limits and the
// refusals that the fixtures of old_methods.py (old_methods_test.py) never
// show.
#include "explode.h"
#include "inflate.h"
#include "unreduce.h"
#include "unshrink.h"

#include "bit_writer.h"
#include "deflate_stream.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

void start(const std::vector<uint8_t>& data, uint64_t size, uint16_t flags = 0) {
  test_host::start_entry(data, {}, 16384, size);
  decoder_entry.flags = flags;
}

// --- Explode: no literal tree, 4 KiB dictionary, every length and distance
// code 6 bits long (symbol s has canonical code s, sent complemented).

// A tree of 64 codes of the given length, as (count byte, run bytes).
std::vector<uint8_t> flat_tree(uint32_t length, uint32_t symbols = 64) {
  std::vector<uint8_t> t;
  for (uint32_t left = symbols; left > 0;) {
    const uint32_t run = left < 16 ? left : 16;
    t.push_back(uint8_t(((run - 1) << 4) | (length - 1)));
    left -= run;
  }
  t.insert(t.begin(), uint8_t(t.size() - 1));
  return t;
}

struct Imploded {
  BitWriter w;
  void literal(uint8_t b) {
    w.bits(1, 1);
    w.bits(b, 8);
  }
  // A match of `length` (2..) at `distance` (1..4096).
  void match(uint32_t length, uint32_t distance) {
    w.bits(0, 1);
    w.bits((distance - 1) & 63, 6);
    w.code(63 - ((distance - 1) >> 6), 6);
    const uint32_t code = length - 2;
    if (code >= 63) {
      w.code(0, 6);
      w.bits(code - 63, 8);
    } else {
      w.code(63 - code, 6);
    }
  }
  std::vector<uint8_t> finish(const std::vector<uint8_t>& trees) {
    std::vector<uint8_t> out = trees;
    std::vector<uint8_t> data = w.finish();
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
};

std::vector<uint8_t> two_flat_trees() {
  std::vector<uint8_t> t = flat_tree(6);
  std::vector<uint8_t> d = flat_tree(6);
  t.insert(t.end(), d.begin(), d.end());
  return t;
}

TEST(ExplodeTest, DecodesAndReportsSpareBytes) {
  Imploded s;
  for (char c : std::string("abcabc")) s.literal(uint8_t(c));
  s.match(70, 3);  // length code 63 with 8 extra bits
  std::vector<uint8_t> data = s.finish(two_flat_trees());
  std::string expected = "abcabc";
  for (int i = 0; i < 70; ++i) expected += expected[expected.size() - 3];

  start(data, expected.size());
  EXPECT_EQ(explode_entry(), kExplodeOk);
  EXPECT_EQ(test_host::output(), bytes_of(expected));

  data.push_back(0);
  start(data, expected.size());
  EXPECT_EQ(explode_entry(), kExplodeBytesLeft);
  EXPECT_EQ(decoder_entry.used_compressed, data.size() - 1);
  EXPECT_EQ(test_host::output(), bytes_of(expected));
}

TEST(ExplodeTest, MatchBeforeTheStartYieldsZeros) {
  // The window still holds an earlier entry's bytes; they must not appear.
  BitWriter first;
  stored_block(first, true, std::vector<uint8_t>(5000, 'S'));
  test_host::start_entry(first.finish());
  ASSERT_EQ(inflate_entry(false), kInflateOk);

  Imploded s;
  s.literal('x');
  s.match(10, 4000);
  start(s.finish(two_flat_trees()), 11);
  EXPECT_EQ(explode_entry(), kExplodeOk);
  std::vector<uint8_t> expected(11, 0);
  expected[0] = 'x';
  EXPECT_EQ(test_host::output(), expected);
  inflate_release();
}

TEST(ExplodeTest, BrokenTrees) {
  struct Case {
    std::vector<uint8_t> trees;
    int32_t result;
  } cases[] = {
      // 65 lengths, 63 lengths: malformed descriptions.
      {[] { auto t = flat_tree(6, 65); auto d = flat_tree(6); t.insert(t.end(), d.begin(), d.end()); return t; }(),
       kExplodeBadTreeData},
      {[] { auto t = flat_tree(6, 63); auto d = flat_tree(6); t.insert(t.end(), d.begin(), d.end()); return t; }(),
       kExplodeBadTreeData},
      // 64 codes of 7 bits: incomplete; of 5 bits: over-subscribed.
      {[] { auto t = flat_tree(7); auto d = flat_tree(6); t.insert(t.end(), d.begin(), d.end()); return t; }(),
       kExplodeBadCode},
      {[] { auto t = flat_tree(6); auto d = flat_tree(5); t.insert(t.end(), d.begin(), d.end()); return t; }(),
       kExplodeBadTree},
      // Cut inside the trees.
      {std::vector<uint8_t>{3, 0xF5}, kExplodeBadTreeData},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = c.trees;
    data.push_back(0xFF);
    start(data, 10);
    EXPECT_EQ(explode_entry(), c.result);
  }

  // Data cut short: the size is not reached.
  Imploded s;
  for (int i = 0; i < 20; ++i) s.literal('a');
  std::vector<uint8_t> data = s.finish(two_flat_trees());
  data.resize(data.size() - 10);
  start(data, 20);
  EXPECT_EQ(explode_entry(), kExplodeBadCode);

  // Literal tree flag: the literal tree comes first.
  std::vector<uint8_t> lit = flat_tree(8, 256);
  std::vector<uint8_t> rest = two_flat_trees();
  lit.insert(lit.end(), rest.begin(), rest.end());
  BitWriter w;
  w.bits(1, 1);
  w.code(uint8_t(~uint8_t('Q')), 8);
  std::vector<uint8_t> body = w.finish();
  lit.insert(lit.end(), body.begin(), body.end());
  start(lit, 1, 4);
  EXPECT_EQ(explode_entry(), kExplodeOk);
  EXPECT_EQ(test_host::output(), bytes_of("Q"));
}

// --- Unshrink.

struct Shrunk {
  BitWriter w;
  uint32_t size = 9;
  void code(uint32_t c) { w.bits(c, size); }
  void control(uint32_t c) {
    w.bits(256, size);
    w.bits(c, size);
    if (c == 1) ++size;
  }
};

TEST(UnshrinkTest, NewestCodeAndOutputTarget) {
  Shrunk s;
  s.code('a');
  s.code(257);  // not yet defined: "a" + "a"
  s.code(258);  // not yet defined: "aa" + "a"
  s.code('b');
  s.code(257);
  start(s.w.finish(), 9);
  EXPECT_EQ(unshrink_entry(), kUnshrinkOk);
  EXPECT_EQ(test_host::output(), bytes_of("aaaaaabaa"));
  ASSERT_FALSE(test_host::flushes().empty());
  EXPECT_EQ(test_host::flushes()[0].target, 1);
}

TEST(UnshrinkTest, Refusals) {
  Shrunk bad_control;
  bad_control.code('a');
  bad_control.control(3);
  start(bad_control.w.finish(), 100);
  EXPECT_EQ(unshrink_entry(), kUnshrinkBadData);

  Shrunk wide;
  wide.code('a');
  for (int i = 0; i < 4; ++i) wide.control(1);  // 13 bits
  wide.code('b');
  std::vector<uint8_t> ok = wide.w.finish();
  start(ok, 100);
  EXPECT_EQ(unshrink_entry(), kUnshrinkOk);
  EXPECT_EQ(test_host::output(), bytes_of("ab"));
  Shrunk too_wide;
  too_wide.code('a');
  for (int i = 0; i < 5; ++i) too_wide.control(1);  // a fifth: 14 bits
  too_wide.code('b');
  start(too_wide.w.finish(), 100);
  EXPECT_EQ(unshrink_entry(), kUnshrinkBadData);

  // Output past the declared size.
  Shrunk s;
  for (char c : std::string("abcdef")) s.code(uint8_t(c));
  std::vector<uint8_t> six = s.w.finish();
  start(six, 6);
  EXPECT_EQ(unshrink_entry(), kUnshrinkOk);
  start(six, 5);
  EXPECT_EQ(unshrink_entry(), kUnshrinkBadData);

  // A chain that never ends: the previous code itself undefined.
  Shrunk loop;
  loop.code(300);
  loop.code(300);
  start(loop.w.finish(), 100000);
  EXPECT_EQ(unshrink_entry(), kUnshrinkBadData);
}

TEST(UnshrinkTest, PartialClearFreesLeavesOnly) {
  Shrunk s;
  s.code('a');
  s.code('b');  // 257 = "ab"
  s.code(257);  // 258 = "ba"
  s.code('c');  // 259 = "abc"... parent 257
  s.control(2);  // frees 258 and 259 (no children); 257 is 259's parent
  s.code(257);  // "ab"; new 258 = "c" + "a" = "ca"
  s.code(258);  // "ca"
  start(s.w.finish(), 100);
  EXPECT_EQ(unshrink_entry(), kUnshrinkOk);
  EXPECT_EQ(test_host::output(), bytes_of("ababcabca"));
}

// --- Unreduce: every follower set empty, so each byte is 8 raw bits.

std::vector<uint8_t> reduced(const std::vector<uint8_t>& bytes) {
  BitWriter w;
  for (int c = 0; c < 256; ++c) w.bits(0, 6);
  for (uint8_t b : bytes) w.bits(b, 8);
  return w.finish();
}

TEST(UnreduceTest, DleSequences) {
  // 144 0 is a literal 144; 144 V C copies (V & mask) + 3 bytes from
  // distance ((V >> shift) & dmask) * 256 + C + 1.
  start(reduced({'a', 144, 0, 'b'}), 3);
  unreduce_entry(2);
  EXPECT_EQ(test_host::output(), (std::vector<uint8_t>{'a', 144, 'b'}));

  start(reduced({'x', 'y', 144, 2, 1}), 7);  // factor 1: length 5, distance 2
  unreduce_entry(2);
  EXPECT_EQ(test_host::output(), bytes_of("xyxyxyx"));

  // Factor 4: length mask 15 takes the extra length byte.
  start(reduced({'z', 144, 15, 2, 0}), 1 + 20);
  unreduce_entry(5);
  EXPECT_EQ(test_host::output(), std::vector<uint8_t>(21, 'z'));

  // A copy from before the start reads zeros.
  start(reduced({144, 1, 9, 'q'}), 5);
  unreduce_entry(3);
  EXPECT_EQ(test_host::output(), (std::vector<uint8_t>{0, 0, 0, 0, 'q'}));
}

TEST(UnreduceTest, MissingInputEndsEarly) {
  // The declared size is far beyond what the data holds: decoding stops a
  // few bytes past the end instead of inventing the rest.
  start(reduced({'a', 'b'}), 1 << 20);
  unreduce_entry(4);
  EXPECT_LT(test_host::output().size(), 8u);
  EXPECT_EQ(std::string(test_host::output().begin(), test_host::output().begin() + 2), "ab");
}

}  // namespace

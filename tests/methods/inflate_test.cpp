// The Deflate decoder (engine build) on hand-made streams: the cases that
// oracle-made streams never show (refused codes, limits, early ends, read
// errors). Oracle round trips are in inflate_oracle_test.py.
#include "inflate.h"

#include "crc32.h"
#include "deflate_stream.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Decoded {
  int32_t result;
  std::vector<uint8_t> output;
};

// Starts the test host on the given bytes and runs the decoder over them. `after` is what follows
// the entry in the archive, `refill` sets how input is handed over and `limit` bounds the output.
// Nothing is released between calls, so decodes within one test share the window and the tables,
// and several tests rely on that.
Decoded decode(const std::vector<uint8_t>& data, bool deflate64 = false,
               uint64_t limit = kNoOutputLimit, const std::vector<uint8_t>& after = {},
               uint32_t refill = 16384) {
  test_host::start_entry(data, after, refill, limit);
  int32_t r = inflate_entry(deflate64);
  return {r, test_host::output()};
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A linear congruential generator that wraps modulo 2^32. The same seed gives the same bytes on
// each run, and taking bits 23 to 30 avoids the low bits, which repeat with short periods.
std::vector<uint8_t> pseudo_random(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 23);
  }
  return v;
}

class InflateTest : public ::testing::Test {
 protected:
  // Messages are printed only while quiet is 0, so each test starts from that value whatever an
  // earlier one left behind.
  void SetUp() override { decoder_entry.quiet = 0; }
  void TearDown() override { inflate_release(); }
};

TEST_F(InflateTest, StoredBlocks) {
  BitWriter empty;
  stored_block(empty, true, {});
  Decoded d = decode(empty.finish());
  EXPECT_EQ(d.result, kInflateOk);
  EXPECT_TRUE(d.output.empty());

  // The first block is not final, so decoding must go on to a second header after the three bytes
  // and append to the same output.
  BitWriter two;
  stored_block(two, false, bytes_of("abc"));
  stored_block(two, true, bytes_of("de"));
  d = decode(two.finish());
  EXPECT_EQ(d.result, kInflateOk);
  EXPECT_EQ(d.output, bytes_of("abcde"));

  BitWriter bad;
  bad.bits(1, 1);
  bad.bits(0, 2);
  bad.align();
  bad.bits(3, 16);
  // The complement of 3 is 0xFFFC, so one wrong bit in the check field is enough for a refusal.
  bad.bits(0xFFFD, 16);  // not the complement of 3
  EXPECT_EQ(decode(bad.finish()).result, kInflateBadData);
}

TEST_F(InflateTest, OutputLargerThanTheWindowIsFlushedInFullWindows) {
  // A stored block holds at most 65535 bytes. Sixteen of them give 1048560, 16 short of the
  // 1048576-byte window, so the seventeenth crosses the window's end after 16 bytes and 65519 are
  // left for the second flush.
  std::vector<uint8_t> data = pseudo_random(17 * 65535, 7);
  BitWriter w;
  for (int i = 0; i < 17; ++i)
    stored_block(w, i == 16, std::vector<uint8_t>(data.begin() + i * 65535, data.begin() + (i + 1) * 65535));
  Decoded d = decode(w.finish());
  ASSERT_EQ(d.result, kInflateOk);
  EXPECT_EQ(d.output, data);
  ASSERT_EQ(test_host::flushes().size(), 2u);
  EXPECT_EQ(test_host::flushes()[0].count, 1048576u);
  EXPECT_EQ(test_host::flushes()[1].count, data.size() - 1048576u);
  // The checksum has to carry on over both flushes to equal that of the whole data.
  EXPECT_EQ(test_host::output_crc(), update_crc32(0, data.data(), uint32_t(data.size())));
}

// 'a', then length code 285 with 16 extra bits all set and distance 1.
std::vector<uint8_t> long_match_stream(bool deflate64) {
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  fixed_literal_code().put(w, 'a');
  fixed_literal_code().put(w, 285);
  // Deflate64 reads code 285 as 3 plus a 16-bit extra value, here 3 + 65535 = 65538. Deflate reads
  // it as 258 with no extra bits, so writing them there would shift the codes that follow.
  if (deflate64) w.bits(0xFFFF, 16);
  fixed_distance_code().put(w, 0);
  fixed_literal_code().put(w, 256);
  return w.finish();
}

TEST_F(InflateTest, LengthCode285) {
  Decoded d = decode(long_match_stream(true), true);
  ASSERT_EQ(d.result, kInflateOk);
  EXPECT_EQ(d.output, std::vector<uint8_t>(1 + 65538, 'a'));

  // Method 8 after method 9 in the same run: the fixed tables are rebuilt.
  d = decode(long_match_stream(false), false);
  ASSERT_EQ(d.result, kInflateOk);
  EXPECT_EQ(d.output, std::vector<uint8_t>(1 + 258, 'a'));
  // Switching back shows that the rebuild works in both directions: with Deflate's tables still in
  // place the match would give 258 bytes.
  d = decode(long_match_stream(true), true);
  EXPECT_EQ(d.output.size(), 1u + 65538u);
}

TEST_F(InflateTest, DistanceCodes30And31InMethod8) {
  // With the 'x' that follows, 65536 bytes precede the match, just enough for the largest distance
  // below: 49153 + 16383 = 65536 reaches the very first byte.
  std::vector<uint8_t> data = pseudo_random(65535, 3);
  struct Case {
    uint32_t code, extra, distance;
  } cases[] = {{31, 16383, 65536}, {30, 0, 32769}, {31, 0, 49153}};
  for (const Case& c : cases) {
    BitWriter w;
    stored_block(w, false, data);
    w.bits(1, 1);
    w.bits(1, 2);
    fixed_literal_code().put(w, 'x');
    fixed_literal_code().put(w, 257);  // length 3
    fixed_distance_code().put(w, c.code);
    w.bits(c.extra, 14);
    fixed_literal_code().put(w, 256);
    Decoded d = decode(w.finish());
    ASSERT_EQ(d.result, kInflateOk) << c.code;
    std::vector<uint8_t> expected = data;
    expected.push_back('x');
    // Copies one byte at a time from the growing vector, as the decoder's match must behave. For
    // distance 32769 the first source index is 65536 - 32769 = 32767.
    for (int i = 0; i < 3; ++i) expected.push_back(expected[expected.size() - c.distance]);
    EXPECT_EQ(d.output, expected) << c.distance;
  }
}

// A dynamic block with all 288 literal/length codes and 32 distance codes.
std::vector<uint8_t> wide_dynamic_block(uint32_t symbol) {
  BitWriter w;
  std::vector<uint32_t> literal = flat_literal_lengths(288);
  // 32 codes of 5 bits fill the distance code exactly, so nothing but the chosen symbol can cause
  // a refusal.
  dynamic_header(w, true, literal, std::vector<uint32_t>(32, 5));
  Code lit(literal);
  lit.put(w, 'A');
  lit.put(w, symbol);
  // Symbol 256 already ends the block. Anything above it is followed by distance code 0 (distance
  // 1) and an end of block, so the stream stays complete and a refusal cannot come from an early
  // end.
  if (symbol > 256) {
    Code(std::vector<uint32_t>(32, 5)).put(w, 0);
    lit.put(w, 256);
  }
  return w.finish();
}

TEST_F(InflateTest, WideDynamicHeaderAcceptedButSymbols286And287Refused) {
  Decoded d = decode(wide_dynamic_block(256));
  EXPECT_EQ(d.result, kInflateOk);
  EXPECT_EQ(d.output, bytes_of("A"));
  d = decode(wide_dynamic_block(285));
  EXPECT_EQ(d.result, kInflateOk);
  EXPECT_EQ(d.output.size(), 259u);
  EXPECT_EQ(decode(wide_dynamic_block(286)).result, kInflateBadData);
  EXPECT_EQ(decode(wide_dynamic_block(287)).result, kInflateBadData);
}

// Dynamic blocks whose literal and distance lengths are given; the data is
// the listed literal symbols followed by end of block (when it has a code).
Decoded decode_dynamic(const std::vector<uint32_t>& literal, const std::vector<uint32_t>& distance,
                       const std::vector<uint32_t>& symbols) {
  BitWriter w;
  dynamic_header(w, true, literal, distance);
  Code lit(literal);
  for (uint32_t s : symbols) lit.put(w, s);
  if (literal[256]) lit.put(w, 256);
  return decode(w.finish());
}

TEST_F(InflateTest, IncompleteAndEmptyCodes) {
  // Only end of block, with a 1-bit code: accepted.
  std::vector<uint32_t> only_end(257, 0);
  // A single 1-bit code uses half of the code space, yet it is let through without a message; the
  // next case shows that this does not extend to longer codes.
  only_end[256] = 1;
  Decoded d = decode_dynamic(only_end, {0}, {});
  EXPECT_EQ(d.result, kInflateOk);
  EXPECT_TRUE(test_host::printed().empty());

  // An incomplete literal/length code longer than 1 bit.
  std::vector<uint32_t> incomplete(257, 0);
  // Two 2-bit codes fill 2/4 of the code space.
  incomplete['a'] = 2;
  incomplete[256] = 2;
  d = decode_dynamic(incomplete, {0}, {'a'});
  EXPECT_EQ(d.result, kInflateBadData);
  ASSERT_EQ(test_host::printed().size(), 1u);
  EXPECT_EQ(test_host::printed()[0], "(unvollst\xE4ndiger l-Baum)  ");

  // No literal/length code at all; quiet prints nothing.
  d = decode_dynamic(std::vector<uint32_t>(257, 0), {0}, {});
  EXPECT_EQ(d.result, kInflateBadData);
  // The host's list starts anew with each entry, so this is the one message of this decode, not a
  // total.
  EXPECT_EQ(test_host::printed().size(), 1u);
  decoder_entry.quiet = 1;
  d = decode_dynamic(std::vector<uint32_t>(257, 0), {0}, {});
  EXPECT_EQ(d.result, kInflateBadData);
  EXPECT_TRUE(test_host::printed().empty());
  decoder_entry.quiet = 0;

  // No distance code: fine with HLIT 257, refused (message 782) with more.
  std::vector<uint32_t> two(257, 0);
  two['a'] = 1;
  two[256] = 1;
  // No symbol above 256 exists with 257 lengths, so a match can never occur and the missing
  // distance code does no harm.
  d = decode_dynamic(two, {0, 0}, {'a', 'a'});
  EXPECT_EQ(d.result, kInflateOk);
  EXPECT_EQ(d.output, bytes_of("aa"));
  std::vector<uint32_t> with_length = two;
  // A 258th length is enough for the refusal, even though it is zero and symbol 257 cannot appear
  // in the data.
  with_length.push_back(0);
  d = decode_dynamic(with_length, {0}, {'a'});
  EXPECT_EQ(d.result, kInflateBadData);
  ASSERT_EQ(test_host::printed().size(), 1u);
  EXPECT_EQ(test_host::printed()[0], "(unvollst\xE4ndiger d-Baum)  ");

  // An incomplete distance code is accepted.
  std::vector<uint32_t> lit = only_end;
  lit['b'] = 1;
  lit.push_back(0);  // 257 length 3, no code
  lit[256] = 2;
  // The lengths 1, 2 and 2 of 'b', 256 and 257 now add up to 1/2 + 1/4 + 1/4 = 1. The literal code
  // is complete, which leaves the single 2-bit distance code as the only incomplete one.
  lit.back() = 2;
  d = decode_dynamic(lit, {2}, {'b'});
  EXPECT_EQ(d.result, kInflateOk);

  // Over-subscribed literal/length code.
  std::vector<uint32_t> over(257, 0);
  // Three 1-bit codes need 3/2 of the code space. This gives kInflateBadTable, whereas an
  // incomplete code gives kInflateBadData.
  over['a'] = over['b'] = over[256] = 1;
  EXPECT_EQ(decode_dynamic(over, {0}, {}).result, kInflateBadTable);
}

// Code 16 repeats the previous length, and at the very start there is none, so the decoder must
// take it as zero. The runs must add up exactly: 3 + 62 = 65 puts the next length on 'A', and 66 +
// 138 + 52 = 256 puts the last one on end of block.
TEST_F(InflateTest, RepeatCode16FirstRepeatsZero) {
  // Code-length code: symbols 0, 1, 16 and 18 with 2-bit codes (0, 1, 2, 3).
  BitWriter w;
  w.bits(1, 1);
  w.bits(2, 2);
  w.bits(0, 5);   // HLIT 257
  w.bits(0, 5);   // HDIST 1
  w.bits(19 - 4, 4);
  for (uint8_t s : kCodeLengthOrder)
    w.bits(s == 0 || s == 1 || s == 16 || s == 18 ? 2 : 0, 3);
  w.code(2, 2), w.bits(0, 2);        // 16 first: three zeros (symbols 0..2)
  // Code 18 stands for 11 plus a 7-bit value, so 51 is sent for 62 zeros and 127 for the longest
  // run, 138.
  w.code(3, 2), w.bits(62 - 11, 7);  // 62 zeros: symbols 3..64
  w.code(1, 2);                      // 'A' (65): length 1
  w.code(3, 2), w.bits(127, 7);      // 138 zeros: 66..203
  w.code(3, 2), w.bits(41, 7);       // 52 zeros: 204..255
  w.code(1, 2);                      // 256: length 1
  w.code(0, 2);                      // distance 0: no code
  // Both literal codes have 1 bit and are numbered in symbol order: 'A' is 0 and 256 is 1.
  w.code(0, 1);                      // 'A'
  w.code(1, 1);                      // end of block
  Decoded d = decode(w.finish());
  EXPECT_EQ(d.result, kInflateOk);
  EXPECT_EQ(d.output, bytes_of("A"));
}

TEST_F(InflateTest, BrokenDynamicHeaders) {
  // A code-length run beyond HLIT + HDIST.
  BitWriter run;
  run.bits(1, 1);
  run.bits(2, 2);
  // HLIT 257 and HDIST 1 allow 258 lengths in all. The first run fits and the second passes the
  // end.
  run.bits(0, 5), run.bits(0, 5), run.bits(19 - 4, 4);
  for (uint8_t s : kCodeLengthOrder)
    run.bits(s == 18 || s == 0 ? 1 : 0, 3);
  run.code(1, 1), run.bits(127, 7);  // 138 zeros
  run.code(1, 1), run.bits(127, 7);  // 276 > 258
  EXPECT_EQ(decode(run.finish()).result, kInflateBadData);

  // Incomplete code-length code (a single 2-bit code), over-subscribed one.
  for (uint32_t len : {2u, 1u}) {
    // With len 2 only symbol 0 has a code, a quarter of the space. With len 1 symbols 0, 1 and 2
    // have 1-bit codes, half too much.
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5), w.bits(0, 5), w.bits(19 - 4, 4);
    for (uint8_t s : kCodeLengthOrder)
      w.bits(s == 0 ? len : (len == 1 && s < 3) ? 1 : 0, 3);
    // Zero bits to read on, so that the header does not simply run out of input.
    w.bits(0, 16);
    EXPECT_EQ(decode(w.finish()).result, len == 2 ? kInflateBadData : kInflateBadTable);
  }

  // Block type 3.
  BitWriter t3;
  t3.bits(1, 1);
  t3.bits(3, 2);
  EXPECT_EQ(decode(t3.finish()).result, kInflateBadTable);
}

TEST_F(InflateTest, DistanceBeforeTheEntryStartIsInvalid) {
  // The window still holds the previous entry's bytes; they must not leak.
  BitWriter first;
  stored_block(first, true, bytes_of("secret"));
  ASSERT_EQ(decode(first.finish()).result, kInflateOk);

  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  fixed_literal_code().put(w, 'a');
  fixed_literal_code().put(w, 257);
  // The source starts one byte before the entry's own output, where the shared window may still
  // hold old data.
  fixed_distance_code().put(w, 1);  // distance 2 after one byte
  fixed_literal_code().put(w, 256);
  Decoded d = decode(w.finish());
  EXPECT_EQ(d.result, kInflateBadData);
  EXPECT_EQ(std::string(d.output.begin(), d.output.end()).find("secret"), std::string::npos);
}

TEST_F(InflateTest, OutputBeyondTheDeclaredSizeIsInvalid) {
  // The limit is tried exactly and one byte short, once for a match and once for a stored block.
  std::vector<uint8_t> stream = long_match_stream(false);  // 259 bytes
  EXPECT_EQ(decode(stream, false, 259).result, kInflateOk);
  EXPECT_EQ(decode(stream, false, 258).result, kInflateBadData);
  BitWriter w;
  stored_block(w, true, bytes_of("abcd"));
  std::vector<uint8_t> stored = w.finish();
  EXPECT_EQ(decode(stored, false, 4).result, kInflateOk);
  EXPECT_EQ(decode(stored, false, 3).result, kInflateBadData);
}

TEST_F(InflateTest, EarlyEnd) {
  // Inside a stored block: 51, with what was decoded flushed.
  BitWriter s;
  stored_block(s, true, bytes_of("abcdefgh"));
  std::vector<uint8_t> stored = s.finish();
  // Five header bytes and five of the eight data bytes remain.
  stored.resize(stored.size() - 3);
  Decoded d = decode(stored);
  EXPECT_EQ(d.result, kInflateEndOfData);
  EXPECT_EQ(d.output, bytes_of("abcde"));

  // Inside Huffman data: 1, flushed too.
  BitWriter h;
  h.bits(1, 1);
  h.bits(1, 2);
  for (char c : std::string("hello world, hello world")) fixed_literal_code().put(h, uint8_t(c));
  fixed_literal_code().put(h, 256);
  std::vector<uint8_t> huff = h.finish();
  // 80 bits less the 3-bit block header leave 77, room for nine whole 8-bit literals. The checks
  // ask only for the first five, not for an exact count.
  huff.resize(10);
  d = decode(huff);
  EXPECT_EQ(d.result, kInflateBadData);
  EXPECT_FALSE(d.output.empty());
  EXPECT_EQ(bytes_of("hello world, hello world").size() > d.output.size(), true);
  EXPECT_EQ(std::string(d.output.begin(), d.output.begin() + 5), "hello");
}

TEST_F(InflateTest, ReadErrors) {
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  for (int i = 0; i < 64; ++i) fixed_literal_code().put(w, 'a' + i % 26);
  fixed_literal_code().put(w, 256);
  std::vector<uint8_t> stream = w.finish();

  // Small refills make the 66-byte stream take many reads, so an error can also strike after
  // decoding has begun.
  test_host::start_entry(stream, {}, 4);
  test_host::fail_read_at(0);
  EXPECT_EQ(inflate_entry(false), kInflateReadFailed);
  ASSERT_FALSE(test_host::printed().empty());
  EXPECT_EQ(test_host::printed_codes()[0], 3);

  test_host::start_entry(stream, {}, 4);
  test_host::fail_read_at(20);
  // A read error among the Huffman codes comes back as invalid data, while the stored block below
  // reports it as a failed read. Callers cannot tell the first from damaged data by the result
  // alone.
  EXPECT_EQ(inflate_entry(false), kInflateBadData);

  BitWriter s;
  stored_block(s, true, std::vector<uint8_t>(100, 'z'));
  test_host::start_entry(s.finish(), {}, 4);
  test_host::fail_read_at(40);
  EXPECT_EQ(inflate_entry(false), kInflateReadFailed);
}

TEST_F(InflateTest, BytesBeyondTheEntryAreNotTaken) {
  const std::vector<uint8_t> next_header = {'P', 'K', 3, 4, 20, 0};
  // Both endings matter: a stored block stops on a byte boundary, while the fixed block's 3 + 8 +
  // 7 = 18 bits stop inside the third byte. In neither case may the decoder read ahead into the
  // six bytes that follow.
  for (bool stored : {false, true}) {
    BitWriter w;
    if (stored) {
      stored_block(w, true, bytes_of("abc"));
    } else {
      w.bits(1, 1);
      w.bits(1, 2);
      fixed_literal_code().put(w, 'x');
      fixed_literal_code().put(w, 256);
    }
    std::vector<uint8_t> stream = w.finish();
    Decoded d = decode(stream, false, kNoOutputLimit, next_header);
    EXPECT_EQ(d.result, kInflateOk);
    EXPECT_EQ(test_host::bytes_held_back(), next_header.size());
    EXPECT_EQ(archive_end_of_data, 0);
  }
}

}  // namespace

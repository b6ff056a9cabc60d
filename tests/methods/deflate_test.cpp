// The Deflate and Deflate64 encoder (engine build): round trips against zlib
// and a reference decoder, the forms the encoder chooses, and its failures.
#include "byte_order.h"
#include "crc32.h"
#include "deflate.h"
#include "deflate_host.h"
#include "deflate_internal.h"
#include "deflate_trace.h"
#include "test_host.h"
#include "zlib_oracle.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Advances the caller's seed in place, with wrapping 64-bit arithmetic. The shift by 33 leaves 31
// bits, so results stay below 2^31 and remain non-negative when cast to int.
uint32_t lcg(uint64_t& x) {
  x = x * 6364136223846793005ull + 1442695040888963407ull;
  return uint32_t(x >> 33);
}

// The seed is taken by value, so the same arguments give the same bytes and the caller's generator
// does not move.
Bytes random_bytes(size_t n, uint64_t seed) {
  Bytes out(n);
  for (auto& b : out) b = uint8_t(lcg(seed) >> 7);
  return out;
}

// Appends whole words until n is reached, then cuts back to exactly n, so the last word may be
// broken off. Repeated words at varying distances give the encoder plenty of short matches.
Bytes text_bytes(size_t n, uint64_t seed) {
  static const char* words[] = {"the ",   "Deflate ", "window ", "of ",     "a ",      "match ",
                                "encoder ", "and ",   "hash ",   "chains ", "slides ", "over ",
                                "input, ",  "when ",  "lazy ",   "blocks ", "Huffman\r\n", "42 "};
  Bytes out;
  while (out.size() < n) {
    const char* w = words[lcg(seed) % (sizeof words / sizeof *words)];
    out.insert(out.end(), w, w + strlen(w));
  }
  out.resize(n);
  return out;
}

// Runs are 1 to 70,000 bytes long, so some can exceed the longest match of either method; the
// final run is cut to fit n.
Bytes run_bytes(size_t n, uint64_t seed) {
  Bytes out;
  while (out.size() < n) {
    uint8_t b = uint8_t(lcg(seed));
    size_t len = 1 + lcg(seed) % 70000;
    out.insert(out.end(), len, b);
  }
  out.resize(n);
  return out;
}

// A random 300-byte unit has few repeats inside itself, but from the second copy on everything
// matches at distance 300, for as long as the encoder allows.
Bytes period_bytes(size_t n, uint64_t seed) {
  Bytes unit = random_bytes(300, seed);
  Bytes out(n);
  for (size_t i = 0; i < n; i++) out[i] = unit[i % 300];
  return out;
}

// The seed comes from the size, with a different offset for each kind, so a failing combination
// can be reproduced from its kind and size alone.
Bytes make_input(int kind, size_t n) {
  switch (kind) {
    case 0: return text_bytes(n, n + 1);
    case 1: return random_bytes(n, n + 2);
    case 2: return run_bytes(n, n + 3);
    default: return period_bytes(n, n + 4);
  }
}

// Here size is what the encoder returned and data is what reached the output; they are kept apart
// so that tests can compare them. The method is the one left after compression, which is 0 when
// the entry was turned into a stored one.
struct Compressed {
  Bytes data;
  uint64_t size;
  uint16_t method;
  uint16_t flags;
  uint16_t text;
};

// The text attribute starts as 0xFFFF, meaning not yet known, so the encoder works it out; a
// preset value such as 1 would be kept. Engine errors pass through to the caller as an int.
Compressed compress_file(const Bytes& src, int level, uint16_t method,
                         const deflate_host::Settings& settings = deflate_host::Settings()) {
  deflate_host::start(src, settings);
  Compressed c;
  c.method = method;
  c.flags = 0;
  c.text = 0xFFFF;
  c.size = deflate_host::compress_entry(level, &c.method, &c.flags, &c.text);
  c.data = deflate_host::written();
  return c;
}

// Decodes what the encoder wrote (stored entry, or Deflate / Deflate64).
Bytes expand(const Compressed& c, uint16_t method, size_t expected) {
  // A stored entry has no Deflate framing, so its bytes are the source itself. The test is on the
  // resulting method, while the branches below use the requested one.
  if (c.method == 0) return c.data;
  if (method == 8) return zlib_inflate_raw(c.data, expected);
  return deflate_trace::decode(c.data, true).output;
}

// ---------------------------------------------------------------------------

TEST(DeflateEncoder, RoundTripsEveryLevelMethodSizeAndKind) {
  // The sizes sit on and next to 32,768 and 65,536, the window sizes of Deflate and Deflate64,
  // where sliding and block limits are most likely to go wrong. The largest forces many slides.
  const size_t sizes[] = {0, 1, 257, 32767, 32768, 32769, 65535, 65536, 65537, 1200000};
  for (uint16_t method : {8, 9}) {
    for (int kind = 0; kind < 4; kind++) {
      for (size_t n : sizes) {
        Bytes src = make_input(kind, n);
        for (int level = 1; level <= 9; level++) {
          if (n == 1200000 && kind == 1 && level != 1 && level != 6 && level != 9) continue;
          Compressed c = compress_file(src, level, method);
          SCOPED_TRACE(testing::Message() << "method " << method << " kind " << kind << " size "
                                          << n << " level " << level);
          ASSERT_EQ(c.data.size(), c.size) << "returned size differs from bytes written";
          // Method 0 is a valid result here: the output is seekable by default, so an empty or
          // small incompressible source may become a stored entry.
          ASSERT_TRUE(c.method == method || c.method == 0);
          ASSERT_EQ(src, expand(c, method, n));
        }
      }
    }
  }
}

TEST(DeflateEncoder, RoundTripsMixedInputsInRandomPieces) {
  // Inputs stitched from stretches of every kind, some of them copies of
  // earlier stretches at all distances, read in pieces of random size.
  uint64_t seed = 77;
  // All draws come from one seed, so each round depends on the ones before it. Adding or
  // reordering a draw changes every later input.
  for (int round = 0; round < 60; round++) {
    Bytes src;
    size_t target = lcg(seed) % 400000;
    while (src.size() < target) {
      size_t n = 1 + lcg(seed) % 20000;
      if (!src.empty() && lcg(seed) % 3 == 0) {
        size_t from = lcg(seed) % src.size();
        // Keeps the stretch inside the data present so far: with 100 bytes and from = 90, at most
        // 10 are copied.
        n = std::min(n, src.size() - from);
        // The separate copy is needed because insert may not take a range from the vector it
        // grows: a reallocation would leave the source iterators dangling.
        Bytes copy(src.begin() + from, src.begin() + from + n);
        src.insert(src.end(), copy.begin(), copy.end());
      } else {
        Bytes part = make_input(int(lcg(seed) % 4), n);
        src.insert(src.end(), part.begin(), part.end());
      }
    }
    uint16_t method = lcg(seed) % 2 ? 9 : 8;
    int level = 1 + int(lcg(seed) % 9);
    deflate_host::Settings s;
    s.read_piece = 1 + lcg(seed) % 70000;
    // Half the rounds forbid going back to rewrite the entry, so short incompressible inputs take
    // the stored-block path as well as the stored-entry one.
    s.spanned = lcg(seed) % 2 == 0;
    Compressed c = compress_file(src, level, method, s);
    ASSERT_EQ(c.data.size(), c.size);
    ASSERT_EQ(src, expand(c, method, src.size()))
        << "round " << round << " method " << method << " level " << level;
  }
}

TEST(DeflateEncoder, EmptySource) {
  for (uint16_t method : {8, 9}) {
    // A rewritable output: a stored entry of no bytes.
    Compressed stored = compress_file(Bytes(), 6, method);
    EXPECT_EQ(0, stored.method);
    EXPECT_EQ(0u, stored.size);
    EXPECT_TRUE(stored.data.empty());
    // Otherwise one empty final block (fixed codes: the header and the end code).
    deflate_host::Settings spanned;
    spanned.spanned = true;
    for (int level : {1, 9}) {
      Compressed c = compress_file(Bytes(), level, method, spanned);
      EXPECT_EQ(method, c.method);
      // The low three bits of 0x03 are the final bit and type 1. The fixed end code is seven zero
      // bits, which makes 10 bits, padded to two bytes.
      EXPECT_EQ(Bytes({0x03, 0x00}), c.data);
      EXPECT_EQ(2u, c.size);
    }
  }
}

TEST(DeflateEncoder, BothMatchRoutinesGiveIdenticalOutput) {
  // The selector is global and shared with the other tests, so its routine is put back at the end.
  // The checks in the loop are EXPECT, not ASSERT, so a mismatch does not return before that.
  LongestMatchRoutine saved = match_routine_selector.routine;
  for (uint16_t method : {8, 9}) {
    for (int kind = 0; kind < 4; kind++) {
      Bytes src = make_input(kind, 300000);
      for (int level : {1, 3, 4, 6, 9}) {
        match_routine_selector.routine = longest_match_generic;
        Compressed a = compress_file(src, level, method);
        match_routine_selector.routine = longest_match_cmov;
        Compressed b = compress_file(src, level, method);
        EXPECT_EQ(a.data, b.data) << "method " << method << " kind " << kind << " level " << level;
      }
    }
  }
  match_routine_selector.routine = saved;
}

// The match routines may look past the end of the source. At the end of
// "-hello world qhello world rhello world " two candidates match the last
// twelve bytes; the byte after the data must not pick between them, or the
// stream would depend on what the window held from an earlier entry.
TEST(DeflateEncoder, SameSourceGivesTheSameStreamWhateverCameBefore) {
  const std::string text = "-hello world qhello world rhello world ";
  const Bytes src(text.begin(), text.end());
  for (uint16_t method : {8, 9}) {
    for (int level : {1, 6, 9}) {
      // Fills the window with 'q', and the later call with 'r'; 300,000 bytes cover it entirely
      // for both methods. The first candidate is followed by 'q' and the second by 'r', so a
      // comparison that counted a stale byte would prefer a different one in each run and change
      // the distance.
      compress_file(Bytes(300000, 'q'), level, method);
      Compressed a = compress_file(src, level, method);
      compress_file(Bytes(300000, 'r'), level, method);
      Compressed b = compress_file(src, level, method);
      EXPECT_EQ(a.data, b.data) << "method " << method << " level " << level;
    }
  }
}

TEST(DeflateEncoder, SelectorPicksCmovOnlyForP6WithCmovAndNoSetting) {
  // When nt_family is set, the level decides, 6 against 5; when it is not, processor_type does,
  // 586 against 486 and 386. A nonzero setting or a missing cmov rules the routine out in either
  // case.
  struct Case {
    int32_t setting;
    ProcessorFacts facts;
    bool cmov;
    bool picks_cmov;
  };
  const Case cases[] = {
      {0, {true, 0, 6, 586}, true, true},    {1, {true, 0, 6, 586}, true, false},
      {0, {true, 0, 6, 586}, false, false},  {0, {true, 0, 5, 586}, true, false},
      {0, {true, 9, 6, 8664}, true, false},  // x86_64 Windows: AMD64 architecture
      {0, {false, 0, 0, 586}, true, true},   {0, {false, 0, 0, 486}, true, false},
      {0, {false, 0, 0, 386}, true, false},
  };
  for (const Case& c : cases) {
    // The facts are passed in rather than read from the host, so the table gives the same answers
    // on any machine.
    LongestMatchRoutine r = MatchRoutineSelector::choose(c.setting, c.facts, c.cmov);
    EXPECT_EQ(c.picks_cmov ? longest_match_cmov : longest_match_generic, r)
        << "setting " << c.setting << " nt " << c.facts.nt_family << " arch "
        << c.facts.architecture << " level " << c.facts.level << " type "
        << c.facts.processor_type;
  }
}

TEST(DeflateEncoder, FlagBitsByLevel) {
  // Indexed by level; entry 0 is a filler, since the loop starts at 1. Only bits 1 and 2 of the
  // flag word are involved: level 1 sets both, 3 sets the higher and 9 the lower.
  const uint16_t expected[10] = {0, 6, 0, 4, 0, 0, 0, 0, 0, 2};
  Bytes src = text_bytes(1000, 7);
  for (int level = 1; level <= 9; level++) {
    Compressed c = compress_file(src, level, 8);
    EXPECT_EQ(expected[level], c.flags) << "level " << level;
  }
  // Bits already set stay.
  deflate_host::start(src);
  uint16_t method = 8, flags = 0x0801, text = 0xFFFF;
  deflate_host::compress_entry(9, &method, &flags, &text);
  // Level 9 adds 0x0002 to the preset 0x0801, which shows that the encoder ORs its bits in.
  EXPECT_EQ(0x0803, flags);
}

TEST(DeflateEncoder, RefusesLevelsOutsideOneToNine) {
  for (int level : {0, 10, -1}) {
    deflate_host::start(text_bytes(100, 1));
    uint16_t method = 8, flags = 0, text = 0xFFFF;
    // Stays -1 if nothing is thrown, so a level that is wrongly accepted fails the comparison with
    // 5.
    int code = -1;
    try {
      deflate_host::compress_entry(level, &method, &flags, &text);
    } catch (int e) {
      code = e;
    }
    EXPECT_EQ(5, code) << "level " << level;
    EXPECT_EQ(message_text(753), deflate_host::last_error_detail());
  }
}

TEST(DeflateEncoder, OtherMethodIsAnInternalError) {
  deflate_host::start(text_bytes(100, 1));
  // An unsupported method takes another route than a bad level: the failure is caught by
  // expect_failure, which reports the source file of the check, and not as a thrown ZipError code.
  test_host::Failure f = test_host::expect_failure([] {
    uint16_t method = 12, flags = 0, text = 0xFFFF;
    deflate_host::compress_entry(6, &method, &flags, &text);
  });
  EXPECT_TRUE(f.happened);
  EXPECT_EQ("deflate", f.file);
}

TEST(DeflateEncoder, LongRunsOfOneByte) {
  // Longer than three maximum Deflate64 matches (3 * 65,522 = 196,566), so the length limit is
  // certain to be reachable in this run.
  Bytes src(200000, 'x');
  // Method 8: matches of at most 258 at distance 1.
  Compressed c8 = compress_file(src, 9, 8);
  deflate_trace::Trace t8 = deflate_trace::decode(c8.data, false);
  ASSERT_EQ(src, t8.output);
  ASSERT_FALSE(t8.matches.empty());
  for (const auto& m : t8.matches) {
    EXPECT_LE(m.length, 258u);
    EXPECT_EQ(1u, m.distance);
  }
  // Method 9: at most 65,522, written as code 285 with 16 extra bits.
  Compressed c9 = compress_file(src, 9, 9);
  deflate_trace::Trace t9 = deflate_trace::decode(c9.data, true);
  ASSERT_EQ(src, t9.output);
  uint32_t longest = 0;
  for (const auto& m : t9.matches) {
    // The extra bits hold the length less 3, so 65,522 is sent as 65,519, within the 16 bits
    // available.
    EXPECT_LE(m.length, 65522u);
    if (m.length >= 259) {
      EXPECT_EQ(285u, m.length_symbol);
    }
    longest = std::max(longest, m.length);
  }
  EXPECT_EQ(65522u, longest);
  // The same run of one byte only: a literal and one match, in either method.
  for (uint16_t method : {8, 9}) {
    Compressed one = compress_file(Bytes(1, 'x'), 9, method);
    EXPECT_EQ(Bytes(1, 'x'), expand(one, method, 1));
  }
}

TEST(DeflateEncoder, ThreeByteMatchBeyond4096IsLiteralsFromLevel4) {
  // "QZJ" appears twice, 5,000 bytes apart, in bytes that repeat no other
  // three-byte string.
  Bytes src;
  // The three letters count i in mixed radix, giving 26 * 26 * 8 = 5,408 combinations, of which
  // 1,667 are used. The capital in every third place keeps a shifted triple from equalling an
  // aligned one.
  for (uint32_t i = 0; src.size() < 5000; i++) {
    src.push_back(uint8_t('a' + i % 26));
    src.push_back(uint8_t('a' + (i / 26) % 26));
    src.push_back(uint8_t('A' + (i / 676) % 8));
  }
  Bytes marker = {'Q', 'Z', 'J'};
  src.insert(src.begin(), marker.begin(), marker.end());
  src.insert(src.begin(), '#');  // position 0 is never a match candidate
  // The filler ends at 5,001 bytes, so the first marker is at position 1 and this one at 5,005: a
  // distance of 5,004. An 'a' follows the first and '!' follows this one, which holds the match to
  // exactly three bytes.
  src.insert(src.end(), marker.begin(), marker.end());
  src.push_back('!');
  for (int level = 1; level <= 9; level++) {
    Compressed c = compress_file(src, level, 8);
    deflate_trace::Trace t = deflate_trace::decode(c.data, false);
    ASSERT_EQ(src, t.output);
    bool far_three = false;
    for (const auto& m : t.matches)
      if (m.length == 3 && m.distance > 4096) far_three = true;
    // Levels 1 to 3 accept the distant three-byte match; the higher levels must send its bytes as
    // literals.
    EXPECT_EQ(level <= 3, far_three) << "level " << level;
  }
}

TEST(DeflateEncoder, Deflate64LengthsFrom259UseCode285) {
  Bytes src = period_bytes(400000, 9);
  Compressed c = compress_file(src, 6, 9);
  deflate_trace::Trace t = deflate_trace::decode(c.data, true);
  ASSERT_EQ(src, t.output);
  size_t long_matches = 0;
  for (const auto& m : t.matches) {
    if (m.length >= 259) {
      long_matches++;
      EXPECT_EQ(285u, m.length_symbol);
    }
  }
  // Without this the loop could pass by finding no long match at all. After the first 300 bytes
  // the input repeats throughout, so lengths above 258 are available.
  EXPECT_GT(long_matches, 0u);
}

TEST(DeflateEncoder, StoredEntryOnlyForOneLastBlockOnARewritableOutput) {
  Bytes small = random_bytes(3000, 5);
  // Seekable output: the entry becomes a stored one, the bytes unchanged.
  Compressed c = compress_file(small, 6, 8);
  EXPECT_EQ(0, c.method);
  EXPECT_EQ(small, c.data);
  EXPECT_EQ(small.size(), c.size);

  // Spanned, a failed seek, or ForceExtendedLocalHeaders: a stored block
  // inside method 8.
  deflate_host::Settings spanned, no_seek, forced;
  spanned.spanned = true;
  no_seek.seek_works = false;
  forced.force_extended_local_headers = 1;
  for (const auto& s : {spanned, no_seek, forced}) {
    Compressed k = compress_file(small, 6, 8, s);
    EXPECT_EQ(8, k.method);
    // A stored block adds five bytes: the three header bits padded to one byte, then the length
    // and its complement at two bytes each, so 3,000 becomes 3,005.
    EXPECT_EQ(small.size() + 5, k.data.size());
    deflate_trace::Trace t = deflate_trace::decode(k.data, false);
    EXPECT_EQ(std::vector<int>{0}, t.block_types);
    EXPECT_EQ(small, t.output);
  }

  // Several blocks: stored blocks, but the entry stays method 8.
  Bytes big = random_bytes(200000, 6);
  // A stored block holds at most 65,535 bytes, so 200,000 need at least four. Earlier blocks are
  // already written when the last one is reached, and the entry can no longer become a stored one.
  Compressed b = compress_file(big, 6, 8);
  EXPECT_EQ(8, b.method);
  deflate_trace::Trace t = deflate_trace::decode(b.data, false);
  EXPECT_EQ(big, t.output);
  EXPECT_GT(t.block_types.size(), 1u);
  for (int type : t.block_types) EXPECT_EQ(0, type);

  // Compressible data is never stored.
  Compressed txt = compress_file(text_bytes(3000, 1), 6, 8);
  EXPECT_EQ(8, txt.method);
}

TEST(DeflateEncoder, EncryptedStoredBlocksLeaveTheWindowIntact) {
  // Incompressible stretches between repeats of earlier data: the stored
  // blocks are encrypted in place, and later matches must still see the
  // plain bytes in the window.
  Bytes unit = random_bytes(40000, 11);
  Bytes src = unit;
  Bytes more = random_bytes(40000, 12);
  src.insert(src.end(), more.begin(), more.end());
  // The next stretch, a copy from more, starts 60,000 bytes after its original, which method 9 can
  // reach with its 65,536-byte window. A window left encrypted would show up there as wrong
  // matches or wrong output.
  src.insert(src.end(), unit.begin(), unit.begin() + 20000);
  src.insert(src.end(), more.begin(), more.begin() + 30000);
  for (uint16_t method : {8, 9}) {
    deflate_host::Settings s;
    s.encrypt_xor = 0x5A;
    Compressed c = compress_file(src, 6, method, s);
    // XOR with the same value undoes itself. It covers the whole output because write_encrypted
    // changes every byte, block headers and Huffman data included.
    for (auto& b : c.data) b ^= 0x5A;
    deflate_trace::Trace t = deflate_trace::decode(c.data, method == 9);
    EXPECT_EQ(src, t.output) << "method " << method;
    // Confirms that the case under test occurred: without a stored block nothing would have been
    // encrypted straight from the window.
    bool stored = false;
    for (int type : t.block_types) stored |= type == 0;
    EXPECT_TRUE(stored);
  }
}

TEST(DeflateEncoder, FileOutputGoesOutIn1024ByteWrites) {
  Bytes src = text_bytes(500000, 3);
  Compressed c = compress_file(src, 9, 8);
  const auto& sizes = deflate_host::write_sizes();
  // At least three writes are required, so the loop, which leaves out the final and possibly
  // shorter one, checks two or more full buffers.
  ASSERT_GT(sizes.size(), 2u);
  for (size_t i = 0; i + 1 < sizes.size(); i++) EXPECT_EQ(1024u, sizes[i]);
  EXPECT_LE(sizes.back(), 1024u);
  EXPECT_EQ(src, zlib_inflate_raw(c.data, src.size()));
}

TEST(DeflateEncoder, TextAttributeAtItsBoundary) {
  struct Case {
    const char* bytes;
    size_t size;
    uint16_t text;
  };
  // No string repeats in these, so every byte is a literal.
  const Case cases[] = {
      {"abcdefgh\x01\x02", 10, 1},  // 8 text / 4 = 2 >= 2 binary
      {"abcdefg\x01\x02", 9, 0},    // 7 / 4 = 1 < 2
      {"abcd\x06", 5, 1},
      {"abc\x06", 4, 0},
      {"abcdefgh\x80\xFF", 10, 1},
      {"\x07\x7F\x20\x30", 4, 1},
  };
  // The division drops the remainder: four text bytes give 4 / 4 = 1, enough for one binary byte,
  // while three give 0. In the last row 0x07 and 0x7F must both count as text, since three text
  // bytes against one binary would give 0.
  for (const Case& k : cases) {
    Bytes src(k.bytes, k.bytes + k.size);
    Compressed c = compress_file(src, 6, 8);
    EXPECT_EQ(k.text, c.text) << k.bytes;
  }
  EXPECT_EQ(1, compress_file(text_bytes(100000, 2), 6, 8).text);
  EXPECT_EQ(0, compress_file(random_bytes(100000, 2), 6, 8).text);
  // An attribute that is already known is kept.
  deflate_host::start(random_bytes(1000, 1));
  // Random bytes would be judged binary, as the check above shows, so a final 1 can only be the
  // preset value.
  uint16_t method = 8, flags = 0, text = 1;
  deflate_host::compress_entry(6, &method, &flags, &text);
  EXPECT_EQ(1, text);
}

TEST(DeflateEncoder, ReadAndWriteFailuresAreEngineErrors) {
  Bytes src = text_bytes(300000, 4);
  // A limit of UINT64_MAX switches that failure off, so each row triggers one kind. Limits of 0
  // fail at the first transfer, the others partway through the entry. Write errors carry the
  // archive name as detail; read errors carry none.
  struct Case {
    uint64_t fail_read_at, fail_write_at;
    int code;
    std::string detail;
  };
  const Case cases[] = {
      {0, UINT64_MAX, 11, ""},
      {100000, UINT64_MAX, 11, ""},
      {UINT64_MAX, 0, 14, "C:\\test\\archive.zip"},
      {UINT64_MAX, 5000, 14, "C:\\test\\archive.zip"},
  };
  for (const Case& k : cases) {
    deflate_host::Settings s;
    s.fail_read_at = k.fail_read_at;
    s.fail_write_at = k.fail_write_at;
    int code = -1;
    try {
      compress_file(src, 6, 8, s);
    } catch (int e) {
      code = e;
    }
    EXPECT_EQ(k.code, code);
    EXPECT_EQ(k.detail, deflate_host::last_error_detail());
  }
  // The next entry after a failed one is not disturbed by its leftovers.
  Compressed c = compress_file(src, 6, 8);
  // start() resets only the host's state. The encoder was interrupted by an exception, so its own
  // buffers and counters must be set up afresh at the next entry for this to decode.
  EXPECT_EQ(src, zlib_inflate_raw(c.data, src.size()));
}

TEST(DeflateEncoder, SmallReadsGiveTheSameOutput) {
  Bytes src = text_bytes(200000, 8);
  for (uint16_t method : {8, 9}) {
    Compressed whole = compress_file(src, 6, method);
    deflate_host::Settings s;
    // A short read is not the end of the source; only a count of 0 is. The encoder has to keep
    // filling its window, or matches and block borders would depend on how the data arrives.
    s.read_piece = 999;
    Compressed pieces = compress_file(src, 6, method, s);
    EXPECT_EQ(whole.data, pieces.data);
  }
}

TEST(BitWriter, PutsBitsLeastSignificantFirstAndChecksTheCount) {
  Bytes target(16);
  bit_output_memory(target.data(), 16, nullptr, 0);
  put_bits(0x1, 1);
  put_bits(0x2, 2);     // 1 + 10b -> 101b
  put_bits(0x1F, 5);    // first byte 11111101b
  put_bits(0xABCD, 16);
  put_bits(0x3, 3);
  // So far 1 + 2 + 5 + 16 + 3 = 27 bits are in. The flush pads the last three with zeros to 0x03,
  // the fourth byte. 0xABCD started on a byte boundary and so appears low byte first.
  flush_bits();
  EXPECT_EQ(Bytes({0xFD, 0xCD, 0xAB, 0x03}), Bytes(target.begin(), target.begin() + 4));
  EXPECT_EQ(4u, bit_output.used);
  // 1101b read backwards is 1011b; only the low four bits take part.
  EXPECT_EQ(0x0Bu, reverse_bits(0x0D, 4));
  // The accepted counts are 1 to 16, so these are the nearest values outside on both sides.
  for (uint32_t n : {0u, 17u}) {
    test_host::Failure f = test_host::expect_failure([n] { put_bits(0, n); });
    EXPECT_TRUE(f.happened);
    EXPECT_EQ("deflate_internal.h", f.file);
  }
}

// ---------------------------------------------------------------------------
// In-memory compression.

TEST(CompressToMemory, HeaderAndRoundTrip) {
  for (int kind = 0; kind < 4; kind++) {
    for (size_t n : {size_t(1), size_t(257), size_t(40000), size_t(300000)}) {
      Bytes src = make_input(kind, n);
      // Leaves room for the header and for data that does not shrink: a one-byte source gets 1 + 0
      // + 100 = 101 bytes.
      Bytes target(n + n / 2 + 100);
      uint32_t r = compress_to_memory(target.data(), uint32_t(target.size()), src.data(),
                                      uint32_t(src.size()));
      ASSERT_GE(r, 6u);
      // The result is laid out as two bytes of method, four of CRC-32, both little-endian, then
      // the data from offset 6. The return value counts the header too.
      uint16_t method = read_u16_le(&target[0]);
      EXPECT_EQ(update_crc32(0, src.data(), uint32_t(n)), read_u32_le(&target[2]));
      Bytes data(target.begin() + 6, target.begin() + r);
      if (method == 0) {
        EXPECT_EQ(src, data);
      } else {
        ASSERT_EQ(8, method);
        EXPECT_EQ(src, zlib_inflate_raw(data, n));
      }
    }
  }
}

TEST(CompressToMemory, EmptyAndIncompressibleSourcesAreStored) {
  Bytes target(100);
  EXPECT_EQ(6u, compress_to_memory(target.data(), 100, nullptr, 0));
  // Method 0 and the CRC-32 of no bytes, which is 0, make all six header bytes zero.
  EXPECT_EQ(Bytes(6, 0), Bytes(target.begin(), target.begin() + 6));

  Bytes src = random_bytes(50, 3);
  EXPECT_EQ(56u, compress_to_memory(target.data(), 100, src.data(), 50));
  EXPECT_EQ(0, target[0] | target[1]);
  EXPECT_EQ(update_crc32(0, src.data(), 50), read_u32_le(&target[2]));
  EXPECT_EQ(src, Bytes(target.begin() + 6, target.begin() + 56));
}

TEST(CompressToMemory, ExactTargetSucceedsOneLessFails) {
  for (int kind = 0; kind < 4; kind++) {
    Bytes src = make_input(kind, 70000);
    Bytes big(200000);
    // The first call, with ample room, measures the size; the same source must then fit a target
    // of exactly that many bytes and give identical content.
    uint32_t need = compress_to_memory(big.data(), uint32_t(big.size()), src.data(), 70000);
    Bytes exact(need);
    EXPECT_EQ(need, compress_to_memory(exact.data(), need, src.data(), 70000));
    EXPECT_EQ(Bytes(big.begin(), big.begin() + need), exact);

    Bytes less(need - 1);
    int code = -1;
    try {
      compress_to_memory(less.data(), need - 1, src.data(), 70000);
    } catch (int e) {
      code = e;
    }
    EXPECT_EQ(5, code) << "kind " << kind;
    EXPECT_EQ(message_text(752), deflate_host::last_error_detail());
    // The caught variant reports the same failure as 0 instead of throwing. Success is at least 6,
    // so 0 is unambiguous.
    EXPECT_EQ(0u, compress_to_memory_caught(less.data(), need - 1, src.data(), 70000));
  }
}

TEST(CompressToMemory, TargetBelowSevenBytes) {
  uint8_t target[7];
  const uint8_t src[1] = {'a'};
  // Six bytes hold only the header, so both sizes are refused with a fixed text of their own,
  // unlike the message for a target that fills up later. Seven is enough for the header and one
  // stored byte.
  for (uint32_t size : {0u, 6u}) {
    int code = -1;
    try {
      compress_to_memory(target, size, src, 1);
    } catch (int e) {
      code = e;
    }
    EXPECT_EQ(5, code);
    EXPECT_EQ("target buffer too small", deflate_host::last_error_detail());
    EXPECT_EQ(0u, compress_to_memory_caught(target, size, src, 1));
  }
  EXPECT_EQ(7u, compress_to_memory_caught(target, 7, src, 1));
}

TEST(CompressToMemory, IsLevelFive) {
  // Level 5 output equals the file path's level 5 output.
  Bytes src = text_bytes(100000, 12);
  Bytes target(200000);
  uint32_t r = compress_to_memory(target.data(), uint32_t(target.size()), src.data(), 100000);
  Compressed c = compress_file(src, 5, 8);
  // The six header bytes are skipped because the file path writes only the compressed data.
  EXPECT_EQ(c.data, Bytes(target.begin() + 6, target.begin() + r));
}

}  // namespace

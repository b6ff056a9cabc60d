// The builder's build of the Deflate encoder (its text block): method 8 at
// level 9 into memory, dynamic blocks only, the header's CRC field 0, and
// failures shown in the error box with the header alone as the result.
#include "deflate.h"
#include "deflate_trace.h"
#include "method_host.h"
#include "zlib_oracle.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> boxes;

// The test program is linked with malloc and calloc wrapped, so that an
// allocation of a chosen size can be made to fail.
size_t failing_size = 0;

}  // namespace

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __wrap_malloc(size_t size) {
  return size == failing_size ? nullptr : __real_malloc(size);
}
extern "C" void* __wrap_calloc(size_t count, size_t size) {
  return count * size == failing_size ? nullptr : __real_calloc(count, size);
}

// The builder's services, recorded.
extern "C" void report_assert_failure(const char* source_name, int line) {
  fprintf(stderr, "internal error in %s line %d\n", source_name, line);
  abort();
}

int32_t show_error_box(const char* format, ...) {
  char text[600];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  boxes.push_back(text);
  return 1;
}

namespace {

using Bytes = std::vector<uint8_t>;

Bytes sample(int kind, size_t n) {
  Bytes out(n);
  uint64_t x = n * 31 + kind;
  for (size_t i = 0; i < n; i++) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    uint8_t r = uint8_t(x >> 40);
    switch (kind) {
      case 0: out[i] = uint8_t("Setup wird installiert. Bitte warten Sie.\r\n"[i % 43]) ^ (r % 97 == 0); break;
      case 1: out[i] = r; break;
      case 2: out[i] = uint8_t('A' + (i / 5000) % 3); break;
      default: out[i] = uint8_t((i % 300) * 7 + (i % 300) / 11); break;
    }
  }
  return out;
}

// First in the program: the encoder allocates its tables on first use only.
TEST(BuilderDeflate, AFailedAllocationEndsTheCompressionAtOnce) {
  Bytes src = sample(0, 5000);
  Bytes target(10000);
  struct Case {
    size_t size;
    const char* box;
  };
  const Case cases[] = {
      {8192, "ct_init: out of memory"},        // the symbol buffer
      {65536 + 16, "window allocation"},       // the window and its slack
      {32768 * 2, "hash table allocation"},    // the chains
  };
  for (const Case& c : cases) {
    boxes.clear();
    failing_size = c.size;
    EXPECT_EQ(6u, compress_to_memory(target.data(), 10000, src.data(), 5000)) << c.box;
    failing_size = 0;
    EXPECT_EQ(std::vector<std::string>{c.box}, boxes);
  }
  boxes.clear();
  uint32_t r = compress_to_memory(target.data(), 10000, src.data(), 5000);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(src, zlib_inflate_raw(Bytes(target.begin() + 6, target.begin() + r), 5000));
}

TEST(BuilderDeflate, RoundTripsWithDynamicBlocksOnly) {
  const size_t sizes[] = {0, 1, 257, 32767, 32768, 32769, 65535, 65536, 65537, 300000};
  for (int kind = 0; kind < 4; kind++) {
    for (size_t n : sizes) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " size " << n);
      Bytes src = sample(kind, n);
      Bytes target(n + n / 8 + 1000);
      boxes.clear();
      uint32_t r = compress_to_memory(target.data(), uint32_t(target.size()), src.data(),
                                      uint32_t(n));
      ASSERT_TRUE(boxes.empty());
      ASSERT_GT(r, 6u);
      EXPECT_EQ(Bytes({8, 0, 0, 0, 0, 0}), Bytes(target.begin(), target.begin() + 6));
      Bytes stream(target.begin() + 6, target.begin() + r);
      EXPECT_EQ(src, zlib_inflate_raw(stream, n));
      deflate_trace::Trace t = deflate_trace::decode(stream, false);
      for (int type : t.block_types) EXPECT_EQ(2, type);
      for (const auto& m : t.matches) EXPECT_LE(m.distance, 32506u);
    }
  }
}

TEST(BuilderDeflate, DistancesStayWithinItsWindow) {
  // A unit of 32,600 random bytes, repeated: the builder's window reaches
  // back 32,506 bytes only, so it finds no repeats.
  Bytes unit = sample(1, 32600);
  Bytes src = unit;
  src.insert(src.end(), unit.begin(), unit.end());
  Bytes target(80000);
  uint32_t r = compress_to_memory(target.data(), 80000, src.data(), uint32_t(src.size()));
  Bytes stream(target.begin() + 6, target.begin() + r);
  deflate_trace::Trace t = deflate_trace::decode(stream, false);
  EXPECT_EQ(src, t.output);
  for (const auto& m : t.matches) EXPECT_LE(m.distance, 32506u);
}

TEST(BuilderDeflate, TargetTooSmall) {
  Bytes src = sample(0, 20000);
  Bytes big(66178);
  uint32_t need = compress_to_memory(big.data(), 66178, src.data(), 20000);
  ASSERT_GT(need, 6u);

  boxes.clear();
  Bytes exact(need);
  EXPECT_EQ(need, compress_to_memory(exact.data(), need, src.data(), 20000));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Bytes(big.begin(), big.begin() + need), exact);

  Bytes less(need - 1);
  EXPECT_EQ(6u, compress_to_memory(less.data(), need - 1, src.data(), 20000));
  EXPECT_EQ(std::vector<std::string>{"output buffer too small for in-memory compression"}, boxes);

  // Random bytes do not fit a target of their own size: no stored form.
  Bytes noise = sample(1, 1000);
  Bytes same(1006);
  boxes.clear();
  EXPECT_EQ(6u, compress_to_memory(same.data(), 1006, noise.data(), 1000));
  EXPECT_EQ(1u, boxes.size());

  uint8_t tiny[6];
  boxes.clear();
  EXPECT_EQ(0u, compress_to_memory(tiny, 6, src.data(), 20000));
  EXPECT_EQ(std::vector<std::string>{"target buffer too small"}, boxes);

  // And it works again afterwards.
  boxes.clear();
  EXPECT_EQ(need, compress_to_memory(exact.data(), need, src.data(), 20000));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace

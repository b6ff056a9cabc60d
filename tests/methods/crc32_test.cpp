/*
 * Checks update_crc32 against known values, then against itself. Generated data of many lengths is
 * hashed at eight buffer offsets and compared with a table of expected results. The last test
 * needs no table: it hashes a buffer whole and in pieces, passing each result on as the next
 * starting value.
 */
#include "crc32.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

// The bytes of a 64-bit LCG (top byte of each state); the same generator in
// Python produced the expected values below with zlib.crc32.
std::vector<uint8_t> lcg_bytes(size_t n, uint64_t seed) {
  std::vector<uint8_t> out(n);
  uint64_t x = seed;
  for (auto& b : out) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    b = uint8_t(x >> 56);
  }
  return out;
}

struct Vector {
  uint32_t length;
  uint32_t crc;
};

const Vector kZlibVectors[] = {
    {1, 0x9606C2FEu},    {3, 0xB93C7236u},    {7, 0x01BAAD90u},    {8, 0xE00395E4u},
    {9, 0x0801A6D2u},    {15, 0x8D74E64Bu},   {16, 0x91A77F71u},   {17, 0xA5E3F6EBu},
    {31, 0xBE0D31C0u},   {32, 0x055D531Cu},   {33, 0x9DC9B71Du},   {63, 0x57D5C317u},
    {64, 0x97BAEB18u},   {65, 0x02A5E328u},   {255, 0x3E71B5C5u},  {256, 0xEB721955u},
    {1000, 0x3D628C71u}, {4096, 0x4E47701Au}, {65537, 0x650A0C1Cu},
};

TEST(Crc32, CheckValue) {
  const char digits[] = "123456789";
  EXPECT_EQ(0xCBF43926u, update_crc32(0, reinterpret_cast<const uint8_t*>(digits), 9));
}

TEST(Crc32, NullBufferStartsNewValueAndEmptyKeepsIt) {
  uint8_t byte = 0;
  EXPECT_EQ(0u, update_crc32(0x12345678u, nullptr, 0));
  EXPECT_EQ(0u, update_crc32(0x12345678u, nullptr, 100));
  EXPECT_EQ(0x12345678u, update_crc32(0x12345678u, &byte, 0));
}

TEST(Crc32, Table) {
  const uint32_t* t = crc32_table();
  EXPECT_EQ(0u, t[0]);
  EXPECT_EQ(0x77073096u, t[1]);
  // A lone top bit reaches bit 0 after seven shifts, so the eighth step leaves just the reflected
  // polynomial.
  EXPECT_EQ(0xEDB88320u, t[128]);
  EXPECT_EQ(0x2D02EF8Du, t[255]);
}

TEST(Crc32, MatchesZlibAtEveryAlignment) {
  for (const Vector& v : kZlibVectors) {
    std::vector<uint8_t> data = lcg_bytes(v.length, v.length);
    // Eight spare bytes leave room for offsets 0 to 7.
    std::vector<uint8_t> shifted(v.length + 8);
    for (size_t offset = 0; offset < 8; offset++) {
      memcpy(shifted.data() + offset, data.data(), v.length);
      EXPECT_EQ(v.crc, update_crc32(0, shifted.data() + offset, v.length))
          << "length " << v.length << " offset " << offset;
    }
  }
}

TEST(Crc32, EverySplitGivesTheSameValue) {
  for (uint32_t length : {17u, 64u, 65u, 1000u}) {
    std::vector<uint8_t> data = lcg_bytes(length, length);
    uint32_t whole = update_crc32(0, data.data(), length);
    // Both ends are included, so one of the two calls gets zero bytes with a non-null pointer and
    // must return its starting value unchanged.
    for (uint32_t cut = 0; cut <= length; cut++) {
      uint32_t crc = update_crc32(0, data.data(), cut);
      crc = update_crc32(crc, data.data() + cut, length - cut);
      ASSERT_EQ(whole, crc) << "length " << length << " cut " << cut;
    }
    // Many small pieces of varying size.
    uint32_t crc = 0;
    // Steps run 1 to 13 and start again. Length 17 is cut into 1, 2, 3, 4, 5 and a last piece of
    // min(6, 2) = 2.
    for (uint32_t pos = 0, step = 1; pos < length; pos += step, step = step % 13 + 1)
      crc = update_crc32(crc, data.data() + pos, std::min(step, length - pos));
    EXPECT_EQ(whole, crc);
  }
}

}  // namespace

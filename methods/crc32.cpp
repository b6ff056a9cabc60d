// CRC-32: carry-less multiplication where the processor has it, else
// slicing-by-8.
//
// The byte-at-a-time table method has a dependency chain of one lookup per
// byte. Slicing keeps eight tables: table[k][n] is the CRC contribution of
// byte n followed by k zero bytes, so eight input bytes are folded into the
// register with eight independent lookups whose results are XORed together.
// The loads overlap in the pipeline, which gives several times the
// throughput of the byte loop. The tables are computed at compile time, so
// there is no start-up work and no shared mutable state.
//
// Long buffers go faster still with PCLMULQDQ: four 128-bit accumulators
// are each multiplied by x^(512+-32) mod P and folded into the next 64 bytes,
// so the work per byte is a few vector operations with no table at all;
// the accumulators are then folded into one and reduced to 32 bits with a
// Barrett reduction. All constants are in the bit-reflected domain of the
// polynomial. The processor is asked once, at first use.
#include "crc32.h"

#include "byte_order.h"

// The stub is written in front of every archive, so its build keeps only
// the byte table, computed when it is first needed, and the byte loop for
// processors without carry-less multiplication; the folding code is small.
#if defined(TK_STUB_BUILD)
#define TK_CRC32_SMALL 1
#endif
#if (defined(__x86_64__) || defined(__i386__)) && !defined(TK_CRC32_PORTABLE)
#define TK_CRC32_CLMUL 1
#include <immintrin.h>

#include "cpu_feature.h"
#endif

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

#ifdef TK_CRC32_CLMUL

// Folding constants, x^n mod P bit-reflected and shifted left by one:
// by 512 bits (four lanes), by 128 bits (one lane), 64 to 32, and the
// Barrett pair (P itself with its x^32 term, and floor(x^64 / P)).
constexpr uint64_t kFold512Lo = 0x154442BD4ull, kFold512Hi = 0x1C6E41596ull;
constexpr uint64_t kFold128Lo = 0x1751997D0ull, kFold128Hi = 0x0CCAA009Eull;
constexpr uint64_t kFold64 = 0x163CD6124ull;
constexpr uint64_t kPoly = 0x1DB710641ull, kMu = 0x1F7011641ull;

// Macros rather than functions: on i686 a function that passes vectors
// would change its ABI with the target attribute.
#define TK_LOAD128(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
#define TK_FOLD(x, k, next)                                                      \
  _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128((x), (k), 0x00),               \
                              _mm_clmulepi64_si128((x), (k), 0x11)),              \
                (next))

// Register (not complemented) over len bytes, len a multiple of 16, >= 64.
__attribute__((target("pclmul,sse2"))) uint32_t crc32_clmul(uint32_t c, const uint8_t* buf,
                                                             uint32_t len) {
  __m128i x0 = _mm_xor_si128(TK_LOAD128(buf), _mm_cvtsi32_si128(int(c)));
  __m128i x1 = TK_LOAD128(buf + 16), x2 = TK_LOAD128(buf + 32), x3 = TK_LOAD128(buf + 48);
  buf += 64;
  len -= 64;

  const __m128i k512 = _mm_set_epi64x(int64_t(kFold512Hi), int64_t(kFold512Lo));
  while (len >= 64) {
    x0 = TK_FOLD(x0, k512, TK_LOAD128(buf));
    x1 = TK_FOLD(x1, k512, TK_LOAD128(buf + 16));
    x2 = TK_FOLD(x2, k512, TK_LOAD128(buf + 32));
    x3 = TK_FOLD(x3, k512, TK_LOAD128(buf + 48));
    buf += 64;
    len -= 64;
  }

  const __m128i k128 = _mm_set_epi64x(int64_t(kFold128Hi), int64_t(kFold128Lo));
  x0 = TK_FOLD(x0, k128, x1);
  x0 = TK_FOLD(x0, k128, x2);
  x0 = TK_FOLD(x0, k128, x3);
  while (len >= 16) {
    x0 = TK_FOLD(x0, k128, TK_LOAD128(buf));
    buf += 16;
    len -= 16;
  }

  // 128 -> 64 bits: the low half times x^128's constant, added to the high.
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i x = _mm_xor_si128(_mm_clmulepi64_si128(x0, k128, 0x10), _mm_srli_si128(x0, 8));
  // 64 -> 32 (+32 zero) bits.
  const __m128i k64 = _mm_set_epi64x(0, int64_t(kFold64));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), k64, 0x00),
                    _mm_srli_si128(x, 4));
  // Barrett reduction to the 32-bit remainder.
  const __m128i barrett = _mm_set_epi64x(int64_t(kMu), int64_t(kPoly));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
  x = _mm_xor_si128(x, t);
  return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

bool cpu_has_clmul() { return cpu_x86_has(kCpuPclmul | kCpuSse2); }

#endif

// Folds the whole 16-byte blocks of a long enough run where the processor
// multiplies without carry; the tail is left to the table loop.
inline uint32_t fold_bulk(uint32_t c, const uint8_t*& buf, uint32_t& len) {
#ifdef TK_CRC32_CLMUL
  if (len >= 64 && cpu_has_clmul()) {
    uint32_t bulk = len & ~15u;
    c = crc32_clmul(c, buf, bulk);
    buf += bulk;
    len -= bulk;
  }
#else
  (void)buf;
  (void)len;
#endif
  return c;
}

#ifdef TK_CRC32_SMALL

uint32_t byte_table[256];

const uint32_t* small_table() {
  if (byte_table[1] == 0) {
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++)
        c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
      byte_table[n] = c;
    }
  }
  return byte_table;
}

}  // namespace

const uint32_t* crc32_table() { return small_table(); }

uint32_t update_crc32(uint32_t crc, const uint8_t* buf, uint32_t len) {
  if (buf == nullptr)
    return 0;
  uint32_t c = ~crc;
  c = fold_bulk(c, buf, len);
  const uint32_t* t = small_table();
  while (len-- != 0)
    c = t[(c ^ *buf++) & 0xFF] ^ (c >> 8);
  return ~c;
}

#else

constexpr int kSlices = 8;

struct CrcTables {
  uint32_t t[kSlices][256];
};

constexpr CrcTables make_tables() {
  CrcTables tables{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++)
      c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    tables.t[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; n++)
    for (int k = 1; k < kSlices; k++)
      tables.t[k][n] = (tables.t[k - 1][n] >> 8) ^ tables.t[0][tables.t[k - 1][n] & 0xFF];
  return tables;
}

constexpr CrcTables kTables = make_tables();

uint32_t crc32_slice8(uint32_t c, const uint8_t* buf, uint32_t len) {
  const auto& t = kTables.t;
  // Align to 4 so that the word loads below never straddle a cache line.
  while (len != 0 && (reinterpret_cast<uintptr_t>(buf) & 3) != 0) {
    c = t[0][(c ^ *buf++) & 0xFF] ^ (c >> 8);
    len--;
  }
  while (len >= 8) {
    uint32_t lo = c ^ read_u32_le(buf);
    uint32_t hi = read_u32_le(buf + 4);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    buf += 8;
    len -= 8;
  }
  while (len != 0) {
    c = t[0][(c ^ *buf++) & 0xFF] ^ (c >> 8);
    len--;
  }
  return c;
}


}  // namespace

const uint32_t* crc32_table() { return kTables.t[0]; }

uint32_t update_crc32(uint32_t crc, const uint8_t* buf, uint32_t len) {
  if (buf == nullptr)
    return 0;
  uint32_t c = ~crc;
  c = fold_bulk(c, buf, len);
  return ~crc32_slice8(c, buf, len);
}

#endif  // TK_CRC32_SMALL

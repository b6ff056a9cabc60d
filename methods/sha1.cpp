// SHA-1 with the compression function fully unrolled: the 80 rounds are
// written out through macros so that the message schedule lives in a
// 16-word ring and the five working variables rotate by renaming instead of
// by moves. This is the inner loop of PBKDF2 (2000 compressions per
// iteration pair, 4000 per AES entry key).
//
// Where the processor has the SHA instructions, four rounds are one
// SHA1RNDS4 and the message schedule is SHA1MSG1/SHA1MSG2 over four words
// at a time; the state stays in registers across the blocks of one call.
// The stub's build has the portable rounds as a loop, for its size, and the
// instructions, which are small: an AES entry's key costs thousands of
// compressions, and the stub derives one per entry.
#include "sha1.h"

#include "byte_order.h"

#include <string.h>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(TK_CRYPTO_PORTABLE)
#define TK_SHA1_NI 1
#include <cpuid.h>
#include <immintrin.h>

#include "cpu_feature.h"
#endif

namespace {

inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

#ifndef TK_STUB_BUILD

#define SHA1_W(i) \
  (w[(i) & 15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define SHA1_R0(a, b, c, d, e, i) \
  e += SHA1_F1(b, c, d) + w[i] + 0x5A827999u + rol(a, 5); b = rol(b, 30);
#define SHA1_R1(a, b, c, d, e, i) \
  e += SHA1_F1(b, c, d) + SHA1_W(i) + 0x5A827999u + rol(a, 5); b = rol(b, 30);
#define SHA1_R2(a, b, c, d, e, i) \
  e += SHA1_F2(b, c, d) + SHA1_W(i) + 0x6ED9EBA1u + rol(a, 5); b = rol(b, 30);
#define SHA1_R3(a, b, c, d, e, i) \
  e += SHA1_F3(b, c, d) + SHA1_W(i) + 0x8F1BBCDCu + rol(a, 5); b = rol(b, 30);
#define SHA1_R4(a, b, c, d, e, i) \
  e += SHA1_F2(b, c, d) + SHA1_W(i) + 0xCA62C1D6u + rol(a, 5); b = rol(b, 30);
#define SHA1_FIVE(R, i)       \
  R(a, b, c, d, e, (i) + 0)   \
  R(e, a, b, c, d, (i) + 1)   \
  R(d, e, a, b, c, (i) + 2)   \
  R(c, d, e, a, b, (i) + 3)   \
  R(b, c, d, e, a, (i) + 4)

void compress_portable(uint32_t state[5], const uint8_t* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++)
    w[i] = read_u32_be(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  SHA1_FIVE(SHA1_R0, 0) SHA1_FIVE(SHA1_R0, 5) SHA1_FIVE(SHA1_R0, 10)
  SHA1_R0(a, b, c, d, e, 15)
  SHA1_R1(e, a, b, c, d, 16) SHA1_R1(d, e, a, b, c, 17) SHA1_R1(c, d, e, a, b, 18)
  SHA1_R1(b, c, d, e, a, 19)
  SHA1_FIVE(SHA1_R2, 20) SHA1_FIVE(SHA1_R2, 25) SHA1_FIVE(SHA1_R2, 30) SHA1_FIVE(SHA1_R2, 35)
  SHA1_FIVE(SHA1_R3, 40) SHA1_FIVE(SHA1_R3, 45) SHA1_FIVE(SHA1_R3, 50) SHA1_FIVE(SHA1_R3, 55)
  SHA1_FIVE(SHA1_R4, 60) SHA1_FIVE(SHA1_R4, 65) SHA1_FIVE(SHA1_R4, 70) SHA1_FIVE(SHA1_R4, 75)
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

#else  // TK_STUB_BUILD

// The stub hashes one AES key per entry; the rounds as a loop are a tenth
// of the unrolled code. Same schedule ring, same results.
void compress_portable(uint32_t state[5], const uint8_t* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++)
    w[i] = read_u32_be(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; i++) {
    if (i >= 16)
      w[i & 15] = rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
    uint32_t f;
    if (i < 20)
      f = (d ^ (b & (c ^ d))) + 0x5A827999u;
    else if (i < 40)
      f = (b ^ c ^ d) + 0x6ED9EBA1u;
    else if (i < 60)
      f = ((b & c) | (d & (b | c))) + 0x8F1BBCDCu;
    else
      f = (b ^ c ^ d) + 0xCA62C1D6u;
    const uint32_t t = rol(a, 5) + f + e + w[i & 15];
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

#endif  // TK_STUB_BUILD

#ifdef TK_SHA1_NI

// Macros rather than functions: on i686 a function that passes vectors
// would change its ABI with the target attribute. A register holds four
// message words with the first in the high lane, and the state as A, B,
// C, D from the high lane down, as the instructions want them.
//
// Words 4g..4g+3 from the four groups before them (m0 holds 4g-16.. and
// receives the result).
#define TK_SHA1_SCHEDULE(m0, m1, m2, m3) \
  m0 = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(m0, m1), m2), m3)
// Four rounds with function f: SHA1NEXTE adds to the first word the E of
// these rounds, which is A from before the previous four, rotated.
#define TK_SHA1_ROUNDS(m, f)                     \
  wk = _mm_sha1nexte_epu32(before, m);           \
  before = abcd;                                 \
  abcd = _mm_sha1rnds4_epu32(abcd, wk, f);
#define TK_SHA1_NEXT(m0, m1, m2, m3, f) \
  TK_SHA1_SCHEDULE(m0, m1, m2, m3);     \
  TK_SHA1_ROUNDS(m0, f)

__attribute__((target("sha,ssse3"))) void compress_ni(uint32_t state[5], const uint8_t* data,
                                                      size_t blocks) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
  for (; blocks != 0; blocks--, data += kSha1BlockSize) {
    const __m128i abcd_start = abcd, e_start = e;
    const __m128i* p = reinterpret_cast<const __m128i*>(data);
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(p), reverse);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(p + 1), reverse);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(p + 2), reverse);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(p + 3), reverse);
    __m128i wk = _mm_add_epi32(e, m0);
    __m128i before = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, wk, 0);
    TK_SHA1_ROUNDS(m1, 0)
    TK_SHA1_ROUNDS(m2, 0)
    TK_SHA1_ROUNDS(m3, 0)
    TK_SHA1_NEXT(m0, m1, m2, m3, 0)
    TK_SHA1_NEXT(m1, m2, m3, m0, 1)
    TK_SHA1_NEXT(m2, m3, m0, m1, 1)
    TK_SHA1_NEXT(m3, m0, m1, m2, 1)
    TK_SHA1_NEXT(m0, m1, m2, m3, 1)
    TK_SHA1_NEXT(m1, m2, m3, m0, 1)
    TK_SHA1_NEXT(m2, m3, m0, m1, 2)
    TK_SHA1_NEXT(m3, m0, m1, m2, 2)
    TK_SHA1_NEXT(m0, m1, m2, m3, 2)
    TK_SHA1_NEXT(m1, m2, m3, m0, 2)
    TK_SHA1_NEXT(m2, m3, m0, m1, 2)
    TK_SHA1_NEXT(m3, m0, m1, m2, 3)
    TK_SHA1_NEXT(m0, m1, m2, m3, 3)
    TK_SHA1_NEXT(m1, m2, m3, m0, 3)
    TK_SHA1_NEXT(m2, m3, m0, m1, 3)
    TK_SHA1_NEXT(m3, m0, m1, m2, 3)
    // E after the eighty rounds, plus its value at the start of the block.
    e = _mm_sha1nexte_epu32(before, e_start);
    abcd = _mm_add_epi32(abcd, abcd_start);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(e, 12)));
}

bool cpu_has_sha() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_SSSE3) == 0)
    return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
    return false;
  return (b & bit_SHA) != 0;
}

#endif

// Blocks of 64 bytes into the state.
void compress_blocks(uint32_t state[5], const uint8_t* data, size_t blocks) {
#ifdef TK_SHA1_NI
  if (cpu_feature<cpu_has_sha>()) {
    compress_ni(state, data, blocks);
    return;
  }
#endif
  for (; blocks != 0; blocks--, data += kSha1BlockSize)
    compress_portable(state, data);
}

}  // namespace

void sha1_compress(uint32_t state[5], const uint8_t block[kSha1BlockSize]) {
  compress_blocks(state, block, 1);
}

void sha1_init(Sha1Context* ctx) {
  ctx->state[0] = 0x67452301u;
  ctx->state[1] = 0xEFCDAB89u;
  ctx->state[2] = 0x98BADCFEu;
  ctx->state[3] = 0x10325476u;
  ctx->state[4] = 0xC3D2E1F0u;
  ctx->length = 0;
}

void sha1_update(Sha1Context* ctx, const uint8_t* data, size_t length) {
  size_t fill = size_t(ctx->length % kSha1BlockSize);
  ctx->length += length;
  if (fill != 0) {
    size_t take = kSha1BlockSize - fill;
    if (length < take) {
      memcpy(ctx->block + fill, data, length);
      return;
    }
    memcpy(ctx->block + fill, data, take);
    sha1_compress(ctx->state, ctx->block);
    data += take;
    length -= take;
  }
  const size_t whole = length / kSha1BlockSize;
  compress_blocks(ctx->state, data, whole);
  data += whole * kSha1BlockSize;
  length -= whole * kSha1BlockSize;
  if (length != 0)
    memcpy(ctx->block, data, length);
}

void sha1_final(Sha1Context* ctx, uint8_t digest[kSha1DigestSize]) {
  uint64_t bits = ctx->length * 8;
  size_t fill = size_t(ctx->length % kSha1BlockSize);
  ctx->block[fill++] = 0x80;
  if (fill > kSha1BlockSize - 8) {
    memset(ctx->block + fill, 0, kSha1BlockSize - fill);
    sha1_compress(ctx->state, ctx->block);
    fill = 0;
  }
  memset(ctx->block + fill, 0, kSha1BlockSize - 8 - fill);
  write_u32_be(ctx->block + 56, uint32_t(bits >> 32));
  write_u32_be(ctx->block + 60, uint32_t(bits));
  sha1_compress(ctx->state, ctx->block);
  for (int i = 0; i < 5; i++)
    write_u32_be(digest + 4 * i, ctx->state[i]);
}

void sha1(const uint8_t* data, size_t length, uint8_t digest[kSha1DigestSize]) {
  Sha1Context ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, data, length);
  sha1_final(&ctx, digest);
}

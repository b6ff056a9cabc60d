// SHA-1 with the compression function fully unrolled: the 80 rounds are
// written out through macros so that the message schedule lives in a
// 16-word ring and the five working variables rotate by renaming instead of
// by moves. This is the inner loop of PBKDF2 (two compressions per
// iteration, 8000 for the four output blocks of an AES-256 entry's keys).
//
// Where the processor has the SHA instructions, four rounds are one
// SHA1RNDS4 and the message schedule is SHA1MSG1/SHA1MSG2 over four words
// at a time; the state stays in registers across the blocks of one call.
// PBKDF2's iterations run two output blocks side by side with their
// messages built in registers (each compression waits on the one before
// it, so a single chain leaves the instructions half idle).
// The stub's build has the portable rounds as a loop, for its size, and the
// instructions, which are small: an AES entry's key costs thousands of
// compressions, and the stub derives one per entry.
#include "sha1.h"

#include "byte_order.h"

#include <string.h>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(TK_CRYPTO_PORTABLE)
#define TK_SHA1_NI 1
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

void compress_words(uint32_t state[5], uint32_t w[16]) {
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
void compress_words(uint32_t state[5], uint32_t w[16]) {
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

void compress_portable(uint32_t state[5], const uint8_t* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++)
    w[i] = read_u32_be(block + 4 * i);
  compress_words(state, w);
}

// One PBKDF2 chain (see sha1_pbkdf2_chains): each message is the last
// digest after one 64-byte block, so its padding bit and bit length 672
// stand in fixed words.
void pbkdf2_chain_portable(const uint32_t* const starts[2], uint32_t chain[5],
                           uint32_t iterations) {
  uint32_t u[5], w[16];
  memcpy(u, chain, sizeof u);
  for (uint32_t i = 1; i < iterations; i++) {
    for (int h = 0; h < 2; h++) {
      memcpy(w, u, sizeof u);
      memset(w + 5, 0, 11 * sizeof *w);
      w[5] = 0x80000000u;
      w[15] = (kSha1BlockSize + kSha1DigestSize) * 8;
      memcpy(u, starts[h], sizeof u);
      compress_words(u, w);
    }
    for (int k = 0; k < 5; k++)
      chain[k] ^= u[k];
  }
}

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

// PBKDF2 steps of two chains at once. Each four rounds of one chain wait on
// the latency of the four before them; the other chain's rounds fill that
// wait, which nearly halves the time per compression. Every message is a
// digest after one 64-byte block, so it is built in registers from the
// last digest: A..D are the first message group as the state register
// holds them, E (alone in the high lane of its register) the first word of
// the second group, then the padding bit, zeros and the bit length. The
// suffixes 0 and 1 name the two chains.
#define TK_SHA1_PAIR_ROUNDS(k, m, f)                 \
  wk = _mm_sha1nexte_epu32(before##k, m##k);         \
  before##k = abcd##k;                               \
  abcd##k = _mm_sha1rnds4_epu32(abcd##k, wk, f);
#define TK_SHA1_PAIR_FIRST(m, f) TK_SHA1_PAIR_ROUNDS(0, m, f) TK_SHA1_PAIR_ROUNDS(1, m, f)
#define TK_SHA1_PAIR_NEXT(m0, m1, m2, m3, f)   \
  TK_SHA1_SCHEDULE(m0##0, m1##0, m2##0, m3##0); \
  TK_SHA1_SCHEDULE(m0##1, m1##1, m2##1, m3##1); \
  TK_SHA1_PAIR_FIRST(m0, f)
// One compression of each chain from the start state s (A..D, E, and E
// rotated as SHA1NEXTE will rotate it back for the first rounds) over the
// message of digest (u, ue), which it replaces.
#define TK_SHA1_PAIR_COMPRESS(s)                                                         \
  m00 = u0;                                                                              \
  m01 = u1;                                                                              \
  m10 = _mm_or_si128(ue0, pad);                                                          \
  m11 = _mm_or_si128(ue1, pad);                                                          \
  m20 = m21 = _mm_setzero_si128();                                                       \
  m30 = m31 = bit_length;                                                                \
  abcd0 = abcd1 = s[0];                                                                  \
  before0 = before1 = s[2];                                                              \
  TK_SHA1_PAIR_FIRST(m0, 0)                                                              \
  TK_SHA1_PAIR_FIRST(m1, 0)                                                              \
  TK_SHA1_PAIR_FIRST(m2, 0)                                                              \
  TK_SHA1_PAIR_FIRST(m3, 0)                                                              \
  TK_SHA1_PAIR_NEXT(m0, m1, m2, m3, 0)                                                   \
  TK_SHA1_PAIR_NEXT(m1, m2, m3, m0, 1)                                                   \
  TK_SHA1_PAIR_NEXT(m2, m3, m0, m1, 1)                                                   \
  TK_SHA1_PAIR_NEXT(m3, m0, m1, m2, 1)                                                   \
  TK_SHA1_PAIR_NEXT(m0, m1, m2, m3, 1)                                                   \
  TK_SHA1_PAIR_NEXT(m1, m2, m3, m0, 1)                                                   \
  TK_SHA1_PAIR_NEXT(m2, m3, m0, m1, 2)                                                   \
  TK_SHA1_PAIR_NEXT(m3, m0, m1, m2, 2)                                                   \
  TK_SHA1_PAIR_NEXT(m0, m1, m2, m3, 2)                                                   \
  TK_SHA1_PAIR_NEXT(m1, m2, m3, m0, 2)                                                   \
  TK_SHA1_PAIR_NEXT(m2, m3, m0, m1, 2)                                                   \
  TK_SHA1_PAIR_NEXT(m3, m0, m1, m2, 3)                                                   \
  TK_SHA1_PAIR_NEXT(m0, m1, m2, m3, 3)                                                   \
  TK_SHA1_PAIR_NEXT(m1, m2, m3, m0, 3)                                                   \
  TK_SHA1_PAIR_NEXT(m2, m3, m0, m1, 3)                                                   \
  TK_SHA1_PAIR_NEXT(m3, m0, m1, m2, 3)                                                   \
  ue0 = _mm_sha1nexte_epu32(before0, s[1]);                                              \
  ue1 = _mm_sha1nexte_epu32(before1, s[1]);                                              \
  u0 = _mm_add_epi32(abcd0, s[0]);                                                       \
  u1 = _mm_add_epi32(abcd1, s[0]);

// Up to four chains (count) hold U1 as words on entry and T on return. Two
// pairs take turns at each hash, so that one pair's compression overlaps
// the other's in the processor's window: nearly the speed of four chains
// in registers, with the code of two. An odd count computes its last
// chain twice.
__attribute__((target("sha,ssse3"))) void pbkdf2_ni(const uint32_t* const starts[2],
                                                    uint32_t (*c)[5], uint32_t count,
                                                    uint32_t iterations) {
  const __m128i pad = _mm_set_epi32(0, int(0x80000000u), 0, 0);
  const __m128i bit_length = _mm_set_epi32(0, 0, 0, (kSha1BlockSize + kSha1DigestSize) * 8);
  // For the inner and the outer hash: the start state as the registers
  // hold it, its E, and its E rotated back for the first rounds.
  __m128i start[2][3];
  for (int h = 0; h < 2; h++) {
    const uint32_t* s = starts[h];
    start[h][0] = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), 0x1B);
    start[h][1] = _mm_set_epi32(int(s[4]), 0, 0, 0);
    start[h][2] = _mm_set_epi32(int(rol(s[4], 2)), 0, 0, 0);
  }
  const uint32_t chains = (count + 1) & ~1u;
  __m128i u[4], ue[4], t[4], te[4];
  for (uint32_t k = 0; k < chains; k++) {
    const uint32_t* from = c[k < count ? k : k - 1];
    u[k] = t[k] = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), 0x1B);
    ue[k] = te[k] = _mm_set_epi32(int(from[4]), 0, 0, 0);
  }
  __m128i abcd0, abcd1, before0, before1, wk, m00, m01, m10, m11, m20, m21, m30, m31;
  for (uint32_t i = 1; i < iterations; i++) {
    for (int h = 0; h < 2; h++)
      for (uint32_t p = 0; p < chains; p += 2) {
        __m128i u0 = u[p], u1 = u[p + 1], ue0 = ue[p], ue1 = ue[p + 1];
        TK_SHA1_PAIR_COMPRESS(start[h])
        u[p] = u0;
        u[p + 1] = u1;
        ue[p] = ue0;
        ue[p + 1] = ue1;
      }
    for (uint32_t k = 0; k < chains; k++) {
      t[k] = _mm_xor_si128(t[k], u[k]);
      te[k] = _mm_xor_si128(te[k], ue[k]);
    }
  }
  for (uint32_t k = 0; k < count; k++) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c[k]), _mm_shuffle_epi32(t[k], 0x1B));
    c[k][4] = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(te[k], 12)));
  }
}

bool cpu_has_sha() { return cpu_x86_has(kCpuSha | kCpuSsse3); }

#endif

// Blocks of 64 bytes into the state.
void compress_blocks(uint32_t state[5], const uint8_t* data, size_t blocks) {
#ifdef TK_SHA1_NI
  if (cpu_has_sha()) {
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

void sha1_pbkdf2_chains(const uint32_t inner[5], const uint32_t outer[5], uint32_t (*chains)[5],
                        size_t count, uint32_t iterations) {
  const uint32_t* const starts[2] = {inner, outer};
#ifdef TK_SHA1_NI
  if (cpu_has_sha()) {
    for (size_t k = 0; k < count; k += 4)
      pbkdf2_ni(starts, chains + k, count - k < 4 ? uint32_t(count - k) : 4, iterations);
    return;
  }
#endif
  for (size_t k = 0; k < count; k++)
    pbkdf2_chain_portable(starts, chains[k], iterations);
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

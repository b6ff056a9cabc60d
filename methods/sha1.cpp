// SHA-1 with the compression function fully unrolled: the 80 rounds are
// written out through macros so that the message schedule lives in a
// 16-word ring and the five working variables rotate by renaming instead of
// by moves. This is the inner loop of PBKDF2 (2000 compressions per
// iteration pair, 4000 per AES entry key).
#include "sha1.h"

#include <string.h>

namespace {

inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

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

void sha1_compress(uint32_t state[5], const uint8_t block[kSha1BlockSize]) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++)
    w[i] = load_be32(block + 4 * i);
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
  while (length >= kSha1BlockSize) {
    sha1_compress(ctx->state, data);
    data += kSha1BlockSize;
    length -= kSha1BlockSize;
  }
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
  store_be32(ctx->block + 56, uint32_t(bits >> 32));
  store_be32(ctx->block + 60, uint32_t(bits));
  sha1_compress(ctx->state, ctx->block);
  for (int i = 0; i < 5; i++)
    store_be32(digest + 4 * i, ctx->state[i]);
}

void sha1(const uint8_t* data, size_t length, uint8_t digest[kSha1DigestSize]) {
  Sha1Context ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, data, length);
  sha1_final(&ctx, digest);
}

// HMAC-SHA1 and PBKDF2-HMAC-SHA1.
//
// PBKDF2 dominates the cost of opening an AES entry (1000 iterations per
// 20 derived bytes). Two facts make each iteration cost exactly two
// compression-function calls instead of four: the hash states after the
// padded key blocks (key XOR ipad, key XOR opad) are the same for every
// iteration, so they are computed once and copied; and every message that
// follows them is a 20-byte digest, so its padded final block is built once
// and only its first 20 bytes change.
#include "hmac.h"

#include "byte_order.h"

#include <string.h>

namespace {

constexpr uint8_t kIpad = 0x36;
constexpr uint8_t kOpad = 0x5C;

void start_padded(Sha1Context* ctx, const uint8_t key_block[kSha1BlockSize], uint8_t pad) {
  uint8_t block[kSha1BlockSize];
  for (uint32_t i = 0; i < kSha1BlockSize; i++)
    block[i] = key_block[i] ^ pad;
  sha1_init(ctx);
  sha1_update(ctx, block, kSha1BlockSize);
}

void make_key_block(const uint8_t* key, size_t key_length, uint8_t key_block[kSha1BlockSize]) {
  memset(key_block, 0, kSha1BlockSize);
  if (key_length > kSha1BlockSize)
    sha1(key, key_length, key_block);
  else if (key_length != 0)
    memcpy(key_block, key, key_length);
}

// The digest of a state that has hashed one 64-byte block plus the 20-byte
// message held in `padded` (whose padding and length fields are already
// set), as words and in place of the message, where it is the next one.
void digest_in_place(const uint32_t start[5], uint8_t padded[kSha1BlockSize],
                     uint32_t digest[5]) {
  memcpy(digest, start, 5 * sizeof *digest);
  sha1_compress(digest, padded);
  for (int i = 0; i < 5; i++)
    write_u32_be(padded + 4 * i, digest[i]);
}

}  // namespace

void hmac_sha1_init(HmacSha1Context* ctx, const uint8_t* key, size_t key_length) {
  make_key_block(key, key_length, ctx->key_block);
  start_padded(&ctx->inner, ctx->key_block, kIpad);
}

void hmac_sha1_update(HmacSha1Context* ctx, const uint8_t* data, size_t length) {
  sha1_update(&ctx->inner, data, length);
}

void hmac_sha1_final(HmacSha1Context* ctx, uint8_t mac[kSha1DigestSize]) {
  uint8_t inner_digest[kSha1DigestSize];
  sha1_final(&ctx->inner, inner_digest);
  Sha1Context outer;
  start_padded(&outer, ctx->key_block, kOpad);
  sha1_update(&outer, inner_digest, kSha1DigestSize);
  sha1_final(&outer, mac);
}

void pbkdf2_hmac_sha1(const uint8_t* password, size_t password_length, const uint8_t* salt,
                      size_t salt_length, uint32_t iterations, uint8_t* out, size_t out_length) {
  uint8_t key_block[kSha1BlockSize];
  make_key_block(password, password_length, key_block);
  Sha1Context inner_start, outer_start;
  start_padded(&inner_start, key_block, kIpad);
  start_padded(&outer_start, key_block, kOpad);

  // A 20-byte message after one 64-byte block: 0x80, zeros, bit length 672.
  uint8_t padded[kSha1BlockSize] = {};
  padded[kSha1DigestSize] = 0x80;
  write_u32_be(padded + 60, (kSha1BlockSize + kSha1DigestSize) * 8);

  for (uint32_t block_index = 1; out_length != 0; block_index++) {
    // U1 = HMAC(password, salt || INT(block_index)); T is the XOR of all U,
    // kept as words.
    uint32_t inner[5], u[5], t[5];
    Sha1Context ctx = inner_start;
    uint8_t index_bytes[4];
    write_u32_be(index_bytes, block_index);
    sha1_update(&ctx, salt, salt_length);
    sha1_update(&ctx, index_bytes, 4);
    sha1_final(&ctx, padded);
    digest_in_place(outer_start.state, padded, u);
    memcpy(t, u, sizeof t);
    for (uint32_t i = 1; i < iterations; i++) {
      digest_in_place(inner_start.state, padded, inner);
      digest_in_place(outer_start.state, padded, u);
      for (int k = 0; k < 5; k++)
        t[k] ^= u[k];
    }
    uint8_t t_bytes[kSha1DigestSize];
    for (int k = 0; k < 5; k++)
      write_u32_be(t_bytes + 4 * k, t[k]);
    size_t take = out_length < kSha1DigestSize ? out_length : kSha1DigestSize;
    memcpy(out, t_bytes, take);
    out += take;
    out_length -= take;
  }
}

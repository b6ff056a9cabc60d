// HMAC-SHA1 and PBKDF2-HMAC-SHA1.
//
// PBKDF2 dominates the cost of opening an AES entry (1000 iterations per
// 20 derived bytes). Two facts make each iteration cost exactly two
// compressions instead of four: the hash states after the padded key
// blocks (key XOR ipad, key XOR opad) are the same for every iteration, so
// they are computed once; and every message that follows them is a 20-byte
// digest with fixed padding, so the iterations (sha1_pbkdf2_chains) keep
// digest and message as words and never return to bytes.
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

  // Up to four output blocks at a time (an AES entry's 66 bytes are four):
  // their chains of iterations are independent and run side by side.
  constexpr uint32_t kChains = 4;
  for (uint32_t block_index = 1; out_length != 0;) {
    uint32_t chains[kChains][5];
    uint32_t count = 0;
    for (; count < kChains && count * kSha1DigestSize < out_length; count++) {
      // U1 = HMAC(password, salt || INT(block_index)), as words.
      HmacSha1Context mac;
      uint8_t bytes[kSha1DigestSize];
      hmac_sha1_init(&mac, password, password_length);
      hmac_sha1_update(&mac, salt, salt_length);
      write_u32_be(bytes, block_index + count);
      hmac_sha1_update(&mac, bytes, 4);
      hmac_sha1_final(&mac, bytes);
      for (int i = 0; i < 5; i++)
        chains[count][i] = read_u32_be(bytes + 4 * i);
    }
    sha1_pbkdf2_chains(inner_start.state, outer_start.state, chains, count, iterations);
    block_index += count;
    for (uint32_t k = 0; k < count; k++)
      for (uint32_t i = 0; i < kSha1DigestSize && out_length != 0; i++, out_length--)
        *out++ = uint8_t(chains[k][i / 4] >> (24 - 8 * (i % 4)));
  }
}

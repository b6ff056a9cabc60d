// AES file encryption: counter mode with a little-endian 64-bit counter that
// starts at 1, and HMAC-SHA1 over the ciphertext (encrypt-then-MAC).
//
// Counter mode is a keystream XOR, the same in both directions; the two
// directions differ only in whether the HMAC sees the bytes after or before
// the XOR. Whole keystream blocks are XORed a block at a time, partial ones
// a byte at a time, so that any split of the data gives the same stream.
#include "aes_file.h"

#include <string.h>

namespace {

void next_keystream_block(AesFileContext* ctx) {
  for (int i = 0; i < 8; i++)
    if (++ctx->counter[i] != 0)
      break;
  aes_encrypt_block(&ctx->key, ctx->counter, ctx->keystream);
  ctx->position = 0;
}

void apply_keystream(uint8_t* data, uint32_t length, AesFileContext* ctx) {
  while (length != 0) {
    if (ctx->position == kAesBlockSize) {
      if (length >= kAesBlockSize) {
        // Whole blocks: no need to keep the position byte by byte.
        do {
          next_keystream_block(ctx);
          for (uint32_t i = 0; i < kAesBlockSize; i++)
            data[i] ^= ctx->keystream[i];
          data += kAesBlockSize;
          length -= kAesBlockSize;
        } while (length >= kAesBlockSize);
        ctx->position = kAesBlockSize;
        continue;
      }
      next_keystream_block(ctx);
    }
    *data++ ^= ctx->keystream[ctx->position++];
    length--;
  }
}

}  // namespace

int32_t aes_file_init(int32_t mode, const uint8_t* password, uint32_t password_length,
                      const uint8_t* salt, uint16_t* verifier, AesFileContext* ctx) {
  if (password_length > kAesMaxPassword)
    return kAesErrorPasswordLength;
  if (mode < 1 || mode > 3)
    return kAesErrorMode;
  const uint32_t key_length = aes_mode_key_length(mode);
  uint8_t derived[2 * 32 + 2];
  pbkdf2_hmac_sha1(password, password_length, salt, aes_mode_salt_length(mode), kAesIterations,
                   derived, 2 * key_length + 2);
  memset(ctx, 0, sizeof *ctx);
  aes_set_encrypt_key(derived, key_length, &ctx->key);
  hmac_sha1_init(&ctx->hmac, derived + key_length, key_length);
  *verifier = uint16_t(derived[2 * key_length] | derived[2 * key_length + 1] << 8);
  ctx->position = kAesBlockSize;
  ctx->password_length = password_length;
  ctx->mode = uint32_t(mode);
  memset(derived, 0, sizeof derived);
  return 0;
}

void aes_file_encrypt(uint8_t* data, uint32_t length, AesFileContext* ctx) {
  apply_keystream(data, length, ctx);
  hmac_sha1_update(&ctx->hmac, data, length);
}

void aes_file_decrypt(uint8_t* data, uint32_t length, AesFileContext* ctx) {
  hmac_sha1_update(&ctx->hmac, data, length);
  apply_keystream(data, length, ctx);
}

uint32_t aes_file_end(uint8_t* mac, AesFileContext* ctx) {
  uint8_t full[kSha1DigestSize];
  hmac_sha1_final(&ctx->hmac, full);
  memcpy(mac, full, kAesMacSize);
  memset(ctx, 0, sizeof *ctx);
  return kAesMacSize;
}

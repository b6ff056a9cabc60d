// AES file encryption: counter mode with a little-endian 64-bit counter that
// starts at 1, and HMAC-SHA1 over the ciphertext (encrypt-then-MAC).
//
// Counter mode is a keystream XOR, the same in both directions; the two
// directions differ only in whether the HMAC sees the bytes after or before
// the XOR. Whole blocks go to the cipher's counter mode, which takes
// several at a time; only the bytes of a partial block go one by one and
// keep a position, so that any split of the data gives the same stream. Long buffers are encrypted and
// authenticated in pieces that stay in the processor's first-level cache
// between the two passes.
#include "aes_file.h"

#include <string.h>

#include "byte_order.h"

namespace {

constexpr uint32_t kPieceSize = 8192;

void apply_keystream(uint8_t* data, uint32_t length, AesFileContext* ctx) {
  // The rest of the current block first.
  while (length != 0 && ctx->position < kAesBlockSize) {
    *data++ ^= ctx->keystream[ctx->position++];
    length--;
  }
  const uint32_t whole = length / kAesBlockSize;
  aes_ctr_xor(&ctx->key, ctx->counter, data, whole);
  data += whole * kAesBlockSize;
  length -= whole * kAesBlockSize;
  if (length != 0) {
    aes_next_counter(ctx->counter);
    aes_encrypt_block(&ctx->key, ctx->counter, ctx->keystream);
    for (ctx->position = 0; ctx->position < length; ctx->position++)
      data[ctx->position] ^= ctx->keystream[ctx->position];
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
  *verifier = read_u16_le(derived + 2 * key_length);
  ctx->position = kAesBlockSize;
  ctx->password_length = password_length;
  ctx->mode = uint32_t(mode);
  memset(derived, 0, sizeof derived);
  return 0;
}

void aes_file_encrypt(uint8_t* data, uint32_t length, AesFileContext* ctx) {
  while (length != 0) {
    const uint32_t n = length < kPieceSize ? length : kPieceSize;
    apply_keystream(data, n, ctx);
    hmac_sha1_update(&ctx->hmac, data, n);
    data += n;
    length -= n;
  }
}

void aes_file_decrypt(uint8_t* data, uint32_t length, AesFileContext* ctx) {
  while (length != 0) {
    const uint32_t n = length < kPieceSize ? length : kPieceSize;
    hmac_sha1_update(&ctx->hmac, data, n);
    apply_keystream(data, n, ctx);
    data += n;
    length -= n;
  }
}

uint32_t aes_file_end(uint8_t* mac, AesFileContext* ctx) {
  uint8_t full[kSha1DigestSize];
  hmac_sha1_final(&ctx->hmac, full);
  memcpy(mac, full, kAesMacSize);
  memset(ctx, 0, sizeof *ctx);
  return kAesMacSize;
}

// HMAC-SHA1 (RFC 2104) and PBKDF2 with HMAC-SHA1 as its pseudo-random
// function (RFC 2898). The AES entry format authenticates its data with the
// first one and derives its keys with the second.
#pragma once

#include "sha1.h"

struct HmacSha1Context {
  uint8_t key_block[kSha1BlockSize];  // the key, zero-padded (hashed first when longer)
  Sha1Context inner;                  // running hash of (key XOR ipad) || data
};

void hmac_sha1_init(HmacSha1Context* ctx, const uint8_t* key, size_t key_length);
void hmac_sha1_update(HmacSha1Context* ctx, const uint8_t* data, size_t length);
void hmac_sha1_final(HmacSha1Context* ctx, uint8_t mac[kSha1DigestSize]);

void pbkdf2_hmac_sha1(const uint8_t* password, size_t password_length, const uint8_t* salt,
                      size_t salt_length, uint32_t iterations, uint8_t* out, size_t out_length);

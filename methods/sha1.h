// SHA-1 (FIPS 180). Used by HMAC/PBKDF2 for AES entries, by the random pool
// (which drives the compression function directly) and by the key
// derivation of the strong-encryption reader.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kSha1DigestSize = 20;
constexpr uint32_t kSha1BlockSize = 64;

struct Sha1Context {
  uint32_t state[5];
  uint64_t length;            // bytes hashed so far
  uint8_t block[kSha1BlockSize];  // the first (length % 64) bytes are pending
};

void sha1_init(Sha1Context* ctx);
void sha1_update(Sha1Context* ctx, const uint8_t* data, size_t length);
void sha1_final(Sha1Context* ctx, uint8_t digest[kSha1DigestSize]);
void sha1(const uint8_t* data, size_t length, uint8_t digest[kSha1DigestSize]);

// One application of the compression function: state is updated with the
// 64-byte block (read as big-endian words, as SHA-1 reads its message).
void sha1_compress(uint32_t state[5], const uint8_t block[kSha1BlockSize]);

// The iterations after the first of PBKDF2-HMAC-SHA1 for count output blocks
// at once (each block's chain is independent of the others, which lets the
// SHA instructions work on two at a time). inner and outer are the states
// after the one key block XOR ipad and XOR opad. Each chain holds U1 as
// words on entry and T, the XOR of U1..Uc, on return.
void sha1_pbkdf2_chains(const uint32_t inner[5], const uint32_t outer[5], uint32_t (*chains)[5],
                        size_t count, uint32_t iterations);

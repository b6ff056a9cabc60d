// The AES block cipher (FIPS-197) with 128-, 192- and 256-bit keys. The AES
// entry format uses encryption only (counter mode); the strong-encryption
// reader also decrypts (CBC). The stub's build has the encryption direction
// only.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kAesBlockSize = 16;

struct AesKeySchedule {
  uint32_t round_keys[60];  // (rounds + 1) x 4 words, big-endian columns
  uint32_t rounds;          // 10, 12 or 14
};

// key_bytes must be 16, 24 or 32; other lengths return false and leave the
// schedule unusable.
bool aes_set_encrypt_key(const uint8_t* key, uint32_t key_bytes, AesKeySchedule* ks);
#if !defined(TK_STUB_BUILD)
bool aes_set_decrypt_key(const uint8_t* key, uint32_t key_bytes, AesKeySchedule* ks);
#endif

// in and out may be the same block.
void aes_encrypt_block(const AesKeySchedule* ks, const uint8_t in[kAesBlockSize],
                       uint8_t out[kAesBlockSize]);
#if !defined(TK_STUB_BUILD)
void aes_decrypt_block(const AesKeySchedule* ks, const uint8_t in[kAesBlockSize],
                       uint8_t out[kAesBlockSize]);
#endif

// Counter mode as the AES entry format defines it: the counter is a
// little-endian 64-bit number in bytes 0..7 of the block (bytes 8..15 stay
// as they are). For each of blocks 16-byte blocks of data, the counter is
// stepped and the data XORed with its encryption; the counter is left at
// the last value used.
inline void aes_next_counter(uint8_t counter[kAesBlockSize]) {
  for (int i = 0; i < 8; i++)
    if (++counter[i] != 0)
      break;
}
void aes_ctr_xor(const AesKeySchedule* ks, uint8_t counter[kAesBlockSize], uint8_t* data,
                 size_t blocks);

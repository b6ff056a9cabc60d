// The file-encryption context of the AES entry format (AE-1/AE-2): key
// derivation from password and salt, AES in counter mode, and HMAC-SHA1
// over the encrypted data.
//
// Entry data: salt (4m+4 bytes), 2-byte password verifier, the compressed
// data encrypted, 10-byte authentication code; m = 1, 2, 3 for 128, 192,
// 256-bit keys.
#pragma once

#include <stdint.h>

#include "aes.h"
#include "hmac.h"

constexpr uint32_t kAesMaxPassword = 128;
constexpr uint32_t kAesIterations = 1000;
constexpr uint32_t kAesMacSize = 10;
constexpr uint32_t kAesVerifierSize = 2;
constexpr int32_t kAesErrorPasswordLength = -100;
constexpr int32_t kAesErrorMode = -101;

inline uint32_t aes_mode_salt_length(int32_t mode) { return 4 * uint32_t(mode) + 4; }
inline uint32_t aes_mode_key_length(int32_t mode) { return 8 * uint32_t(mode) + 8; }

struct AesFileContext {
  uint8_t counter[kAesBlockSize];    // little-endian counter in bytes 0..7
  uint8_t keystream[kAesBlockSize];  // AES(counter)
  AesKeySchedule key;
  HmacSha1Context hmac;
  uint32_t position;  // keystream bytes used; 16 forces a new block
  uint32_t password_length;
  uint32_t mode;
};

int32_t aes_file_init(int32_t mode, const uint8_t* password, uint32_t password_length,
                      const uint8_t* salt, uint16_t* verifier, AesFileContext* ctx);
void aes_file_encrypt(uint8_t* data, uint32_t length, AesFileContext* ctx);
void aes_file_decrypt(uint8_t* data, uint32_t length, AesFileContext* ctx);
// Writes the 10-byte code, wipes the context, returns 10.
uint32_t aes_file_end(uint8_t* mac, AesFileContext* ctx);

// This system's own encryption scheme on the Windows CryptoAPI: AES-CBC by
// the enhanced RSA and AES provider under a per-entry file key derived from
// 128 random bytes, which travel in the entry's header encrypted under a key
// derived from the password.
//
// Entry data: IV (16), encrypted random data (erdSize, 144), verification
// data (vSize, 128: 124 random bytes and their CRC-32, encrypted under the
// file key as the start of the data's CBC chain), then the compressed data
// in the same chain, padded (1 to 16 bytes) at the end. The 0x9901 "TK"
// record holds the key length, the actual method, erdSize and vSize.
//
// Handles are kept as integers here so that this header needs no Windows
// header; only cryptoapi*.cpp include those.
#pragma once

#include <stdint.h>

#include "decrypt_setup.h"
#include "zip_error.h"

struct SpanFile;

constexpr uint32_t kCryptoApiIvSize = 16;
constexpr uint32_t kCryptoApiRandomSize = 128;
constexpr uint32_t kCryptoApiMaxPart = 144;  // largest erdSize / vSize read
constexpr uint32_t kCryptoApiChunk = 1024;

// Whether the scheme can be used: unless force, true at once when the
// setting "UseCryptoAPI" is not 1 (the scheme is then not used); otherwise
// whether the CryptoAPI functions are bound and the enhanced RSA and AES
// provider can be acquired.
bool cryptoapi_aes_available(bool force);

class CryptoApiEncryptor {
 public:
  CryptoApiEncryptor(const char* password, uint16_t keyBits);
  ~CryptoApiEncryptor();
  CryptoApiEncryptor(const CryptoApiEncryptor&) = delete;
  CryptoApiEncryptor& operator=(const CryptoApiEncryptor&) = delete;
  // IV, encrypted random data and verification data; kWriteError when a
  // write failed.
  ZipError WriteHeader(SpanFile* out);
  bool EncryptAndWrite(SpanFile* out, uint8_t* data, int64_t length);
  bool Finish(SpanFile* out, uint64_t* bytes_added);
  uint16_t ErdSize() const { return uint16_t(erdSize); }
  uint16_t VSize() const { return uint16_t(vSize); }
  uint32_t HeaderSize() const { return kCryptoApiIvSize + erdSize + vSize; }

 private:
  uintptr_t provider = 0;
  uintptr_t fileKey = 0;
  uint8_t iv[kCryptoApiIvSize];
  uint8_t buffer[kCryptoApiChunk + 16];
  uint32_t fill = 0;  // plaintext bytes waiting in buffer (at most 1024)
  uint8_t* erd = nullptr;
  uint32_t erdSize = 0;
  uint8_t* vdata = nullptr;
  uint32_t vSize = 0;
  uint32_t lastError = 0;
};

extern CryptoApiEncryptor* cryptoapi_encryptor;

class CryptoApiDecryptor {
 public:
  enum Outcome { kOk, kWrongPassword, kNoProvider, kRefused };
  CryptoApiDecryptor(const char* password, uint16_t keyBits, uint16_t erdSize, uint16_t vSize,
                     uint64_t remaining, int32_t retry);
  ~CryptoApiDecryptor();
  CryptoApiDecryptor(const CryptoApiDecryptor&) = delete;
  CryptoApiDecryptor& operator=(const CryptoApiDecryptor&) = delete;
  bool Decrypt(uint8_t* data, uint32_t* length);
  Outcome Result() const { return outcome; }
  uint32_t LastError() const { return lastError; }

 private:
  uintptr_t provider = 0;
  uintptr_t fileKey = 0;
  uint64_t remaining;
  Outcome outcome = kOk;
  uint32_t lastError = 0;
};

extern CryptoApiDecryptor* cryptoapi_decryptor;

// The dispatcher's set-up for an entry with flag 0x1000; kDecryptFailed
// for an entry outside the scheme's limits (header parts over 144 bytes, key
// length other than 128 and 256 bits).
DecryptSetup begin_cryptoapi_decryption(int32_t retry);

// The 3DES form of a strong-encryption header's random data: decrypts
// data in place (*length shrinks by the padding) with a 3DES key derived
// from the password, under iv. Returns 0, 0x8009001E when the CryptoAPI
// functions are missing, 0x8009001B when the provider is, a system error
// for another failure, or kCryptoApiWrongPassword when the decryption
// itself fails.
constexpr uint32_t kCryptoApiWrongPassword = 0xFFFFFFFFu;
uint32_t cryptoapi_decrypt_3des(const char* password, const uint8_t iv[16], uint8_t* data,
                                uint32_t* length);

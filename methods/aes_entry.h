// AES entries (AE-1/AE-2): the encryptor of a new entry and the decryptor of
// an entry being read, built on the file context of aes_file.h.
//
// The engine's decryptor takes the entry's salt, verifier and code through
// the input path with decryption paused (method_host.h) and keeps the
// code's 10 bytes out of the data by lowering entry_bytes_left. The stub's
// build has no entry_bytes_left: its AES set-up lowers its own count of
// bytes left by kAesMacSize after constructing the decryptor and raises it
// again before CheckMac, which reads the code through next_input_byte.
#pragma once

#include <stdint.h>

#include "aes_file.h"
#include "decrypt_setup.h"
#include "zip_error.h"

struct SpanFile;

// 8, 12, 16 for 128, 192, 256-bit keys, else 0.
uint32_t aes_salt_length(uint16_t keyBits);

#if !defined(TK_STUB_BUILD)
class AesEntryEncryptor {
 public:
  AesEntryEncryptor(const char* password, uint16_t keyBits);
  // Salt and verifier; kWriteError when a write failed.
  ZipError WriteHeader(SpanFile* out);
  bool EncryptAndWrite(SpanFile* out, uint8_t* data, int64_t length);
  bool WriteMac(SpanFile* out, uint64_t* bytes_added);
  uint32_t HeaderSize() const { return aes_salt_length(keyBits) + kAesVerifierSize; }

 private:
  uint8_t salt[16];
  uint8_t verifier[2];
  uint8_t mac[20];
  uint16_t keyBits;
  AesFileContext ctx;
};

// The encryptor of the entry being written, or null.
extern AesEntryEncryptor* aes_encryptor;
#endif

class AesEntryDecryptor {
 public:
  // Reads salt and verifier (unless retry, which uses the kept ones) and
  // checks the password; remaining is the entry's compressed bytes (on a
  // retry: its encrypted data bytes).
  AesEntryDecryptor(const char* password, uint16_t keyBits, uint64_t remaining, int32_t retry);
  bool Decrypt(uint8_t* data, int32_t length);
  bool CheckMac();
  bool PasswordOk() const { return passwordOk != 0; }
  uint64_t Remaining() const { return remaining; }

 private:
  AesFileContext ctx;
  uint16_t keyBits;
  uint64_t remaining;  // encrypted data bytes not yet decrypted
  uint8_t passwordOk;
  uint8_t macOk;
  uint8_t macChecked;
};

// The decryptor of the entry being read, or null.
extern AesEntryDecryptor* aes_decryptor;

#if !defined(TK_STUB_BUILD)
// The dispatcher's set-up for an entry with flag 0x100: kDecryptReady (the
// decryptor is in place; the dispatcher decrypts the buffered input) or
// kDecryptRefused.
DecryptSetup begin_aes_decryption(int32_t retry);
#endif

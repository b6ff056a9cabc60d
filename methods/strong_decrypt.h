// Decryption of entries in the published strong-encryption format
// (general-purpose bit 6, a 0x0017 extra block and a decryption header in
// front of the data), for password-based AES only; the random data may be
// in the 3DES form, which goes through the CryptoAPI.
//
// Decryption header: IVSize(2) IVData Size(4) | Format(2)=3 AlgID(2)
// Bitlen(2) Flags(2) ErdSize(2) ErdData RCount(4) [HashAlg(2) HSize(2)
// recipients] VSize(2) VData |; Size covers the part between the bars.
#pragma once

#include <stdint.h>

#include "aes.h"
#include "decrypt_setup.h"

// AES in CBC mode with the padding of the format, in place.
struct AesCbcContext {
  int32_t direction;       // 1 decrypt
  int32_t key_size_index;  // 0, 1, 2: 16, 24, 32-byte keys
  uint8_t chain[kAesBlockSize];  // the IV, then the last ciphertext block
  uint32_t block_size;
  uint32_t iv_length;
  uint8_t partial[kAesBlockSize];  // input bytes of an incomplete block
  uint32_t partial_count;
  AesKeySchedule key;
};

// Results of the aes_cbc functions (kept as the decryptor's library error).
enum AesCbcResult : int32_t {
  kAesCbcOk = 0,
  kAesCbcNoContext = 2,
  kAesCbcNoSecret = 3,
  kAesCbcBadKeySize = 4,   // a key size index outside 0..2
  kAesCbcLongIv = 5,       // an IV over 16 bytes
  kAesCbcNoLength = 6,
  kAesCbcInputLeft = 8,    // finished with an incomplete block unread
  kAesCbcBadPadding = 11,
};

AesCbcResult aes_cbc_init(int32_t key_size_index, const uint8_t* iv, uint32_t iv_length,
                     const uint8_t* secret, uint32_t secret_length, int32_t direction,
                     AesCbcContext* ctx);
// Decrypts the whole blocks of data in place (*length: bytes in, bytes out);
// bytes of an incomplete block wait for the next call. A final call removes
// the padding: kAesCbcBadPadding when it is malformed.
AesCbcResult aes_cbc_update(AesCbcContext* ctx, bool final, uint8_t* data, uint32_t* length);
// Ends the stream and wipes the context: *length = 0 (every update has
// delivered its whole blocks).
AesCbcResult aes_cbc_finish(AesCbcContext* ctx, uint8_t* out, uint32_t* length);
// The key from a secret (SHA-1 expanded through the 0x36/0x5C blocks, the
// documented CryptoAPI derivation), scheduled for the context's direction.
void strong_key_from_secret(AesCbcContext* ctx, const uint8_t* secret, uint32_t length);

class StrongDecryptor {
 public:
  // Reads and parses the decryption header of the entry being read.
  StrongDecryptor(uint32_t crc, uint64_t uncompressed_size, uint64_t remaining);
  ~StrongDecryptor();
  StrongDecryptor(const StrongDecryptor&) = delete;
  StrongDecryptor& operator=(const StrongDecryptor&) = delete;
  bool Failed() const { return failed != 0; }
  bool Verify(const char* password);
  bool Decrypt(uint8_t* data, uint32_t* length);
  uint32_t LibraryError() const { return libraryError; }
  uint32_t CryptoApiError() const { return cryptoApiError; }

 private:
  AesCbcContext ctx;
  uint8_t* erdData = nullptr;
  uint16_t erdSize = 0;
  uint8_t* vData = nullptr;
  uint16_t vSize = 0;
  uint8_t* iv = nullptr;
  uint16_t ivLength = 0;
  uint16_t flags = 0;
  uint16_t algId = 0;
  uint16_t bitLength = 0;
  uint64_t remaining;  // encrypted data bytes not yet decrypted
  uint8_t failed = 0;
  uint32_t libraryError = 0;
  uint32_t cryptoApiError = 0;
};

extern StrongDecryptor* strong_decryptor;

// The dispatcher's set-up for an entry with flag 0x200: kDecryptNoCryptoApi
// and kDecryptNoProvider for the 3DES form without them, kDecryptFailed for
// anything but a wrong password.
DecryptSetup begin_strong_decryption(int32_t retry);

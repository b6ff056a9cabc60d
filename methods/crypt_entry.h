// What every encryption scheme reads about the entry being decrypted: the
// host's facts about it and the run's password. Below the schemes and the
// dispatcher (zipcrypt.h), which the host fills it through.
#pragma once

#include <stdint.h>

// Flags of the entry being read (the engine's EntryInfo flag word).
constexpr uint32_t kEntryFlagEncrypted = 0x1;
constexpr uint32_t kEntryFlagDataDescriptor = 0x2;
constexpr uint32_t kEntryFlagAes = 0x100;
constexpr uint32_t kEntryFlagStrong = 0x200;
constexpr uint32_t kEntryFlagCryptoApi = 0x1000;

// What the host tells the decryptors about the entry being read; filled
// before begin_decryption (and kept while the entry is read). One entry is
// decrypted at a time.
struct CryptEntry {
  uint32_t flags;              // the flag word above
  uint16_t keyBits;            // from the AES or CryptoAPI-scheme record
  uint16_t erdSize, vSize;     // from the CryptoAPI-scheme record
  uint32_t crc32;              // the entry's CRC-32 (strong encryption's IV)
  uint64_t uncompressed_size;  // likewise
  uint16_t local_time;         // the local header's DOS time and CRC-32:
  uint32_t local_crc32;        // the traditional header's check byte
};
extern CryptEntry crypt_entry;

// The run's password (NUL-terminated, owned by the run), or null.
extern char* entry_password;

// The traditional Zip cipher.
//
// Traditional encryption (PKWARE's application note): three 32-bit keys,
// loaded from the password and then updated with every plain byte; the
// keystream byte comes from the third key. Its 12-byte header is 11 random
// bytes and a check byte (the top byte of the entry's CRC-32, or of its DOS
// time when the entry has a data descriptor), all encrypted; a reader can
// tell a wrong password only from the check byte (1 in 256 passes), the
// rest is left to the decoder and the CRC-32.
#include "traditional_crypt.h"

#include "crc32.h"
#include "crypt_entry.h"

namespace {

struct TraditionalKeys {
  uint32_t key[3];
};

TraditionalKeys encrypt_keys, decrypt_keys;

inline uint32_t crc_step(const uint32_t* table, uint32_t crc, uint8_t b) {
  return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

inline void update_keys(TraditionalKeys* k, uint8_t plain,
                        const uint32_t* table = crc32_table()) {
  k->key[0] = crc_step(table, k->key[0], plain);
  k->key[1] = (k->key[1] + (k->key[0] & 0xFF)) * 134775813u + 1;
  k->key[2] = crc_step(table, k->key[2], uint8_t(k->key[1] >> 24));
}

inline uint8_t keystream_byte(const TraditionalKeys* k) {
  uint32_t t = (k->key[2] | 2) & 0xFFFF;
  return uint8_t((t * (t ^ 1)) >> 8);
}

void init_keys(TraditionalKeys* k, const char* password) {
  k->key[0] = 0x12345678u;
  k->key[1] = 0x23456789u;
  k->key[2] = 0x34567890u;
  if (password != nullptr)
    for (const char* p = password; *p != '\0'; p++)
      update_keys(k, uint8_t(*p));
}

// The check byte that the header of the entry being read must carry.
uint8_t expected_check_byte() {
  if (crypt_entry.flags & kEntryFlagDataDescriptor)
    return uint8_t(crypt_entry.local_time >> 8);
  return uint8_t(crypt_entry.local_crc32 >> 24);
}

}  // namespace

bool traditional_header_matches(const uint8_t header[kTraditionalHeaderSize]) {
  traditional_init_decrypt_keys(entry_password);
  uint8_t plain = 0;
  for (uint32_t i = 0; i < kTraditionalHeaderSize; i++) {
    plain = header[i] ^ traditional_decrypt_byte();
    traditional_update_decrypt_keys(plain);
  }
  return plain == expected_check_byte();
}

void traditional_init_encrypt_keys(const char* password) { init_keys(&encrypt_keys, password); }
void traditional_update_encrypt_keys(uint8_t plain) { update_keys(&encrypt_keys, plain); }
uint8_t traditional_encrypt_byte() { return keystream_byte(&encrypt_keys); }
void traditional_init_decrypt_keys(const char* password) { init_keys(&decrypt_keys, password); }
void traditional_update_decrypt_keys(uint8_t plain) { update_keys(&decrypt_keys, plain); }
uint8_t traditional_decrypt_byte() { return keystream_byte(&decrypt_keys); }

void traditional_encrypt_buffer(uint8_t* data, uint64_t length) {
  TraditionalKeys k = encrypt_keys;
  const uint32_t* table = crc32_table();
  for (uint64_t i = 0; i < length; i++) {
    uint8_t plain = data[i];
    data[i] = plain ^ keystream_byte(&k);
    update_keys(&k, plain, table);
  }
  encrypt_keys = k;
}

void traditional_decrypt_buffer(uint8_t* data, uint64_t length) {
  TraditionalKeys k = decrypt_keys;
  const uint32_t* table = crc32_table();
  for (uint64_t i = 0; i < length; i++) {
    data[i] ^= keystream_byte(&k);
    update_keys(&k, data[i], table);
  }
  decrypt_keys = k;
}


// The encryption dispatcher and the traditional Zip cipher.
//
// Traditional encryption (PKWARE's application note): three 32-bit keys,
// loaded from the password and then updated with every plain byte; the
// keystream byte comes from the third key. Its 12-byte header is 11 random
// bytes and a check byte (the top byte of the entry's CRC-32, or of its DOS
// time when the entry has a data descriptor), all encrypted; a reader can
// tell a wrong password only from the check byte (1 in 256 passes), the
// rest is left to the decoder and the CRC-32.
#include "zipcrypt.h"

#include <new>
#include <string.h>

#include "aes_entry.h"
#include "crc32.h"
#include "extra_fields.h"
#include "crypt_host.h"
#include "method_host.h"
#if !defined(TK_STUB_BUILD)
#include "cryptoapi_scheme.h"
#include "random_source.h"
#include "strong_decrypt.h"
#endif

CryptEntry crypt_entry;
char* entry_password;

namespace {

const char kSourceName[] = "zipcrypt";
#define CRYPT_CHECK(cond) \
  do {                    \
    if (!(cond)) report_assert_failure(kSourceName, __LINE__); \
  } while (0)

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

// Decrypts the header with the password and compares its check byte; the
// decryption keys then stand at the start of the entry's data.
bool header_matches(const uint8_t header[kTraditionalHeaderSize]) {
  traditional_init_decrypt_keys(entry_password);
  uint8_t plain = 0;
  for (uint32_t i = 0; i < kTraditionalHeaderSize; i++) {
    plain = header[i] ^ traditional_decrypt_byte();
    traditional_update_decrypt_keys(plain);
  }
  return plain == expected_check_byte();
}

}  // namespace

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

bool check_aes_authentication() {
  return aes_decryptor == nullptr || aes_decryptor->CheckMac();
}

#if defined(TK_STUB_BUILD)

int32_t check_traditional_header(const uint8_t header[kTraditionalHeaderSize]) {
  return header_matches(header) ? 0 : -1;
}

bool decrypt_buffer(uint8_t* buffer, uint32_t* size) {
  CRYPT_CHECK(aes_decryptor != nullptr && (crypt_entry.flags & kEntryFlagAes));
  return aes_decryptor->Decrypt(buffer, int32_t(*size));
}

void release_crypt_contexts() {
  delete aes_decryptor;
  aes_decryptor = nullptr;
}

#else

int32_t encryption_scheme = kSchemeNone;
uint16_t aes_key_bits = 128;

namespace {

// The header of the traditional entry being read, kept for a retry.
uint8_t kept_header[kTraditionalHeaderSize];

inline uint8_t encrypt_byte(uint8_t plain) {
  uint8_t k = traditional_encrypt_byte();
  traditional_update_encrypt_keys(plain);
  return plain ^ k;
}

}  // namespace

bool crypt_password_usable(const char* password) {
  if (password == nullptr || encryption_scheme != kSchemeAes)
    return true;
  return strlen(password) <= kAesMaxPassword;
}

void set_run_encryption(int32_t encryption, const char* password) {
  static const uint16_t kBits[5] = {0, 0, 128, 192, 256};
  if (encryption < 0 || encryption > 4)
    report_assert_failure(kSourceName, __LINE__);
  aes_key_bits = encryption >= 2 ? kBits[encryption] : 128;
  if (encryption == 0) {
    encryption_scheme = kSchemeNone;
    return;
  }
  if (encryption == 1) {
    encryption_scheme = kSchemeTraditional;
    return;
  }
  const bool use_cryptoapi = profile_int("Tarlok", "UseCryptoAPI", 0, "tarlok32.ini") == 1;
  if (use_cryptoapi && encryption == 3)
    raise_zip_error(ZipError::kBadRequest, "192-bit CryptoAPI-based encryption not supported");
  encryption_scheme = use_cryptoapi ? kSchemeCryptoApi : kSchemeAes;
  // Without the provider the encryptor could not start on the first entry.
  if (use_cryptoapi && !cryptoapi_aes_available(true))
    raise_zip_error(ZipError::kBadRequest, nullptr);
  if (!crypt_password_usable(password))
    raise_zip_error(ZipError::kBadRequest, nullptr);
}

uint32_t begin_encryption(const char* password) {
  switch (encryption_scheme) {
    case kSchemeCryptoApi:
      delete cryptoapi_encryptor;
      cryptoapi_encryptor = nullptr;
      // Refused rather than ending the process when the provider is gone.
      if (!cryptoapi_aes_available(true))
        raise_zip_error(ZipError::kBadRequest, nullptr);
      cryptoapi_encryptor = new (std::nothrow) CryptoApiEncryptor(password, aes_key_bits);
      if (cryptoapi_encryptor == nullptr)
        report_out_of_memory();
      return cryptoapi_encryptor->HeaderSize();
    case kSchemeAes:
      delete aes_encryptor;
      aes_encryptor = nullptr;
      if (!crypt_password_usable(password))
        raise_zip_error(ZipError::kBadRequest, nullptr);
      aes_encryptor = new (std::nothrow) AesEntryEncryptor(password, aes_key_bits);
      if (aes_encryptor == nullptr)
        report_out_of_memory();
      return aes_encryptor->HeaderSize();
  }
  report_assert_failure(kSourceName, __LINE__);
}

TkExtraType* make_crypt_extra_field(uint16_t method) {
  TkExtraType* record = nullptr;
  if (encryption_scheme == kSchemeCryptoApi) {
    CRYPT_CHECK(cryptoapi_encryptor != nullptr);
    auto* r = new (std::nothrow) TkExtraCryptoAPI;
    if (r != nullptr) {
      r->SetKeyBits(aes_key_bits);
      r->SetMethod(method);
      r->erdSize = cryptoapi_encryptor->ErdSize();
      r->vSize = cryptoapi_encryptor->VSize();
    }
    record = r;
  } else if (encryption_scheme == kSchemeAes) {
    CRYPT_CHECK(aes_encryptor != nullptr);
    auto* r = new (std::nothrow) TkExtraAesCrypt(method);
    if (r != nullptr)
      r->SetKeyBits(aes_key_bits);
    record = r;
  } else {
    report_assert_failure(kSourceName, __LINE__);
  }
  if (record == nullptr)
    report_out_of_memory();
  return record;
}

uint32_t crypt_header_size() {
  if (encryption_scheme == kSchemeCryptoApi && cryptoapi_encryptor != nullptr)
    return cryptoapi_encryptor->HeaderSize();
  if (encryption_scheme == kSchemeAes && aes_encryptor != nullptr)
    return aes_encryptor->HeaderSize();
  report_assert_failure(kSourceName, __LINE__);
}

void write_crypt_header(const char* password, uint32_t* header_size, uint32_t check,
                        SpanFile* out) {
  switch (encryption_scheme) {
    case kSchemeCryptoApi:
      CRYPT_CHECK(cryptoapi_encryptor != nullptr);
      *header_size = cryptoapi_encryptor->HeaderSize();
      cryptoapi_encryptor->WriteHeader(out);
      return;
    case kSchemeAes:
      CRYPT_CHECK(aes_encryptor != nullptr);
      *header_size = aes_encryptor->HeaderSize();
      aes_encryptor->WriteHeader(out);
      return;
    case kSchemeTraditional: {
      *header_size = kTraditionalHeaderSize;
      uint8_t header[kTraditionalHeaderSize];
      random_bytes(header, kTraditionalHeaderSize - 1);
      header[kTraditionalHeaderSize - 1] = uint8_t(check >> 24);
      // The header is one record: it must not be cut between two parts.
      if (!span_end_record(out, 0))
        return;
      traditional_init_encrypt_keys(password);
      for (uint32_t i = 0; i < kTraditionalHeaderSize; i++)
        if (!span_put_byte(out, encrypt_byte(header[i]), 1))
          return;
      span_end_record(out, 1);
      return;
    }
  }
  report_assert_failure(kSourceName, __LINE__);
}

bool write_encrypted(uint8_t* buffer, uint64_t size, uint64_t count, SpanFile* out) {
  const uint64_t n = size * count;
  if (entry_password != nullptr) {
    switch (encryption_scheme) {
      case kSchemeAes:
        CRYPT_CHECK(aes_encryptor != nullptr && n < 0x80000000u);
        return aes_encryptor->EncryptAndWrite(out, buffer, int64_t(n));
      case kSchemeCryptoApi:
        CRYPT_CHECK(cryptoapi_encryptor != nullptr && n < 0x80000000u);
        return cryptoapi_encryptor->EncryptAndWrite(out, buffer, int64_t(n));
      case kSchemeTraditional:
        traditional_encrypt_buffer(buffer, n);
        break;
      case kSchemeNone:
        // A password given to a run that does not encrypt changes nothing.
        break;
      default:
        report_assert_failure(kSourceName, __LINE__);
    }
  }
  return span_write(out, buffer, n, 0) != 0;
}

bool finish_encrypted_entry(SpanFile* out, uint64_t* bytes_added) {
  if (encryption_scheme == kSchemeCryptoApi) {
    CRYPT_CHECK(cryptoapi_encryptor != nullptr);
    return cryptoapi_encryptor->Finish(out, bytes_added);
  }
  if (encryption_scheme == kSchemeAes) {
    CRYPT_CHECK(aes_encryptor != nullptr);
    return aes_encryptor->WriteMac(out, bytes_added);
  }
  report_assert_failure(kSourceName, __LINE__);
}

bool check_traditional_header(const uint8_t header[kTraditionalHeaderSize]) {
  if (!header_matches(header))
    return false;
  // Bytes of the entry already in the input buffer were read in clear.
  int64_t n = input_count < entry_bytes_left ? input_count : entry_bytes_left;
  if (n > 0)
    traditional_decrypt_buffer(const_cast<uint8_t*>(input_pointer), uint64_t(n));
  return true;
}

bool decrypt_buffered_input() {
  if (reposition_archive_input() == -1)
    return false;
  int64_t n = input_count < entry_bytes_left ? input_count : entry_bytes_left;
  if (n > 0) {
    uint32_t size = uint32_t(n);
    // The host's input buffer is writable; decryption happens in place.
    decrypt_buffer(const_cast<uint8_t*>(input_pointer), &size);
    if (input_count > entry_bytes_left)
      entry_bytes_left = size;
    else if (input_count == entry_bytes_left)
      input_count = int32_t(size);
  }
  return true;
}

DecryptSetup begin_decryption(int32_t retry) {
  if (crypt_entry.flags & kEntryFlagCryptoApi)
    return begin_cryptoapi_decryption(retry);
  if (crypt_entry.flags & kEntryFlagAes)
    return begin_aes_decryption(retry);
  if (crypt_entry.flags & kEntryFlagStrong)
    return begin_strong_decryption(retry);
  if (!retry) {
    // The header's bytes are not archive bytes read for the progress count.
    uint8_t counting = input_counting;
    input_counting = 0;
    pause_input_decryption();
    defer_input_beyond_entry();
    for (uint32_t i = 0; i < kTraditionalHeaderSize; i++)
      kept_header[i] = uint8_t(take_input_byte());
    resume_deferred_input();
    resume_input_decryption();
    input_counting = counting;
  }
  if (entry_password == nullptr)
    return kDecryptRefused;
  return check_traditional_header(kept_header) ? kDecryptReady : kDecryptRefused;
}

bool decrypt_buffer(uint8_t* buffer, uint32_t* size) {
  const uint32_t before = *size;
  bool ok;
  if (crypt_entry.flags & kEntryFlagCryptoApi) {
    CRYPT_CHECK(cryptoapi_decryptor != nullptr);
    ok = cryptoapi_decryptor->Decrypt(buffer, size);
  } else if (crypt_entry.flags & kEntryFlagStrong) {
    CRYPT_CHECK(strong_decryptor != nullptr);
    ok = strong_decryptor->Decrypt(buffer, size);
  } else if (crypt_entry.flags & kEntryFlagAes) {
    CRYPT_CHECK(aes_decryptor != nullptr);
    ok = aes_decryptor->Decrypt(buffer, int32_t(*size));
  } else {
    report_assert_failure(kSourceName, __LINE__);
  }
  CRYPT_CHECK(*size <= before);
  return ok;
}

void release_crypt_contexts() {
  delete cryptoapi_encryptor;
  cryptoapi_encryptor = nullptr;
  delete aes_encryptor;
  aes_encryptor = nullptr;
  delete cryptoapi_decryptor;
  cryptoapi_decryptor = nullptr;
  delete aes_decryptor;
  aes_decryptor = nullptr;
  delete strong_decryptor;
  strong_decryptor = nullptr;
}

#endif

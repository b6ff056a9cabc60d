// The encryption dispatcher: the compressors' and decoders' one road to
// the entry's scheme (see zipcrypt.h).
#include "zipcrypt.h"

#include <new>
#include <string.h>

#include "aes_entry.h"
#include "extra_fields.h"
#include "crypt_host.h"
#include "method_host.h"
#if !defined(TK_STUB_BUILD)
#include "cryptoapi_scheme.h"
#include "random_source.h"
#include "strong_decrypt.h"
#endif

namespace {

const char kSourceName[] = "zipcrypt";
#define CRYPT_CHECK(cond) \
  do {                    \
    if (!(cond)) report_assert_failure(kSourceName, __LINE__); \
  } while (0)

}  // namespace

bool check_aes_authentication() {
  return aes_decryptor == nullptr || aes_decryptor->CheckMac();
}

#if defined(TK_STUB_BUILD)

int32_t check_traditional_header(const uint8_t header[kTraditionalHeaderSize]) {
  return traditional_header_matches(header) ? 0 : -1;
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
  if (!traditional_header_matches(header)) return false;
  // Bytes of the entry already in the input buffer were read in clear.
  int64_t n = input_count < entry_bytes_left ? input_count : entry_bytes_left;
  if (n > 0)
    traditional_decrypt_buffer(const_cast<uint8_t*>(input_pointer), uint64_t(n));
  return true;
}

namespace {

// The end of the AES, CryptoAPI and strong schemes' set-up, after their
// header was read in clear: repositions the archive input and decrypts in
// place the entry's bytes already in the input buffer, shortening the
// counts when the scheme drops padding there. false when the input could
// not be repositioned.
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

// A block-cipher scheme's set-up, finished by decrypting the buffered input;
// `lost` is what a failed repositioning counts as.
DecryptSetup with_buffered_input(DecryptSetup setup, DecryptSetup lost) {
  if (setup != kDecryptReady) return setup;
  return decrypt_buffered_input() ? kDecryptReady : lost;
}

}  // namespace

DecryptSetup begin_decryption(int32_t retry) {
  if (crypt_entry.flags & kEntryFlagCryptoApi)
    return with_buffered_input(begin_cryptoapi_decryption(retry), kDecryptInputLost);
  if (crypt_entry.flags & kEntryFlagAes)
    return with_buffered_input(begin_aes_decryption(retry), kDecryptInputLost);
  // The strong scheme's set-up has no answer of its own for lost input.
  if (crypt_entry.flags & kEntryFlagStrong)
    return with_buffered_input(begin_strong_decryption(retry), kDecryptFailed);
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

// AES entry encryptor and decryptor.
#include "aes_entry.h"

#include <new>
#include <string.h>

#include "byte_order.h"
#include "crypt_entry.h"
#include "crypt_host.h"
#include "method_host.h"
#include "random_source.h"

// Writes and reads the clear parts of an AES entry around its encrypted data: salt, two-byte
// password verifier, then the data, then a 10-byte authentication code. An encryptor is used in
// that order: construct, WriteHeader, EncryptAndWrite per buffer, WriteMac. The decryptor takes
// salt and verifier in its constructor, decrypts buffers in place while counting down the
// remaining bytes, and checks the code once that count is zero. Both directions keep their running
// state in one AesFileContext, so data must pass through in file order.
AesEntryDecryptor* aes_decryptor;

namespace {

const char kSourceName[] = "aes_entry";

// 128, 192 and 256 give modes 1, 2 and 3; other sizes must be rejected by valid_key_bits first.
int32_t mode_of(uint16_t keyBits) { return keyBits / 64 - 1; }

bool valid_key_bits(uint16_t keyBits) {
  return keyBits == 128 || keyBits == 192 || keyBits == 256;
}

// The salt and verifier of the entry being read, kept for a retry.
uint8_t kept_salt[16];
uint8_t kept_verifier[2];

// Reads n bytes of the entry in clear through the decoders' input path.
void read_clear(uint8_t* out, uint32_t n) {
  pause_input_decryption();
  for (uint32_t i = 0; i < n; i++)
    out[i] = uint8_t(take_input_byte());
  resume_input_decryption();
}

}  // namespace

uint32_t aes_salt_length(uint16_t keyBits) {
  return valid_key_bits(keyBits) ? aes_mode_salt_length(mode_of(keyBits)) : 0;
}

#if !defined(TK_STUB_BUILD)

AesEntryEncryptor* aes_encryptor;

AesEntryEncryptor::AesEntryEncryptor(const char* password, uint16_t bits) : keyBits(bits) {
  if (password == nullptr || !valid_key_bits(bits))
    report_assert_failure(kSourceName, __LINE__);
  const int32_t mode = mode_of(bits);
  memset(salt, 0, sizeof salt);
  // Only the mode's salt length is filled; for shorter keys the rest of the array stays zero.
  random_pool_bytes(salt, aes_mode_salt_length(mode), salt_pool());
  uint16_t v;
  if (aes_file_init(mode, reinterpret_cast<const uint8_t*>(password), uint32_t(strlen(password)),
                    salt, &v, &ctx) != 0)
    report_assert_failure(kSourceName, __LINE__);
  write_u16_le(verifier, v);
}

ZipError AesEntryEncryptor::WriteHeader(SpanFile* out) {
  if (!span_write(out, salt, aes_salt_length(keyBits), 0) ||
      !span_write(out, verifier, kAesVerifierSize, 0) || !span_end_record(out, 0))
    return ZipError::kWriteError;
  return ZipError::kOk;
}

bool AesEntryEncryptor::EncryptAndWrite(SpanFile* out, uint8_t* data, int64_t length) {
  if (length < 0 || length > INT32_MAX)
    report_assert_failure(kSourceName, __LINE__);
  // Encrypts in place, so the caller's buffer holds ciphertext afterwards.
  aes_file_encrypt(data, uint32_t(length), &ctx);
  return span_write(out, data, uint64_t(length), 0) != 0;
}

bool AesEntryEncryptor::WriteMac(SpanFile* out, uint64_t* bytes_added) {
  if (aes_file_end(mac, &ctx) != kAesMacSize)
    report_assert_failure(kSourceName, __LINE__);
  *bytes_added = kAesMacSize;
  bool ok = span_write(out, mac, kAesMacSize, 0) != 0;
  // The record is ended even when the write failed, because span_end_record stands left of the &&.
  return span_end_record(out, 0) != 0 && ok;
}

#endif

AesEntryDecryptor::AesEntryDecryptor(const char* password, uint16_t bits, uint64_t left,
                                     int32_t retry)
    : keyBits(bits), remaining(left), passwordOk(1), macOk(0), macChecked(0) {
  if (!valid_key_bits(bits))
    report_assert_failure(kSourceName, __LINE__);
  memset(&ctx, 0, sizeof ctx);
  const int32_t mode = mode_of(bits);
  const uint32_t salt_length = aes_mode_salt_length(mode);
  if (!retry) {
#if !defined(TK_STUB_BUILD)
    // The decoder must stop before the authentication code.
    entry_bytes_left -= kAesMacSize;
    // The count must already be lowered here, so that the code's bytes fall beyond the entry's
    // data.
    defer_input_beyond_entry();
#endif
    memset(kept_salt, 0, sizeof kept_salt);
    read_clear(kept_salt, salt_length);
    read_clear(kept_verifier, kAesVerifierSize);
#if !defined(TK_STUB_BUILD)
    resume_deferred_input();
#endif
  }
  // The verifier has only 16 bits, so about one wrong password in 65,536 passes here; CheckMac is
  // the stronger test.
  uint16_t v = 0;
  if (password == nullptr ||
      aes_file_init(mode, reinterpret_cast<const uint8_t*>(password), uint32_t(strlen(password)),
                    kept_salt, &v, &ctx) != 0)
    passwordOk = 0;  // a password over 128 bytes cannot open any AES entry
  else
    passwordOk = v == read_u16_le(kept_verifier);
  // Takes off salt, 2 verifier bytes and 10 code bytes: with a 256-bit key, 100 compressed bytes
  // leave 100 - 28 = 72. A retry passes a count already reduced.
  if (!retry)
    remaining = remaining >= salt_length + 12 ? remaining - (salt_length + 12) : 0;
}

bool AesEntryDecryptor::Decrypt(uint8_t* data, int32_t length) {
  if (data == nullptr)
    report_assert_failure(kSourceName, __LINE__);
  uint64_t n = length < 0 ? 0 : uint64_t(length);
  // Bytes past the encrypted data stay untouched: with 20 remaining and a length of 32, only 20
  // are decrypted.
  if (n > remaining) {
    if (remaining > INT32_MAX)
      report_assert_failure(kSourceName, __LINE__);
    n = remaining;
  }
  aes_file_decrypt(data, uint32_t(n), &ctx);
  remaining -= n;
  return true;
}

bool AesEntryDecryptor::CheckMac() {
  // The code is read from the input and the context finished only once, so repeated calls return
  // the stored result.
  if (macChecked)
    return macOk != 0;
  // An early call fails without setting macChecked, so a later one can still succeed.
  if (remaining != 0)
    return false;
  uint8_t stored[kAesMacSize];
#if !defined(TK_STUB_BUILD)
  entry_bytes_left = 0;
  resume_deferred_input();
  entry_bytes_left = kAesMacSize;
  defer_input_beyond_entry();
#endif
  read_clear(stored, kAesMacSize);
  uint8_t computed[kAesMacSize];
  if (aes_file_end(computed, &ctx) != kAesMacSize)
    report_assert_failure(kSourceName, __LINE__);
  macOk = memcmp(stored, computed, kAesMacSize) == 0;
  macChecked = 1;
  return macOk != 0;
}

#if !defined(TK_STUB_BUILD)

DecryptSetup begin_aes_decryption(int32_t retry) {
  delete aes_decryptor;
  aes_decryptor = nullptr;
  AesEntryDecryptor* d = new (std::nothrow)
      AesEntryDecryptor(entry_password, crypt_entry.keyBits,
                        uint64_t(entry_bytes_left > 0 ? entry_bytes_left : 0), retry);
  if (d == nullptr)
    report_out_of_memory();
  if (!d->PasswordOk()) {
    // The kept salt and verifier outlive the refused object, so a retry with another password
    // needs no second read.
    delete d;
    return kDecryptRefused;
  }
  aes_decryptor = d;
  return kDecryptReady;
}

#endif

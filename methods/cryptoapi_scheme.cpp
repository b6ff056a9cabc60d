// The CryptoAPI scheme's encryptor, decryptor and set-up.
//
// The provider pads and chains: the file key's CBC state runs from the
// verification data through the whole entry, so data is handed to it in
// 1024-byte non-final chunks and the last up to 1024 bytes are held back
// for the final, padded call.
#include "cryptoapi_scheme.h"

#include <new>
#include <string.h>

#include "crc32.h"
#include "crypt_entry.h"
#include "crypt_host.h"
#include "cryptoapi.h"
#include "extra_fields.h"
#include "method_host.h"
#include "random_source.h"

// Encrypts and decrypts entry data through a CryptoAPI provider, and separately decrypts a small
// 3DES block in place. The encryptor's constructor makes the keys and header parts; WriteHeader
// must come first on the output, then EncryptAndWrite as often as needed, then Finish once, since
// the file key's CBC state advances with each call. On the reading side begin_cryptoapi_decryption
// builds a decryptor, whose constructor takes the header from the input and tests the password,
// and publishes it only when that test passes. Header bytes stay in file-level buffers, so another
// password can be tried without reading the input again.
CryptoApiEncryptor* cryptoapi_encryptor;
CryptoApiDecryptor* cryptoapi_decryptor;

namespace {

// The CRYPTOAPI macro picks this name up at each call, so it must be declared before the first use
// and keep its spelling.
const char kSourceName[] = "cryptoapi_scheme";

// The header of the entry being read, kept for a retry.
uint8_t kept_iv[kCryptoApiIvSize];
// Both parts are as large as the limit the decryptor checks erdSize and vSize against before
// filling them. The sizes are not kept: a retry passes them in again.
uint8_t kept_erd[kCryptoApiMaxPart];
uint8_t kept_vdata[kCryptoApiMaxPart];

// CRYPT_VERIFYCONTEXT with no container name asks for a temporary context, so no stored key set is
// needed or created.
bool acquire(HCRYPTPROV* provider) {
  return CRYPTOAPI(CryptAcquireContextA)(provider, nullptr, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES,
                                         CRYPT_VERIFYCONTEXT) != FALSE;
}

// Gives the key the IV after checking its block length; false with the
// system error when the provider refuses.
bool set_iv(HCRYPTKEY key, const uint8_t* iv, uint32_t* error) {
  DWORD block_bits = 0, size = sizeof block_bits;
  if (!CRYPTOAPI(CryptGetKeyParam)(key, KP_BLOCKLEN, reinterpret_cast<BYTE*>(&block_bits), &size,
                                   0)) {
    *error = GetLastError();
    return false;
  }
  // 128 bits is the AES block, and the provider reads as many IV bytes as a block holds, which
  // must match the 16 of kCryptoApiIvSize.
  if (size != 4 || block_bits != 128)
    report_assert_failure(kSourceName, __LINE__);
  if (!CRYPTOAPI(CryptSetKeyParam)(key, KP_IV, iv, 0)) {
    *error = GetLastError();
    return false;
  }
  return true;
}

// The caller owns the copy and must free it with delete[], as the encryptor's destructor does.
uint8_t* copy_of(const uint8_t* data, uint32_t n) {
  uint8_t* p = new (std::nothrow) uint8_t[n];
  if (p == nullptr)
    report_out_of_memory();
  memcpy(p, data, n);
  return p;
}

}  // namespace

// --- encryption -------------------------------------------------------------

CryptoApiEncryptor::CryptoApiEncryptor(const char* password, uint16_t keyBits) {
  if (password == nullptr || (keyBits != 128 && keyBits != 256))
    report_assert_failure(kSourceName, __LINE__);
  HCRYPTPROV prov = 0;
  if (!acquire(&prov))
    report_api_failure(kSourceName, __LINE__);
  provider = prov;
  random_bytes(iv, kCryptoApiIvSize);

  uint32_t error = 0;
  // The key covers the password's bytes without the terminating zero; the decryptor measures it
  // with strlen too, and both must agree.
  HCRYPTKEY password_key =
      derive_cryptoapi_key(prov, reinterpret_cast<const uint8_t*>(password),
                           uint32_t(strlen(password)), keyBits, &error);
  if (password_key == 0 || !set_iv(password_key, iv, &error))
    report_api_failure(kSourceName, __LINE__);

  uint8_t random_data[1168];
  random_bytes(random_data, kCryptoApiRandomSize);
  // The file key has to be derived here, while random_data is still plaintext: the CryptEncrypt
  // below overwrites it in place.
  HCRYPTKEY file_key = derive_cryptoapi_key(prov, random_data, kCryptoApiRandomSize, keyBits, &error);
  if (file_key == 0)
    report_api_failure(kSourceName, __LINE__);
  fileKey = file_key;

  DWORD length = kCryptoApiRandomSize;
  // A final call pads even a whole number of blocks, so 128 bytes become 144. The array needs that
  // spare room, and erdSize is taken from the returned length.
  if (!CRYPTOAPI(CryptEncrypt)(password_key, 0, TRUE, 0, random_data, &length, sizeof random_data))
    report_api_failure(kSourceName, __LINE__);
  erd = copy_of(random_data, length);
  erdSize = length;
  if (!CRYPTOAPI(CryptDestroyKey)(password_key))
    report_api_failure(kSourceName, __LINE__);

  // The file key starts from the same IV as the password key, so the header needs to carry only
  // one.
  if (!set_iv(file_key, iv, &error))
    report_api_failure(kSourceName, __LINE__);
  uint8_t verification[kCryptoApiRandomSize];
  random_bytes(verification, kCryptoApiRandomSize - 4);
  write_u32_le(verification + kCryptoApiRandomSize - 4,
               update_crc32(0, verification, kCryptoApiRandomSize - 4));
  length = kCryptoApiRandomSize;
  // Non-final, so 128 bytes stay 128 and the key keeps its chaining state for the entry data. A
  // final call here would pad the block and end the chain.
  if (!CRYPTOAPI(CryptEncrypt)(file_key, 0, FALSE, 0, verification, &length, sizeof verification))
    report_api_failure(kSourceName, __LINE__);
  vdata = copy_of(verification, length);
  vSize = length;
  memset(random_data, 0, sizeof random_data);
}

CryptoApiEncryptor::~CryptoApiEncryptor() {
  // The key goes before the provider context it belongs to.
  if (fileKey != 0)
    CRYPTOAPI(CryptDestroyKey)(fileKey);
  if (provider != 0)
    CRYPTOAPI(CryptReleaseContext)(provider, 0);
  delete[] erd;
  delete[] vdata;
}

ZipError CryptoApiEncryptor::WriteHeader(SpanFile* out) {
  // The reader takes the parts in exactly this order. The first failed write skips the rest.
  if (!span_write(out, iv, kCryptoApiIvSize, 0) || !span_write(out, erd, erdSize, 0) ||
      !span_write(out, vdata, vSize, 0) || !span_end_record(out, 0))
    return ZipError::kWriteError;
  return ZipError::kOk;
}

bool CryptoApiEncryptor::EncryptAndWrite(SpanFile* out, uint8_t* data, int64_t length) {
  if (length < 0 || length > INT32_MAX)
    report_assert_failure(kSourceName, __LINE__);
  uint32_t left = uint32_t(length);
  // The comparison is strict so that a full buffer stays back for Finish. With fill 1000 and 100
  // new bytes, 24 complete a chunk that is written and 76 wait; with only 24 new bytes all 1024
  // wait.
  while (fill + left > kCryptoApiChunk) {
    uint32_t take = kCryptoApiChunk - fill;
    memcpy(buffer + fill, data, take);
    data += take;
    left -= take;
    DWORD n = kCryptoApiChunk;
    if (!CRYPTOAPI(CryptEncrypt)(fileKey, 0, FALSE, 0, buffer, &n, sizeof buffer))
      report_api_failure(kSourceName, __LINE__);
    // 1024 is a multiple of the 16-byte block, so a non-final call must return the length
    // unchanged.
    if (n != kCryptoApiChunk)
      report_assert_failure(kSourceName, __LINE__);
    fill = 0;
    // The chunk has already moved the CBC state on, so after a failed write the call cannot be
    // repeated with the same data.
    if (!span_write(out, buffer, kCryptoApiChunk, 0))
      return false;
  }
  memcpy(buffer + fill, data, left);
  fill += left;
  return true;
}

bool CryptoApiEncryptor::Finish(SpanFile* out, uint64_t* bytes_added) {
  // Padding fills the last block or adds a whole one: 10 waiting bytes become 16 (6 added), 1024
  // become 1040 (16 added), and none become 16. The 16 spare bytes in buffer are for this.
  DWORD n = fill;
  if (!CRYPTOAPI(CryptEncrypt)(fileKey, 0, TRUE, 0, buffer, &n, sizeof buffer))
    report_api_failure(kSourceName, __LINE__);
  *bytes_added = n - fill;
  fill = 0;
  bool ok = n == 0 || span_write(out, buffer, n, 0);
  // span_end_record stands first so that it runs even when the write failed.
  return span_end_record(out, 0) && ok;
}

// --- decryption -------------------------------------------------------------

CryptoApiDecryptor::CryptoApiDecryptor(const char* password, uint16_t keyBits, uint16_t erdSize,
                                       uint16_t vSize, uint64_t left, int32_t retry)
    : remaining(left) {
  // Limits are checked before anything is read: the kept header holds at
  // most 144 bytes of each part.
  if (erdSize > kCryptoApiMaxPart || vSize > kCryptoApiMaxPart ||
      (keyBits != 128 && keyBits != 256)) {
    outcome = kRefused;
    return;
  }
  if (!retry) {
    // The header is taken with input decryption paused. Each pause or defer call has its resume,
    // made in reverse order.
    pause_input_decryption();
    defer_input_beyond_entry();
    for (uint32_t i = 0; i < kCryptoApiIvSize; i++)
      kept_iv[i] = uint8_t(take_input_byte());
    for (uint32_t i = 0; i < erdSize; i++)
      kept_erd[i] = uint8_t(take_input_byte());
    for (uint32_t i = 0; i < vSize; i++)
      kept_vdata[i] = uint8_t(take_input_byte());
    resume_deferred_input();
    resume_input_decryption();
    // From here remaining counts only the padded data: 1000 bytes with parts of 144 and 128 leave
    // 712. A count smaller than the header becomes 0 instead of wrapping. A retry uses the count
    // as passed.
    remaining = remaining >= kCryptoApiIvSize + erdSize + vSize
                    ? remaining - (kCryptoApiIvSize + erdSize + vSize)
                    : 0;
  }
  HCRYPTPROV prov = 0;
  if (!acquire(&prov)) {
    lastError = GetLastError();
    outcome = kNoProvider;
    return;
  }
  provider = prov;
  // Set ahead of the checks, so each early return below reports a wrong password; only the CRC
  // match at the end changes it to kOk.
  outcome = kWrongPassword;
  if (password == nullptr)
    return;

  uint32_t error = 0;
  HCRYPTKEY password_key = derive_cryptoapi_key(
      prov, reinterpret_cast<const uint8_t*>(password), uint32_t(strlen(password)), keyBits, &error);
  if (password_key == 0) {
    lastError = error;
    return;
  }
  uint8_t random_data[kCryptoApiMaxPart];
  // CryptDecrypt works in place, so a copy is decrypted and the kept header stays intact for the
  // next password.
  memcpy(random_data, kept_erd, erdSize);
  DWORD length = erdSize;
  bool ok = set_iv(password_key, kept_iv, &error);
  if (ok && !CRYPTOAPI(CryptDecrypt)(password_key, 0, TRUE, 0, random_data, &length)) {
    error = GetLastError();
    ok = false;
  }
  // The key is destroyed on success and failure alike; the error was saved above because this call
  // may change the system's last error.
  if (!CRYPTOAPI(CryptDestroyKey)(password_key))
    report_api_failure(kSourceName, __LINE__);
  if (!ok) {
    lastError = error;
    return;
  }
  if (length > erdSize)
    report_assert_failure(kSourceName, __LINE__);

  // Uses the length left after the padding is removed, 128 for a header made by the encryptor
  // above, so both sides hash the same bytes.
  HCRYPTKEY file_key = derive_cryptoapi_key(prov, random_data, length, keyBits, &error);
  memset(random_data, 0, sizeof random_data);
  if (file_key == 0) {
    lastError = error;
    return;
  }
  fileKey = file_key;
  if (!set_iv(file_key, kept_iv, &error)) {
    lastError = error;
    return;
  }
  uint8_t verification[kCryptoApiMaxPart];
  memcpy(verification, kept_vdata, vSize);
  length = vSize;
  // Non-final, as in the encryptor, which leaves the chain ready for the first data block.
  if (!CRYPTOAPI(CryptDecrypt)(file_key, 0, FALSE, 0, verification, &length)) {
    lastError = GetLastError();
    return;
  }
  if (length > vSize)
    report_assert_failure(kSourceName, __LINE__);
  // The length test comes first because length - 4 would wrap below 4. A wrong password that
  // happens to leave valid padding is caught by this CRC.
  if (length < 4 ||
      read_u32_le(verification + length - 4) != update_crc32(0, verification, length - 4))
    return;
  outcome = kOk;
}

CryptoApiDecryptor::~CryptoApiDecryptor() {
  if (fileKey != 0)
    CRYPTOAPI(CryptDestroyKey)(fileKey);
  if (provider != 0)
    CRYPTOAPI(CryptReleaseContext)(provider, 0);
}

bool CryptoApiDecryptor::Decrypt(uint8_t* data, uint32_t* length) {
  // CBC data comes in whole 16-byte blocks, so callers must pass multiples of 16.
  if (*length % 16 != 0)
    return false;
  uint32_t total = 0;
  for (uint32_t pos = 0; pos < *length;) {
    uint32_t chunk = *length - pos < kCryptoApiChunk ? *length - pos : kCryptoApiChunk;
    // The chunk that reaches the end of the entry is final and loses its padding. With 1040 bytes
    // remaining and passed, 1024 go through non-final, then the last 16 are final and shrink to 0
    // to 15.
    bool final = chunk >= remaining;
    remaining = final ? 0 : remaining - chunk;
    DWORD n = chunk;
    if (!CRYPTOAPI(CryptDecrypt)(fileKey, 0, final, 0, data + pos, &n)) {
      lastError = GetLastError();
      return false;
    }
    if (n > chunk)
      report_assert_failure(kSourceName, __LINE__);
    total += n;
    if (final)
      break;
    // Only a final chunk may shrink; otherwise a gap would open in the plaintext, which is
    // decrypted in place.
    if (n != chunk)
      return false;
    pos += chunk;
  }
  *length = total;
  return true;
}

DecryptSetup begin_cryptoapi_decryption(int32_t retry) {
  if (cryptoapi_functions().Empty())
    return kDecryptNoCryptoApi;
  // The previous entry's decryptor goes first, and the pointer stays null unless the new set-up
  // succeeds.
  delete cryptoapi_decryptor;
  cryptoapi_decryptor = nullptr;
  CryptoApiDecryptor* d = new (std::nothrow) CryptoApiDecryptor(
      entry_password, crypt_entry.keyBits, crypt_entry.erdSize, crypt_entry.vSize,
      uint64_t(entry_bytes_left > 0 ? entry_bytes_left : 0), retry);
  if (d == nullptr)
    report_out_of_memory();
  switch (d->Result()) {
    case CryptoApiDecryptor::kOk:
      break;
    case CryptoApiDecryptor::kWrongPassword:
      delete d;
      return kDecryptRefused;
    case CryptoApiDecryptor::kNoProvider:
      delete d;
      return kDecryptNoProvider;
    case CryptoApiDecryptor::kRefused:
      delete d;
      return kDecryptFailed;
  }
  cryptoapi_decryptor = d;
  return kDecryptReady;
}

// --- the 3DES form of strong encryption -------------------------------------

uint32_t cryptoapi_decrypt_3des(const char* password, const uint8_t iv[16], uint8_t* data,
                                uint32_t* length) {
  if (cryptoapi_functions().Empty())
    return 0x8009001Eu;
  HCRYPTPROV prov = 0;
  if (!CRYPTOAPI(CryptAcquireContextA)(&prov, nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL,
                                       CRYPT_VERIFYCONTEXT))
    return 0x8009001Bu;
  uint32_t result = 0;
  HCRYPTHASH hash = 0;
  HCRYPTKEY key = 0;
  if (!CRYPTOAPI(CryptCreateHash)(prov, CALG_SHA1, 0, 0, &hash)) {
    result = GetLastError();
  } else {
    if (!CRYPTOAPI(CryptHashData)(hash, reinterpret_cast<const BYTE*>(password),
                                  DWORD(strlen(password)), 0))
      report_api_failure(kSourceName, __LINE__);
    // The upper 16 bits of the flags carry the key length, here 192 bits. The error is read at
    // once, before CryptDestroyHash can change it.
    if (!CRYPTOAPI(CryptDeriveKey)(prov, CALG_3DES, hash, (192u << 16) | CRYPT_EXPORTABLE, &key))
      result = GetLastError();
    if (!CRYPTOAPI(CryptDestroyHash)(hash))
      report_api_failure(kSourceName, __LINE__);
  }
  // A zero result means the key exists, so the block below is also the one place that destroys it.
  if (result == 0) {
    DWORD block_bits = 0, size = sizeof block_bits;
    if (!CRYPTOAPI(CryptGetKeyParam)(key, KP_BLOCKLEN, reinterpret_cast<BYTE*>(&block_bits),
                                     &size, 0)) {
      result = GetLastError();
    } else {
      if (size != 4)
        report_assert_failure(kSourceName, __LINE__);
      // 3DES has 8-byte blocks, so the provider uses only the first 8 of the 16 IV bytes.
      if (!CRYPTOAPI(CryptSetKeyParam)(key, KP_IV, iv, 0))
        result = GetLastError();
    }
    if (result == 0) {
      DWORD n = *length;
      // The final call checks and strips the padding, which a wrong key usually spoils; the
      // caller's length changes only on success.
      if (CRYPTOAPI(CryptDecrypt)(key, 0, TRUE, 0, data, &n)) {
        if (n > *length)
          report_assert_failure(kSourceName, __LINE__);
        *length = n;
      } else {
        result = kCryptoApiWrongPassword;
      }
    }
    if (!CRYPTOAPI(CryptDestroyKey)(key))
      report_api_failure(kSourceName, __LINE__);
  }
  if (!CRYPTOAPI(CryptReleaseContext)(prov, 0))
    report_api_failure(kSourceName, __LINE__);
  return result;
}

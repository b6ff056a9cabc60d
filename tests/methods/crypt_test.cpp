// The dispatcher, the traditional cipher, the random pool and the AES entry
// decryptor in the engine's build, with the engine's side in memory
// (crypt_host.h). Round trips against the oracles are in
// crypt_oracle_test.py.
#include "aes_entry.h"
#include "crypt_host.h"
#include "cryptoapi.h"
#include "cryptoapi_scheme.h"
#include "extra_fields.h"
#include "method_host.h"
#include "random_pool.h"
#include "random_source.h"
#include "strong_decrypt.h"
#include "zipcrypt.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t counter_byte;
void counting_source(uint8_t* buffer, uint32_t size) {
  for (uint32_t i = 0; i < size; i++)
    buffer[i] = counter_byte++;
}

uint32_t zero_entropy(uint8_t* buffer, uint32_t size) {
  // Delivers at most 7 bytes a call: the pool must ask until it is full.
  uint32_t n = size < 7 ? size : 7;
  memset(buffer, 0, n);
  return n;
}

class Crypt : public ::testing::Test {
 protected:
  void SetUp() override {
    counter_byte = 0;
    set_random_source(counting_source);
    crypt_host::written().clear();
    crypt_host::kept_records().clear();
    crypt_host::fail_writes_after(-1);
    crypt_host::set_use_cryptoapi(0);
    entry_password = nullptr;
    crypt_entry = CryptEntry{};
  }
  void TearDown() override {
    release_crypt_contexts();
    set_random_source(nullptr);
    entry_password = nullptr;
  }
  char password_[16] = "SECRET";
};

TEST_F(Crypt, TraditionalKeysFollowThePublishedCipher) {
  // An empty password leaves the keys at their start values; the keystream
  // byte then comes from 0x34567890.
  traditional_init_encrypt_keys("");
  uint32_t t = (0x34567890u | 2) & 0xFFFF;
  EXPECT_EQ(uint8_t((t * (t ^ 1)) >> 8), traditional_encrypt_byte());
  // Encrypting and decrypting with the two key sets are inverse.
  traditional_init_encrypt_keys("pw");
  traditional_init_decrypt_keys("pw");
  for (int i = 0; i < 1000; i++) {
    uint8_t plain = uint8_t(i * 37);
    uint8_t c = plain ^ traditional_encrypt_byte();
    traditional_update_encrypt_keys(plain);
    uint8_t p = c ^ traditional_decrypt_byte();
    traditional_update_decrypt_keys(p);
    ASSERT_EQ(plain, p);
  }
}

TEST_F(Crypt, TraditionalHeaderIsOneKeptRecordWithTheCheckByte) {
  encryption_scheme = kSchemeTraditional;
  uint32_t size = 0;
  write_crypt_header(password_, &size, 0xAB123456u, nullptr);
  EXPECT_EQ(12u, size);
  ASSERT_EQ(12u, crypt_host::written().size());
  ASSERT_EQ(1u, crypt_host::kept_records().size());
  EXPECT_EQ(0u, crypt_host::kept_records()[0].first);
  EXPECT_EQ(12u, crypt_host::kept_records()[0].second);
  // Decrypted: the 11 bytes of the random source, then the check byte.
  traditional_init_decrypt_keys(password_);
  Bytes plain;
  for (uint8_t c : crypt_host::written()) {
    plain.push_back(c ^ traditional_decrypt_byte());
    traditional_update_decrypt_keys(plain.back());
  }
  EXPECT_EQ((Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xAB}), plain);
  // The next header draws new bytes.
  crypt_host::written().clear();
  write_crypt_header(password_, &size, 0, nullptr);
  EXPECT_EQ(22, counter_byte);
  // A failed write stops the header there; the record is not ended.
  crypt_host::written().clear();
  crypt_host::kept_records().clear();
  crypt_host::fail_writes_after(5);
  write_crypt_header(password_, &size, 0, nullptr);
  EXPECT_EQ(5u, crypt_host::written().size());
  EXPECT_TRUE(crypt_host::kept_records().empty());
}

TEST_F(Crypt, AesWriteFailures) {
  encryption_scheme = kSchemeAes;
  aes_key_bits = 128;
  begin_encryption(password_);
  crypt_host::fail_writes_after(4);
  EXPECT_EQ(ZipError::kWriteError, aes_encryptor->WriteHeader(nullptr));
  uint8_t data[100] = {};
  EXPECT_FALSE(aes_encryptor->EncryptAndWrite(nullptr, data, 100));
  uint64_t added = 0;
  EXPECT_FALSE(aes_encryptor->WriteMac(nullptr, &added));
  EXPECT_EQ(10u, added);
  EXPECT_EQ("assert",
            crypt_host::expect_failure([&] { aes_encryptor->EncryptAndWrite(nullptr, data, -1); })
                .kind);
}

TEST_F(Crypt, WriteEncryptedWithoutPasswordWritesPlainBytes) {
  for (int32_t scheme : {kSchemeTraditional, kSchemeNone}) {
    encryption_scheme = scheme;
    crypt_host::written().clear();
    Bytes data = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(write_encrypted(data.data(), 2, 3, nullptr));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), crypt_host::written());
  }
  crypt_host::fail_writes_after(2);
  Bytes data(5);
  EXPECT_FALSE(write_encrypted(data.data(), 1, 5, nullptr));
}

TEST_F(Crypt, AesHeaderSizesAndRecords) {
  encryption_scheme = kSchemeAes;
  struct {
    uint16_t bits;
    uint32_t header;
    uint8_t strength;
  } cases[] = {{128, 10, 1}, {192, 14, 2}, {256, 18, 3}};
  for (auto& c : cases) {
    aes_key_bits = c.bits;
    EXPECT_EQ(c.header, begin_encryption(password_));
    EXPECT_EQ(c.header, crypt_header_size());
    TkExtraType* r = make_crypt_extra_field(12);
    uint8_t raw[kExtraHeaderSize + kAesExtraSize];
    ASSERT_NE(nullptr, r->Write(raw, sizeof raw));
    EXPECT_EQ(c.strength, raw[kExtraHeaderSize + kAesExtraStrength]);
    EXPECT_EQ(12, read_u16_le(raw + kExtraHeaderSize + kAesExtraMethod));
    delete r;
    crypt_host::written().clear();
    uint32_t size = 0;
    write_crypt_header(password_, &size, 0, nullptr);
    EXPECT_EQ(c.header, size);
    EXPECT_EQ(c.header, crypt_host::written().size());
  }
  EXPECT_EQ(0u, aes_salt_length(100));
}

TEST_F(Crypt, FixedRandomSourceGivesTheSameSalts) {
  encryption_scheme = kSchemeAes;
  aes_key_bits = 256;
  begin_encryption(password_);
  uint32_t size;
  write_crypt_header(password_, &size, 0, nullptr);
  Bytes first = crypt_host::written();
  counter_byte = 0;
  set_random_source(counting_source);
  crypt_host::written().clear();
  begin_encryption(password_);
  write_crypt_header(password_, &size, 0, nullptr);
  EXPECT_EQ(first, crypt_host::written());
  // Consecutive salts differ.
  crypt_host::written().clear();
  begin_encryption(password_);
  write_crypt_header(password_, &size, 0, nullptr);
  EXPECT_NE(first, crypt_host::written());
}

TEST_F(Crypt, RandomPoolAsksTheSourceUntilFullAndStirs) {
  RandomPool a, b;
  random_pool_init(zero_entropy, &a);
  random_pool_init(zero_entropy, &b);
  Bytes x(600), y(600);
  random_pool_bytes(x.data(), 1, &a);
  random_pool_bytes(x.data() + 1, 599, &a);
  random_pool_bytes(y.data(), 600, &b);
  EXPECT_EQ(x, y);  // deterministic for a fixed source, whatever the pieces
  // Even from zero entropy the output is stirred, and it never repeats a
  // block of the pool.
  EXPECT_NE(Bytes(20, 0), Bytes(x.begin(), x.begin() + 20));
  EXPECT_NE(Bytes(x.begin(), x.begin() + 260), Bytes(x.begin() + 260, x.begin() + 520));
  random_pool_end(&a);
  EXPECT_EQ(0u, a.position);
}

TEST_F(Crypt, UnservedSchemesAreInternalErrors) {
  encryption_scheme = kSchemeTraditional;
  EXPECT_EQ("assert", crypt_host::expect_failure([&] { begin_encryption(password_); }).kind);
  EXPECT_EQ("assert", crypt_host::expect_failure([&] { make_crypt_extra_field(8); }).kind);
  uint64_t added;
  EXPECT_EQ("assert",
            crypt_host::expect_failure([&] { finish_encrypted_entry(nullptr, &added); }).kind);
  crypt_entry.flags = kEntryFlagEncrypted;
  uint8_t buf[16];
  uint32_t n = 16;
  crypt_host::Failure f = crypt_host::expect_failure([&] { decrypt_buffer(buf, &n); });
  EXPECT_EQ("zipcrypt", f.file);
}

TEST_F(Crypt, CryptoApiSettingDecidesWhetherTheProviderIsAsked) {
  crypt_host::set_use_cryptoapi(0);
  int32_t reads = crypt_host::profile_reads();
  EXPECT_TRUE(cryptoapi_aes_available(false));
  EXPECT_EQ(reads + 1, crypt_host::profile_reads());
  // Forced, the setting is not read and the provider answers (Wine has it).
  EXPECT_TRUE(cryptoapi_aes_available(true));
  EXPECT_EQ(reads + 1, crypt_host::profile_reads());
  crypt_host::set_use_cryptoapi(1);
  EXPECT_TRUE(cryptoapi_aes_available(false));
}

TEST_F(Crypt, RunEncryptionFromTheRequest) {
  struct Case {
    int32_t field, use_cryptoapi, scheme;
    uint16_t bits;
    int32_t error;  // engine error raised, or 0
  } cases[] = {
      {0, 0, kSchemeNone, 128, 0},         {1, 0, kSchemeTraditional, 128, 0},
      {2, 0, kSchemeAes, 128, 0},          {3, 0, kSchemeAes, 192, 0},
      {4, 0, kSchemeAes, 256, 0},          {2, 1, kSchemeCryptoApi, 128, 0},
      {4, 1, kSchemeCryptoApi, 256, 0},    {3, 1, -1, 0, 16},
  };
  for (const Case& c : cases) {
    crypt_host::set_use_cryptoapi(c.use_cryptoapi);
    encryption_scheme = -1;
    crypt_host::Failure f =
        crypt_host::expect_failure([&] { set_run_encryption(c.field, password_); });
    EXPECT_EQ(c.error, f.code) << c.field << " " << c.use_cryptoapi;
    if (c.error == 0) {
      EXPECT_EQ(c.scheme, encryption_scheme) << c.field;
      EXPECT_EQ(c.bits, aes_key_bits) << c.field;
    }
  }
  // A password AES cannot take is refused before anything is written.
  crypt_host::set_use_cryptoapi(0);
  char long_password[130];
  memset(long_password, 'y', 129);
  long_password[129] = '\0';
  EXPECT_EQ(16, crypt_host::expect_failure([&] { set_run_encryption(4, long_password); }).code);
  EXPECT_EQ("assert", crypt_host::expect_failure([&] { set_run_encryption(5, password_); }).kind);
}

// The documented CryptoAPI derivation of an AES key from a SHA-1 hash
// (SHA-1 of the 0x36 and 0x5C blocks); 16- and 24-byte keys are prefixes.
struct KeyAnswer {
  Bytes secret;
  const char* key32;
};

Bytes unhex(const char* h) {
  Bytes out;
  for (size_t i = 0; h[i] != '\0'; i += 2)
    out.push_back(uint8_t(strtoul(std::string(h + i, 2).c_str(), nullptr, 16)));
  return out;
}

std::vector<KeyAnswer> key_answers() {
  Bytes counting(128);
  for (size_t i = 0; i < counting.size(); i++)
    counting[i] = uint8_t(i);
  return {
      {Bytes{'S', 'E', 'C', 'R', 'E', 'T'},
       "c2d8bbedfbdea5ce093776b5020c491b257fb8e6253028c5037688e2251835d4"},
      {counting, "f384e1e3056e4a7549465bc2b8740bfc204a980e5e90e0210bf868b867bfaae3"},
  };
}

TEST_F(Crypt, OneKeyDerivationForStrongEncryptionAndTheProvider) {
  for (const KeyAnswer& k : key_answers()) {
    Bytes key = unhex(k.key32);
    for (int32_t index = 0; index < 3; index++) {
      AesCbcContext ctx;
      ASSERT_EQ(kAesCbcOk, aes_cbc_init(index, nullptr, 0, k.secret.data(),
                                        uint32_t(k.secret.size()), 1, &ctx));
      AesKeySchedule expected;
      aes_set_decrypt_key(key.data(), 16 + 8 * uint32_t(index), &expected);
      EXPECT_EQ(expected.rounds, ctx.key.rounds);
      EXPECT_EQ(0, memcmp(expected.round_keys, ctx.key.round_keys,
                          4 * (expected.rounds + 1) * sizeof(uint32_t)));
    }
    // The provider's key encrypts a zero block (zero IV) as AES does.
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(cryptoapi_functions().CryptAcquireContextA(
        &provider, nullptr, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
    for (uint16_t bits : {128, 256}) {
      uint32_t error = 1;
      HCRYPTKEY h = derive_cryptoapi_key(provider, k.secret.data(), uint32_t(k.secret.size()),
                                         bits, &error);
      ASSERT_NE(0u, h);
      EXPECT_EQ(0u, error);
      const uint8_t zero[16] = {};
      ASSERT_TRUE(cryptoapi_functions().CryptSetKeyParam(h, KP_IV, zero, 0));
      uint8_t block[32] = {};
      DWORD n = 16;
      ASSERT_TRUE(cryptoapi_functions().CryptEncrypt(h, 0, FALSE, 0, block, &n, sizeof block));
      AesKeySchedule ks;
      aes_set_encrypt_key(key.data(), bits / 8, &ks);
      uint8_t expected[16];
      aes_encrypt_block(&ks, zero, expected);
      EXPECT_EQ(0, memcmp(expected, block, 16)) << bits;
      cryptoapi_functions().CryptDestroyKey(h);
    }
    cryptoapi_functions().CryptReleaseContext(provider, 0);
  }
}

TEST_F(Crypt, AesCbcResults) {
  AesCbcContext ctx;
  const uint8_t secret[] = "s";
  const uint8_t iv[20] = {};
  EXPECT_EQ(kAesCbcNoContext, aes_cbc_init(0, iv, 16, secret, 1, 1, nullptr));
  EXPECT_EQ(kAesCbcNoSecret, aes_cbc_init(0, iv, 16, nullptr, 1, 1, &ctx));
  EXPECT_EQ(kAesCbcBadKeySize, aes_cbc_init(3, iv, 16, secret, 1, 1, &ctx));
  EXPECT_EQ(kAesCbcLongIv, aes_cbc_init(0, iv, 17, secret, 1, 1, &ctx));
  ASSERT_EQ(kAesCbcOk, aes_cbc_init(0, iv, 16, secret, 1, 1, &ctx));
  // Bytes of an incomplete block wait; a final call without whole padded
  // blocks is bad padding; finishing with input left over is misuse.
  uint8_t data[20] = {};
  uint32_t n = 20;
  EXPECT_EQ(kAesCbcOk, aes_cbc_update(&ctx, false, data, &n));
  EXPECT_EQ(16u, n);
  uint32_t rest = 99;
  EXPECT_EQ(kAesCbcInputLeft, aes_cbc_finish(&ctx, nullptr, &rest));
}

// An AES entry written by our encryptor, then read back through the
// dispatcher as the extraction driver reads it.
Bytes aes_entry(char* password, uint16_t bits, const Bytes& plain) {
  entry_password = password;  // the run's password, as the zip side sets it
  encryption_scheme = kSchemeAes;
  aes_key_bits = bits;
  crypt_host::written().clear();
  begin_encryption(password);
  uint32_t size;
  write_crypt_header(password, &size, 0, nullptr);
  Bytes data = plain;
  write_encrypted(data.data(), 1, data.size(), nullptr);
  uint64_t added;
  finish_encrypted_entry(nullptr, &added);
  return crypt_host::written();
}

TEST_F(Crypt, AesMacIsCheckedOnceAndOnlyAfterAllData) {
  Bytes plain(5000);
  for (size_t i = 0; i < plain.size(); i++)
    plain[i] = uint8_t(i * 13);
  Bytes entry = aes_entry(password_, 128, plain);
  Bytes archive = entry;
  archive.insert(archive.end(), {'P', 'K', 1, 2});  // what follows the entry
  crypt_entry.flags = kEntryFlagEncrypted | kEntryFlagAes;
  crypt_entry.keyBits = 128;
  entry_password = password_;
  crypt_host::start_entry(archive, 0, entry.size(), 1000);
  ASSERT_EQ(kDecryptReady, begin_decryption(0));
  // Not all data taken yet: the code cannot be checked.
  defer_input_beyond_entry();
  for (int i = 0; i < 100; i++)
    take_input_byte();
  EXPECT_FALSE(check_aes_authentication());
  Bytes rest;
  for (int32_t b; (b = take_input_byte()) >= 0;)
    rest.push_back(uint8_t(b));
  EXPECT_EQ(Bytes(plain.begin() + 100, plain.end()), rest);
  EXPECT_TRUE(check_aes_authentication());
  uint64_t reads = crypt_host::archive_reads();
  EXPECT_TRUE(check_aes_authentication());
  EXPECT_EQ(reads, crypt_host::archive_reads());
  crypt_host::end_entry();
  // The bytes after the entry are still there for the next header.
  EXPECT_EQ(4, input_count);
  EXPECT_EQ('P', input_pointer[0]);
}

TEST_F(Crypt, AesPasswordLimits) {
  Bytes plain(100, 7);
  Bytes entry = aes_entry(password_, 256, plain);
  crypt_entry.flags = kEntryFlagEncrypted | kEntryFlagAes;
  crypt_entry.keyBits = 256;
  char long_password[140];
  memset(long_password, 'x', sizeof long_password - 1);
  long_password[139] = '\0';
  for (char* pw : {static_cast<char*>(nullptr), long_password}) {
    entry_password = pw;
    crypt_host::start_entry(entry, 0, entry.size());
    EXPECT_EQ(kDecryptRefused, begin_decryption(0));
  }
  // A retry with the right password reads only the data.
  entry_password = password_;
  EXPECT_EQ(kDecryptReady, begin_decryption(1));
  EXPECT_EQ(plain, crypt_host::read_entry_data());
  EXPECT_TRUE(check_aes_authentication());
  // Writing refuses what reading could never accept.
  encryption_scheme = kSchemeAes;
  EXPECT_FALSE(crypt_password_usable(long_password));
  EXPECT_TRUE(crypt_password_usable(password_));
  crypt_host::Failure f = crypt_host::expect_failure([&] { begin_encryption(long_password); });
  EXPECT_EQ("zip", f.kind);
  EXPECT_EQ(16, f.code);
}

}  // namespace

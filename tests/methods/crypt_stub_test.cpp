// The stub's decryption-only build: the traditional header check that only
// reports, and the AES decryptor reading salt, verifier and code through
// the stub's input (test_host.h in its stub form).
#include "aes_entry.h"
#include "aes_file.h"
#include "byte_order.h"
#include "test_host.h"
#include "zipcrypt.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the 12-byte encrypted header with the check byte last. The key update takes the plain
// byte and must follow the encryption of that byte, or the decrypting side would not arrive at the
// same keys.
Bytes traditional_header(const char* password, uint8_t check) {
  traditional_init_encrypt_keys(password);
  Bytes h;
  for (int i = 0; i < 12; i++) {
    uint8_t plain = i == 11 ? check : uint8_t(i * 29);
    h.push_back(plain ^ traditional_encrypt_byte());
    traditional_update_encrypt_keys(plain);
  }
  return h;
}

TEST(StubCrypt, TraditionalHeaderCheckReportsOnly) {
  char password[] = "pw";
  entry_password = password;
  crypt_entry = CryptEntry{};
  crypt_entry.local_crc32 = 0xC1000000u;
  crypt_entry.local_time = 0x7700;
  // The check byte is the top byte of the CRC, 0xC1 from 0xC1000000. With a data descriptor it is
  // the high byte of the time, 0x77 from 0x7700, so the header accepted here is refused below.
  EXPECT_EQ(0, check_traditional_header(traditional_header("pw", 0xC1).data()));
  EXPECT_EQ(-1, check_traditional_header(traditional_header("other", 0xC1).data()));
  crypt_entry.flags = kEntryFlagDataDescriptor;
  EXPECT_EQ(0, check_traditional_header(traditional_header("pw", 0x77).data()));
  EXPECT_EQ(-1, check_traditional_header(traditional_header("pw", 0xC1).data()));
  // The global points at the local array, so it is cleared before the array goes out of scope.
  entry_password = nullptr;
}

// Lays out an entry as salt, password verifier, encrypted data and 10-byte authentication code.
// The salt length must suit the mode: mode 2 goes with 192 bits and 12 bytes of salt.
Bytes aes_entry(const char* password, int mode, const Bytes& plain, const Bytes& salt) {
  AesFileContext ctx;
  uint16_t v;
  aes_file_init(mode, reinterpret_cast<const uint8_t*>(password), uint32_t(strlen(password)),
                salt.data(), &v, &ctx);
  Bytes entry = salt;
  entry.resize(salt.size() + kAesVerifierSize);
  write_u16_le(&entry[salt.size()], v);
  Bytes data = plain;
  aes_file_encrypt(data.data(), uint32_t(data.size()), &ctx);
  entry.insert(entry.end(), data.begin(), data.end());
  uint8_t mac[10];
  aes_file_end(mac, &ctx);
  entry.insert(entry.end(), mac, mac + 10);
  return entry;
}

TEST(StubCrypt, AesDecryptorReadsThroughTheStubInput) {
  Bytes plain(3000);
  // Mixing in the high byte keeps the pattern from repeating every 256 bytes, so misplaced blocks
  // would show.
  for (size_t i = 0; i < plain.size(); i++)
    plain[i] = uint8_t(i ^ (i >> 8));
  Bytes salt = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
  // The second round flips one bit of encrypted byte 500, which lies behind 12 bytes of salt and 2
  // of verifier.
  for (bool flip : {false, true}) {
    Bytes entry = aes_entry("stub", 2, plain, salt);
    if (flip)
      entry[14 + 500] ^= 0x40;
    test_host::start_entry(entry, {}, 0x7000);
    AesEntryDecryptor d("stub", 192, entry.size(), 0);
    ASSERT_TRUE(d.PasswordOk());
    EXPECT_EQ(plain.size(), d.Remaining());
    // The stub's own count keeps the code out of the data.
    Bytes data;
    // Exactly the data bytes are taken, leaving the input at the code that CheckMac needs.
    for (size_t i = 0; i < plain.size(); i++)
      data.push_back(uint8_t(next_input_byte()));
    // Decrypting in pieces of 1000, which is no multiple of the 16-byte AES block, makes the
    // decryptor carry its position within a block between calls.
    for (size_t pos = 0; pos < data.size(); pos += 1000)
      d.Decrypt(data.data() + pos, int32_t(std::min<size_t>(1000, data.size() - pos)));
    EXPECT_EQ(flip, data != plain);
    EXPECT_EQ(!flip, d.CheckMac());
  }
  // Through the dispatcher: no decryptor passes, one checks its code once.
  release_crypt_contexts();
  EXPECT_TRUE(check_aes_authentication());
  Bytes entry = aes_entry("stub", 2, plain, salt);
  test_host::start_entry(entry, {}, 0x7000);
  // Only the case of the last letter differs, and the fixed salt makes the verifier mismatch the
  // same on each run.
  AesEntryDecryptor wrong("stuB", 192, entry.size(), 0);
  EXPECT_FALSE(wrong.PasswordOk());
}

TEST(StubCrypt, DecryptBufferKnowsOnlyAes) {
  crypt_entry = CryptEntry{};
  // A CryptoAPI entry must end in the failure service here, not pass through undecrypted.
  crypt_entry.flags = kEntryFlagEncrypted | kEntryFlagCryptoApi;
  uint8_t buf[16];
  uint32_t n = 16;
  EXPECT_TRUE(test_host::expect_failure([&] { decrypt_buffer(buf, &n); }).happened);
}

}  // namespace

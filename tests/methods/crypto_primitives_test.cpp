// Known answers of the primitives under the AES entry format and the
// strong-encryption reader: SHA-1 (FIPS 180), HMAC-SHA1 (RFC 2202),
// PBKDF2-HMAC-SHA1 (RFC 6070 and longer keys), AES (FIPS-197 appendix C), and the counter
// mode of the file context. Built twice: with the processor's AES and SHA
// instructions where it has them, and with the portable code only.
#include "aes.h"
#include "aes_file.h"
#include "hmac.h"
#include "sha1.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace {

// Stops at the terminator or before a lone last digit. A pair without any hex digit makes stoul
// throw, which fails the test instead of giving a wrong vector.
std::vector<uint8_t> unhex(const char* hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    out.push_back(uint8_t(std::stoul(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> repeat(uint8_t b, size_t n) { return std::vector<uint8_t>(n, b); }

// Each message is hashed in one call and again in pieces, and both must give the published digest.
// The 56-byte message matters for the padding: with the marker byte and the 8-byte length it needs
// 65 bytes, so the padding spills into a second 64-byte block.
TEST(Sha1, Fips180Vectors) {
  struct Case {
    std::vector<uint8_t> message;
    const char* digest;
  } cases[] = {
      {{}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {bytes("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {repeat('a', 1000000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    uint8_t digest[20];
    sha1(c.message.data(), c.message.size(), digest);
    EXPECT_EQ(unhex(c.digest), std::vector<uint8_t>(digest, digest + 20)) << c.message.size();
    // The same message in uneven pieces.
    Sha1Context ctx;
    sha1_init(&ctx);
    // The steps run 1, 4, 13, 40, 121, 102 and so on, between 1 and 131, so pieces end at changing
    // places within the 64-byte blocks and some span more than one. The position moves by the old
    // step before the next is computed. The empty message makes no update call at all, which
    // checks finishing straight after init.
    for (size_t pos = 0, step = 1; pos < c.message.size(); pos += step, step = step * 3 % 131 + 1)
      sha1_update(&ctx, c.message.data() + pos, std::min(step, c.message.size() - pos));
    sha1_final(&ctx, digest);
    EXPECT_EQ(unhex(c.digest), std::vector<uint8_t>(digest, digest + 20)) << c.message.size();
  }
}

// The keys range from 4 bytes to 80. HMAC pads a key shorter than the 64-byte block with zeros and
// replaces a longer one by its hash, so both ways are covered.
TEST(HmacSha1, Rfc2202Vectors) {
  std::vector<uint8_t> key4;
  for (int i = 1; i <= 25; i++)
    key4.push_back(uint8_t(i));
  struct Case {
    std::vector<uint8_t> key, data;
    const char* mac;
  } cases[] = {
      {repeat(0x0b, 20), bytes("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {bytes("Jefe"), bytes("what do ya want for nothing?"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {repeat(0xaa, 20), repeat(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {key4, repeat(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {repeat(0x0c, 20), bytes("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {repeat(0xaa, 80), bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {repeat(0xaa, 80),
       bytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases) {
    HmacSha1Context ctx;
    hmac_sha1_init(&ctx, c.key.data(), c.key.size());
    hmac_sha1_update(&ctx, c.data.data(), c.data.size() / 2);
    // The second half takes the odd byte: 73 bytes are fed as 36 and 37. The split checks that the
    // context keeps a partly filled block between calls.
    hmac_sha1_update(&ctx, c.data.data() + c.data.size() / 2, c.data.size() - c.data.size() / 2);
    uint8_t mac[20];
    hmac_sha1_final(&ctx, mac);
    EXPECT_EQ(unhex(c.mac), std::vector<uint8_t>(mac, mac + 20)) << c.mac;
  }
}

TEST(Pbkdf2HmacSha1, KnownKeys) {
  struct Case {
    // Strings with explicit lengths, since one case has a zero byte inside both password and salt;
    // built from a plain literal they would end there.
    std::string password, salt;
    uint32_t iterations;
    const char* key;
  } cases[] = {
      {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
       "56fa6aa75548099dcc37d7f03425e0c3"},
      // Three, four and five output blocks (AES-192 and AES-256 keys, and
      // more than are derived side by side at once), from Python's hashlib.
      {"pw", "twelve bytes", 1000,
       "881cbbc3f15c395c4156245d337314d3315a6ea46c2e3cc9f3f1bb4a5e2c87e1d7cc969c39d7b982e6ecf1044de"
       "4041eb51d"},
      {"bench-secret", "sixteen byte slt", 1000,
       "53276bdba8f1674230046634aa8baa5858f17dbb53aeb3ddb0a82a51352ecea2b8773532597968c5c12ce253ab7"
       "ba2231069a0104f37d825df6c3a32bc7bc39e8122"},
      {"password", "salt", 3,
       "6b4e26125c25cf21ae35ead955f479ea2e71f6ff9e400029f04810eece31355533bb2ed348e604da707cc4562f8"
       "5fe120c5c3f28ae007805d5e5fa11c0aa19fbfd399d4346298c4d98ad3f7af428400a1c420c887a81f168d3ae12"
       "d89112f6e7f205b7f3c8"},
  };
  for (const Case& c : cases) {
    // The expected key also sets how much is derived. Each output block gives 20 bytes, so the
    // 25-byte key needs two blocks, with only 5 bytes taken from the second.
    std::vector<uint8_t> expected = unhex(c.key);
    std::vector<uint8_t> key(expected.size());
    pbkdf2_hmac_sha1(reinterpret_cast<const uint8_t*>(c.password.data()), c.password.size(),
                     reinterpret_cast<const uint8_t*>(c.salt.data()), c.salt.size(), c.iterations,
                     key.data(), key.size());
    EXPECT_EQ(expected, key) << c.key;
  }
}

TEST(Aes, Fips197AppendixC) {
  struct Case {
    uint32_t key_bytes;
    const char* cipher;
  } cases[] = {
      {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {32, "8ea2b7ca516745bfeafc49904b496089"},
  };
  const std::vector<uint8_t> plain = unhex("00112233445566778899aabbccddeeff");
  for (const Case& c : cases) {
    // All 32 bytes are filled with 00 to 1f once per case, and key_bytes decides how many count,
    // so the shorter keys are prefixes of the longest.
    uint8_t key[32];
    for (uint32_t i = 0; i < 32; i++)
      key[i] = uint8_t(i);
    AesKeySchedule enc;
    ASSERT_TRUE(aes_set_encrypt_key(key, c.key_bytes, &enc));
    uint8_t block[16];
    aes_encrypt_block(&enc, plain.data(), block);
    EXPECT_EQ(unhex(c.cipher), std::vector<uint8_t>(block, block + 16)) << c.key_bytes;
#if !defined(TK_STUB_BUILD)  // the stub's build only encrypts
    // The decryption schedule is built from the key itself and not from enc, so this also checks
    // that the two setups agree.
    AesKeySchedule dec;
    ASSERT_TRUE(aes_set_decrypt_key(key, c.key_bytes, &dec));
    aes_decrypt_block(&dec, block, block);  // in place
    EXPECT_EQ(plain, std::vector<uint8_t>(block, block + 16)) << c.key_bytes;
#endif
  }
  AesKeySchedule ks;
  // 20 bytes lies between two valid lengths; AES has keys of 16, 24 and 32 bytes only, and setup
  // must report anything else through its result.
  uint8_t key[20] = {};
  EXPECT_FALSE(aes_set_encrypt_key(key, 20, &ks));
}

// Gives 3, 10, 17 and so on, repeating after 256 bytes because 7 is odd. The 16-byte blocks within
// such a stretch all differ, so swapped or repeated blocks show up in a comparison.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++)
    v[i] = uint8_t(i * 7 + 3);
  return v;
}

TEST(Aes, CounterModeStepsTheLow64BitsOnly) {
  // Block by block from the single-block cipher, against the batch form,
  // over counts on both sides of its four-block groups and counters that
  // carry across bytes and wrap at 2^64 (bytes 8..15 untouched).
  uint8_t key[32];
  for (uint32_t i = 0; i < 32; i++)
    key[i] = uint8_t(i * 11 + 5);
  // The low half is read with its first byte lowest. The second start is 0xfffffffd, so its third
  // step carries into byte 4; the third start is two steps below 2^64, so its second step wraps to
  // zero. Their upper halves are nonzero, so that a carry leaking into byte 8 would be seen.
  const std::vector<uint8_t> starts[] = {
      unhex("00000000000000000000000000000000"),
      unhex("fdffffff00000000a1a2a3a4a5a6a7a8"),
      unhex("fefffffffffffffff1f2f3f4f5f6f7f8"),
  };
  for (uint32_t key_bytes : {16u, 24u, 32u}) {
    AesKeySchedule ks;
    ASSERT_TRUE(aes_set_encrypt_key(key, key_bytes, &ks));
    for (const std::vector<uint8_t>& start : starts)
      for (uint32_t blocks = 0; blocks <= 9; blocks++) {
        const std::vector<uint8_t> plain = pattern(16 * blocks);
        std::vector<uint8_t> expected = plain;
        uint8_t model[16];
        memcpy(model, start.data(), 16);
        for (uint32_t b = 0; b < blocks; b++) {
          // All the work is in the condition: a byte is incremented, and the next one is reached
          // only if it became zero. The bound of 8 drops the carry at 2^64. The step comes before
          // the encryption, so the first block uses start + 1.
          for (int i = 0; i < 8 && ++model[i] == 0; i++) {
          }
          uint8_t keystream[16];
          aes_encrypt_block(&ks, model, keystream);
          for (int i = 0; i < 16; i++)
            expected[16 * b + i] ^= keystream[i];
        }
        uint8_t counter[16];
        // aes_ctr_xor changes the counter it is given, so it gets its own copy of the start.
        memcpy(counter, start.data(), 16);
        std::vector<uint8_t> data = plain;
        aes_ctr_xor(&ks, counter, data.data(), blocks);
        EXPECT_EQ(expected, data) << key_bytes << " " << blocks;
        // The counter must be left at the last value used, so that a following call goes on with
        // the next one. For 0 blocks it must be unchanged.
        EXPECT_EQ(0, memcmp(model, counter, 16)) << key_bytes << " " << blocks;
      }
  }
}

TEST(AesFile, CounterStartsAtOneLittleEndian) {
  // The array also holds the terminator, which is no part of the password; hence the length 6
  // below.
  const uint8_t password[] = "secret";
  const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int mode = 1; mode <= 3; mode++) {
    AesFileContext ctx;
    uint16_t verifier;
    // An assertion and not an expectation, since the rest of the loop relies on a context that was
    // set up.
    ASSERT_EQ(0, aes_file_init(mode, password, 6, salt, &verifier, &ctx));
    // Recompute the AES key the way the format defines it.
    uint32_t k = aes_mode_key_length(mode);
    // Room for the longest case, 2 * 32 + 2 bytes. The derived bytes are the encryption key, the
    // authentication key of the same length, and the two-byte verifier; with a 16-byte key that
    // makes 34.
    uint8_t derived[66];
    pbkdf2_hmac_sha1(password, 6, salt, aes_mode_salt_length(mode), 1000, derived, 2 * k + 2);
    // The verifier is read low byte first: bytes 34 12 give 0x1234.
    EXPECT_EQ(uint16_t(derived[2 * k] | derived[2 * k + 1] << 8), verifier);
    AesKeySchedule ks;
    aes_set_encrypt_key(derived, k, &ks);
    // Only byte 0 is set and the others are zero, which is 1 and 2 in little-endian order. A
    // big-endian counter would have the value in the last byte and give another keystream.
    uint8_t counter1[16] = {1}, counter2[16] = {2}, ks1[16], ks2[16];
    aes_encrypt_block(&ks, counter1, ks1);
    aes_encrypt_block(&ks, counter2, ks2);
    // Encrypting zeros yields the keystream itself, which can be compared directly with the
    // encrypted counters. The 33rd byte makes the call end in a partial block; its value is not
    // compared here.
    std::vector<uint8_t> data(33, 0);
    aes_file_encrypt(data.data(), 33, &ctx);
    EXPECT_EQ(std::vector<uint8_t>(ks1, ks1 + 16), std::vector<uint8_t>(data.begin(), data.begin() + 16));
    EXPECT_EQ(std::vector<uint8_t>(ks2, ks2 + 16), std::vector<uint8_t>(data.begin() + 16, data.begin() + 32));
  }
}

TEST(AesFile, CounterCarriesAcrossBytes) {
  // After 255 blocks the counter wraps byte 0 and carries into byte 1.
  const uint8_t password[] = "pw";
  const uint8_t salt[8] = {};
  AesFileContext ctx;
  uint16_t verifier;
  ASSERT_EQ(0, aes_file_init(1, password, 2, salt, &verifier, &ctx));
  // The first block uses counter 1, so the last of these 256 uses 256, the first value that needs
  // byte 1.
  std::vector<uint8_t> data(256 * 16, 0);
  aes_file_encrypt(data.data(), uint32_t(data.size()), &ctx);
  uint8_t derived[34];
  // Mode 1 takes an 8-byte salt and a 16-byte key, so 34 bytes are derived: two keys and the
  // verifier. Only the first 16 are used below.
  pbkdf2_hmac_sha1(password, 2, salt, 8, 1000, derived, 34);
  AesKeySchedule ks;
  aes_set_encrypt_key(derived, 16, &ks);
  uint8_t counter[16] = {0, 1}, block[16];  // counter 256
  aes_encrypt_block(&ks, counter, block);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 16), std::vector<uint8_t>(data.end() - 16, data.end()));
}

TEST(AesFile, PiecesGiveTheSameStreamAndCode) {
  const uint8_t password[] = "correct horse";
  // Long enough for the largest mode; the same array serves all three.
  const uint8_t salt[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  // Longer than the pieces in which data is encrypted and authenticated.
  const std::vector<uint8_t> plain = pattern(20000);
  for (int mode = 1; mode <= 3; mode++) {
    AesFileContext whole_ctx;
    uint16_t v;
    aes_file_init(mode, password, 13, salt, &v, &whole_ctx);
    // The data is encrypted in place, so every run starts from a fresh copy of plain. This run, in
    // one call, is the reference for all the piece sizes.
    std::vector<uint8_t> whole = plain;
    aes_file_encrypt(whole.data(), uint32_t(whole.size()), &whole_ctx);
    uint8_t whole_mac[10];
    // The code is the HMAC-SHA1 value cut to its first 10 bytes, hence the size of the buffers and
    // of the comparisons.
    EXPECT_EQ(10u, aes_file_end(whole_mac, &whole_ctx));
    // Sizes on and beside the 16-byte AES block, and on both sides of 8192. With 8193 the 20000
    // bytes go in as 8193, 8193 and 3614, so keystream left over from one call must be used up by
    // the next.
    for (uint32_t piece : {1u, 15u, 16u, 17u, 8191u, 8193u}) {
      AesFileContext ctx;
      aes_file_init(mode, password, 13, salt, &v, &ctx);
      std::vector<uint8_t> data = plain;
      for (size_t pos = 0; pos < data.size(); pos += piece)
        aes_file_encrypt(data.data() + pos, uint32_t(std::min<size_t>(piece, data.size() - pos)), &ctx);
      uint8_t mac[10];
      aes_file_end(mac, &ctx);
      EXPECT_EQ(whole, data) << mode << " " << piece;
      EXPECT_EQ(0, memcmp(whole_mac, mac, 10)) << mode << " " << piece;
      // And back, in the same pieces: the decryptor's code matches.
      aes_file_init(mode, password, 13, salt, &v, &ctx);
      // The context was set up again, which puts the counter and the code back to their start;
      // data still holds the ciphertext from the loop above. Both directions authenticate the
      // ciphertext, so the code must equal the one from encrypting.
      for (size_t pos = 0; pos < data.size(); pos += piece)
        aes_file_decrypt(data.data() + pos, uint32_t(std::min<size_t>(piece, data.size() - pos)), &ctx);
      aes_file_end(mac, &ctx);
      EXPECT_EQ(plain, data);
      EXPECT_EQ(0, memcmp(whole_mac, mac, 10));
    }
  }
}

TEST(AesFile, RefusesLongPasswordsAndBadModes) {
  std::vector<uint8_t> password(129, 'x');
  const uint8_t salt[16] = {};
  AesFileContext ctx;
  uint16_t v;
  // 128 bytes is the longest password accepted, and the next line goes one byte beyond it.
  EXPECT_EQ(0, aes_file_init(3, password.data(), 128, salt, &v, &ctx));
  EXPECT_EQ(-100, aes_file_init(3, password.data(), 129, salt, &v, &ctx));
  // Modes 0 and 4 lie just outside the valid 1 to 3. The password is of an accepted length, so the
  // different result, -101, can only come from the mode.
  EXPECT_EQ(-101, aes_file_init(0, password.data(), 8, salt, &v, &ctx));
  EXPECT_EQ(-101, aes_file_init(4, password.data(), 8, salt, &v, &ctx));
}

}  // namespace

// Strong-encryption decryption.
//
// The file key is derived from the IV and the random data, which the
// password (through its own derived key) decrypts; the verification data
// then starts the file key's CBC chain and carries a CRC-32 of itself, so a
// wrong password shows there (or as bad padding of the random data).
#include "strong_decrypt.h"

#include <new>
#include <string.h>

#include "crc32.h"
#include "crypt_entry.h"
#include "cryptoapi_scheme.h"
#include "extra_fields.h"
#include "method_host.h"
#include "sha1.h"

// Parses an entry's strong-encryption header, checks a password against it and then decrypts the
// entry's data in place. begin_strong_decryption drives the first two steps: constructing a
// StrongDecryptor consumes the clear header from the input, and Verify derives the keys and leaves
// the member ctx positioned in the CBC chain just after the verification data. Decrypt continues
// from that chain, so it needs a successful Verify first. This pointer holds the parsed decryptor
// between calls, which lets another password be tried without reading the header again.
StrongDecryptor* strong_decryptor;

namespace {

const char kSourceName[] = "strong_decrypt";

constexpr uint16_t kFlagPassword = 0x0001;
constexpr uint16_t kFlag3des = 0x4000;

const uint32_t kKeyBytes[3] = {16, 24, 32};

// Reads bytes of the entry in clear, counting what the entry still holds.
class ClearReader {
 public:
  explicit ClearReader(uint64_t left) : left_(left) {}
  bool Read(uint8_t* out, uint64_t n) {
    if (n > left_)
      return false;
    left_ -= n;
    for (uint64_t i = 0; i < n; i++) {
      int32_t b = take_input_byte();
      if (b < 0)
        return false;
      out[i] = uint8_t(b);
    }
    return true;
  }
  uint64_t Left() const { return left_; }

 private:
  uint64_t left_;
};

// Walks the parsed part of the header; every field must lie within it.
class Fields {
 public:
  Fields(const uint8_t* p, uint32_t size) : p_(p), left_(size) {}
  bool U16(uint16_t* v) {
    if (left_ < 2) return false;
    *v = read_u16_le(p_);
    Skip(2);
    return true;
  }
  bool U32(uint32_t* v) {
    if (left_ < 4) return false;
    *v = read_u32_le(p_);
    Skip(4);
    return true;
  }
  // Hands out a pointer into the header buffer, not a copy. It dies with that buffer, which is why
  // the constructor passes what it keeps through copy_of.
  bool Bytes(uint32_t n, const uint8_t** at) {
    if (left_ < n) return false;
    *at = p_;
    Skip(n);
    return true;
  }
  uint32_t Left() const { return left_; }

 private:
  void Skip(uint32_t n) {
    p_ += n;
    left_ -= n;
  }
  const uint8_t* p_;
  uint32_t left_;
};

// Allocates one byte for empty data, so a null result means out of memory and nothing else. The
// caller owns the array and frees it with delete[].
uint8_t* copy_of(const uint8_t* data, uint32_t n) {
  uint8_t* p = new (std::nothrow) uint8_t[n != 0 ? n : 1];
  if (p != nullptr && n != 0)
    memcpy(p, data, n);
  return p;
}

// Identifier and key length must agree: 0x660E with 256 bits is refused. Verify relies on this, as
// its switch knows these three lengths alone.
bool alg_matches(uint16_t alg, uint16_t bits) {
  return (alg == 0x660E && bits == 128) || (alg == 0x660F && bits == 192) ||
         (alg == 0x6610 && bits == 256);
}

}  // namespace

// --- AES-CBC ------------------------------------------------------------------

void strong_key_from_secret(AesCbcContext* ctx, const uint8_t* secret, uint32_t length) {
  uint8_t h[kSha1DigestSize];
  sha1(secret, length, h);
  uint8_t b1[64], b2[64];
  memset(b1, 0x36, sizeof b1);
  memset(b2, 0x5C, sizeof b2);
  for (uint32_t i = 0; i < kSha1DigestSize; i++) {
    b1[i] ^= h[i];
    b2[i] ^= h[i];
  }
  uint8_t key[2 * kSha1DigestSize];
  sha1(b1, sizeof b1, key);
  sha1(b2, sizeof b2, key + kSha1DigestSize);
  const uint32_t n = kKeyBytes[ctx->key_size_index];
  if (ctx->direction == 1)
    aes_set_decrypt_key(key, n, &ctx->key);
  else
    aes_set_encrypt_key(key, n, &ctx->key);
  memset(key, 0, sizeof key);
}

AesCbcResult aes_cbc_init(int32_t key_size_index, const uint8_t* iv, uint32_t iv_length,
                          const uint8_t* secret, uint32_t secret_length, int32_t direction,
                          AesCbcContext* ctx) {
  if (ctx == nullptr)
    return kAesCbcNoContext;
  if (secret == nullptr)
    return kAesCbcNoSecret;
  if (key_size_index < 0 || key_size_index > 2)
    return kAesCbcBadKeySize;
  if (iv_length > kAesBlockSize)
    return kAesCbcLongIv;
  memset(ctx, 0, sizeof *ctx);
  ctx->direction = direction;
  ctx->key_size_index = key_size_index;
  ctx->block_size = kAesBlockSize;
  ctx->iv_length = iv_length;
  // A short IV is padded with the zeros of the memset above: the 12-byte IV built from CRC and
  // size leaves the last four chain bytes zero.
  if (iv != nullptr && iv_length != 0)
    memcpy(ctx->chain, iv, iv_length);
  strong_key_from_secret(ctx, secret, secret_length);
  return kAesCbcOk;
}

AesCbcResult aes_cbc_update(AesCbcContext* ctx, bool final, uint8_t* data, uint32_t* length) {
  if (ctx == nullptr || length == nullptr || ctx->direction != 1)
    return kAesCbcNoContext;
  // An incomplete block of the previous call is completed first; the data
  // moves back by its size so that the output stays contiguous.
  uint32_t in = *length, out = 0, pos = 0;
  uint8_t block[kAesBlockSize];
  while (pos < in) {
    uint32_t take = kAesBlockSize - ctx->partial_count;
    if (take > in - pos)
      take = in - pos;
    memcpy(ctx->partial + ctx->partial_count, data + pos, take);
    ctx->partial_count += take;
    pos += take;
    if (ctx->partial_count < kAesBlockSize)
      break;
    aes_decrypt_block(&ctx->key, ctx->partial, block);
    for (uint32_t i = 0; i < kAesBlockSize; i++)
      block[i] ^= ctx->chain[i];
    // The next block is XORed with this ciphertext, so it is saved before partial is refilled, and
    // after the old chain value has been used.
    memcpy(ctx->chain, ctx->partial, kAesBlockSize);
    memcpy(data + out, block, kAesBlockSize);
    out += kAesBlockSize;
    ctx->partial_count = 0;
  }
  // The last plaintext byte gives the padding length, and that many trailing bytes must equal it.
  // With out = 32 and a last byte of 5, bytes 27 to 31 must all be 5 and the length becomes 27. On
  // failure *length keeps its input value although data has already been overwritten.
  if (final) {
    if (ctx->partial_count != 0 || out == 0)
      return kAesCbcBadPadding;
    uint8_t pad = data[out - 1];
    if (pad > kAesBlockSize)
      return kAesCbcBadPadding;
    for (uint32_t i = 1; i <= pad; i++)
      if (data[out - i] != pad)
        return kAesCbcBadPadding;
    out -= pad;
  }
  *length = out;
  return kAesCbcOk;
}

AesCbcResult aes_cbc_finish(AesCbcContext* ctx, uint8_t* out, uint32_t* length) {
  (void)out;  // decryption delivers everything in its updates
  if (ctx == nullptr)
    return kAesCbcNoContext;
  if (length == nullptr)
    return kAesCbcNoLength;
  // Read before the context is cleared: pending bytes mean that the input was not a whole number
  // of blocks.
  AesCbcResult result = ctx->partial_count != 0 ? kAesCbcInputLeft : kAesCbcOk;
  *length = 0;
  memset(ctx, 0, sizeof *ctx);
  return result;
}

// --- the decryptor ------------------------------------------------------------

StrongDecryptor::StrongDecryptor(uint32_t crc, uint64_t uncompressed_size, uint64_t left)
    : remaining(left) {
  memset(&ctx, 0, sizeof ctx);
  pause_input_decryption();
  defer_input_beyond_entry();
  ClearReader in(left);
  uint8_t* header = nullptr;
  bool ok = false;
  // The loop runs once; a break is the way out on failure, so that the header buffer is freed and
  // both input settings are resumed on every path.
  do {
    uint8_t word[4];
    if (!in.Read(word, 2))
      break;
    const uint16_t iv_size = read_u16_le(word);
    // At least 16 zeroed bytes, so the 12 bytes written for an absent IV always fit.
    iv = new (std::nothrow) uint8_t[iv_size > 16 ? iv_size : 16]();
    if (iv == nullptr)
      break;
    if (iv_size == 0) {
      write_u32_le(iv, crc);
      write_u64_le(iv + 4, uncompressed_size);
      ivLength = 12;
    } else {
      if (!in.Read(iv, iv_size))
        break;
      ivLength = iv_size;
    }
    if (!in.Read(word, 4))
      break;
    const uint32_t size = read_u32_le(word);
    // Bounds the allocation below by what the entry still holds, whatever size the header claims.
    if (size > in.Left())
      break;
    // An allocation the entry asks for and cannot get fails the entry.
    header = new (std::nothrow) uint8_t[size != 0 ? size : 1];
    if (header == nullptr || !in.Read(header, size))
      break;
    Fields f(header, size);
    uint16_t format, rsize;
    uint32_t rcount;
    const uint8_t* at;
    if (!f.U16(&format) || format != 3 || !f.U16(&algId) || !f.U16(&bitLength) ||
        !alg_matches(algId, bitLength) || !f.U16(&flags) || !(flags & kFlagPassword) ||
        !f.U16(&erdSize) || !f.Bytes(erdSize, &at))
      break;
    erdData = copy_of(at, erdSize);
    if (erdData == nullptr || !f.U32(&rcount))
      break;
    // The recipient records are stepped over, not used. A huge rcount cannot loop for long, since
    // each record takes at least its two size bytes and the header soon runs out.
    if (rcount != 0) {
      uint16_t hash_alg, hash_size;
      if (!f.U16(&hash_alg) || !f.U16(&hash_size))
        break;
      uint32_t i = 0;
      for (; i < rcount; i++)
        if (!f.U16(&rsize) || !f.Bytes(rsize, &at))
          break;
      if (i < rcount)
        break;
    }
    if (!f.U16(&vSize) || !f.Bytes(vSize, &at))
      break;
    vData = copy_of(at, vSize);
    // The fields must use up the header exactly; trailing bytes fail the entry.
    if (vData == nullptr || f.Left() != 0)
      break;
    // What follows the header is the encrypted data. With left = 218, a 16-byte IV and a size of
    // 100, it is 218 - 2 - 16 - 4 - 100 = 96 bytes.
    remaining = in.Left();
    ok = true;
  } while (false);
  delete[] header;
  resume_deferred_input();
  resume_input_decryption();
  failed = !ok;
}

StrongDecryptor::~StrongDecryptor() {
  delete[] erdData;
  delete[] vData;
  delete[] iv;
  memset(&ctx, 0, sizeof ctx);
}

// Returns false with both error fields zero when the password is wrong by the CRC or by the 3DES
// path; a wrong password may also show as kAesCbcBadPadding in libraryError.
// begin_strong_decryption tells these cases from real failures.
bool StrongDecryptor::Verify(const char* password) {
  if (password == nullptr)
    return false;
  libraryError = 0;
  cryptoApiError = 0;
  int32_t index;
  switch (bitLength) {
    case 128: index = 0; break;
    case 192: index = 1; break;
    case 256: index = 2; break;
    default: report_assert_failure(kSourceName, __LINE__);
  }
  const uint32_t password_length = uint32_t(strlen(password));
  // Decryption works in place, so it runs on copies; erdData and vData stay encrypted for a retry
  // with another password.
  uint8_t* random = copy_of(erdData, erdSize);
  uint8_t* secret = new (std::nothrow) uint8_t[uint32_t(ivLength) + erdSize + 1];
  uint8_t* verification = copy_of(vData, vSize);
  if (random == nullptr || secret == nullptr || verification == nullptr)
    report_out_of_memory();
  bool result = false;
  uint32_t random_length = erdSize;
  do {
    // The flag changes how the random data is unwrapped; the file key below is AES either way.
    if (flags & kFlag3des) {
      uint32_t e = cryptoapi_decrypt_3des(password, iv, random, &random_length);
      if (e == kCryptoApiWrongPassword)
        break;
      if (e != 0) {
        cryptoApiError = e;
        break;
      }
    } else {
      AesCbcContext tmp;
      AesCbcResult e = aes_cbc_init(index, iv, ivLength,
                                    reinterpret_cast<const uint8_t*>(password), password_length,
                                    1, &tmp);
      if (e == kAesCbcOk)
        e = aes_cbc_update(&tmp, true, random, &random_length);
      uint32_t rest = 0;
      AesCbcResult f = aes_cbc_finish(&tmp, nullptr, &rest);
      // The earlier error wins over one from the finish.
      if (e == kAesCbcOk)
        e = f;
      if (e != kAesCbcOk) {
        libraryError = uint32_t(e);
        break;
      }
    }
    if (random_length > erdSize)
      report_assert_failure(kSourceName, __LINE__);
    // The file key's secret is the IV followed by the decrypted random data. The check above keeps
    // it within the buffer, which was sized for the still padded length.
    memcpy(secret, iv, ivLength);
    memcpy(secret + ivLength, random, random_length);
    // Every attempt sets up ctx anew, so a failed password leaves no chain state behind for the
    // next one.
    AesCbcResult e = aes_cbc_init(index, iv, ivLength, secret, ivLength + random_length, 1, &ctx);
    uint32_t n = vSize;
    if (e == kAesCbcOk)
      e = aes_cbc_update(&ctx, false, verification, &n);
    if (e != kAesCbcOk) {
      libraryError = uint32_t(e);
      break;
    }
    // The last four bytes hold the CRC-32 of those before them: for n = 32 it covers 28 bytes.
    // Testing n first keeps n - 4 from wrapping.
    result = n >= 4 && read_u32_le(verification + n - 4) == update_crc32(0, verification, n - 4);
  } while (false);
  memset(random, 0, erdSize);
  memset(secret, 0, uint32_t(ivLength) + erdSize);
  delete[] random;
  delete[] secret;
  delete[] verification;
  return result;
}

// Takes whole blocks and shortens *length when the last one's padding is removed.
bool StrongDecryptor::Decrypt(uint8_t* data, uint32_t* length) {
  if (*length % kAesBlockSize != 0 || *length > remaining)
    return false;
  remaining -= *length;
  // The end is found by counting: of 96 bytes, a call with 64 leaves 32 and strips nothing, and
  // the next call with 32 is final.
  const bool final = remaining == 0;
  const uint32_t in = *length;
  AesCbcResult e = aes_cbc_update(&ctx, final, data, length);
  if (e != kAesCbcOk) {
    libraryError = uint32_t(e);
    return false;
  }
  if (final) {
    uint32_t rest = 0;
    e = aes_cbc_finish(&ctx, nullptr, &rest);
    if (e != kAesCbcOk || rest != 0)
      report_assert_failure(kSourceName, __LINE__);
  } else if (*length != in) {
    report_assert_failure(kSourceName, __LINE__);
  }
  return true;
}

DecryptSetup begin_strong_decryption(int32_t retry) {
  // A retry keeps the existing decryptor because its header has already been consumed from the
  // input.
  if (!retry || strong_decryptor == nullptr) {
    delete strong_decryptor;
    strong_decryptor = nullptr;
    StrongDecryptor* d = new (std::nothrow) StrongDecryptor(
        crypt_entry.crc32, crypt_entry.uncompressed_size,
        uint64_t(entry_bytes_left > 0 ? entry_bytes_left : 0));
    if (d == nullptr)
      report_out_of_memory();
    // A failed decryptor is never stored, so a later call finds the pointer null and constructs a
    // new one even when retry is set.
    if (d->Failed()) {
      delete d;
      return kDecryptFailed;
    }
    strong_decryptor = d;
  }
  StrongDecryptor* d = strong_decryptor;
  if (!d->Verify(entry_password)) {
    // Tested before the error fields, because Verify returns on a null password without resetting
    // them and they may belong to an earlier attempt.
    if (entry_password == nullptr)
      return kDecryptRefused;
    switch (d->CryptoApiError()) {
      case 0: break;
      case 0x8009001Bu: return kDecryptNoProvider;
      case 0x8009001Eu: return kDecryptNoCryptoApi;
      default: return kDecryptFailed;
    }
    // No error or bad padding points to a wrong password, so the result is a refusal; other codes
    // fail the entry.
    if (d->LibraryError() == kAesCbcOk || d->LibraryError() == uint32_t(kAesCbcBadPadding))
      return kDecryptRefused;
    return kDecryptFailed;
  }
  return kDecryptReady;
}

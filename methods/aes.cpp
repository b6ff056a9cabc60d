// AES: table-driven, or through the processor's AES instructions.
//
// A round is SubBytes, ShiftRows, MixColumns and AddRoundKey. For one
// output column, each of the four input bytes it depends on contributes
// S[x] multiplied by one column of the MixColumns matrix; precomputing
// those products gives four 256-entry tables of 32-bit words per direction
// (each a byte rotation of the first), so a column costs four look-ups and
// four XORs. The last round has no MixColumns and uses the plain S-boxes.
// Decryption uses the equivalent inverse cipher (FIPS-197 5.3.5): its round
// keys 1..Nr-1 are passed through InvMixColumns, so the inverse round has
// the same shape as the forward one.
//
// The tables are computed at compile time from the field arithmetic, so
// there are no hand-copied constants and no start-up work.
//
// Where the processor has the AES instructions, a round is one instruction
// and the tables are not used. The key schedules stay the portable ones: the
// instructions take each round key as the 16 bytes of the state, so the
// big-endian words are byte-swapped as they are loaded, and the decryption
// schedule is already the equivalent inverse cipher that AESDEC expects.
// Counter mode takes four blocks at a time, which hides the latency of
// each round. The stub's build only encrypts and carries no round tables:
// its portable rounds work on bytes through the S-box alone, which costs
// speed but not the 8 KiB of tables; its counter mode has the instructions,
// a few hundred bytes of code.
#include "aes.h"

#include "byte_order.h"

#include <string.h>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(TK_CRYPTO_PORTABLE)
#define TK_AES_NI 1
#include <immintrin.h>

#include "cpu_feature.h"
#endif

namespace {

constexpr uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1)
      r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint32_t ror8(uint32_t x) { return (x >> 8) | (x << 24); }

// The forward and inverse S-boxes are separate objects so that a program
// that only encrypts (the stub's counter mode) carries the forward one only.
struct ByteTable {
  uint8_t b[256];
};

constexpr ByteTable make_sbox() {
  ByteTable t{};
  for (int x = 0; x < 256; x++) {
    // Multiplicative inverse in GF(2^8) (0 maps to 0), then the affine map.
    uint8_t inv = 0;
    for (int y = 1; y < 256 && x != 0; y++)
      if (gmul(uint8_t(x), uint8_t(y)) == 1) {
        inv = uint8_t(y);
        break;
      }
    uint8_t s = inv;
    for (int k = 1; k <= 4; k++)
      s ^= uint8_t((inv << k) | (inv >> (8 - k)));
    t.b[x] = uint8_t(s ^ 0x63);
  }
  return t;
}

constexpr ByteTable kSbox = make_sbox();

#ifndef TK_STUB_BUILD

constexpr ByteTable make_inv_sbox() {
  ByteTable t{};
  for (int x = 0; x < 256; x++)
    t.b[kSbox.b[x]] = uint8_t(x);
  return t;
}

constexpr ByteTable kInvSbox = make_inv_sbox();

struct RoundTables {
  uint32_t col[4][256];
};

// Column k of a round table is the byte product vector rotated k bytes.
constexpr RoundTables make_round_tables(bool inverse) {
  RoundTables r{};
  for (int x = 0; x < 256; x++) {
    uint32_t w = 0;
    if (!inverse) {
      uint8_t s = kSbox.b[x];
      w = uint32_t(gmul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | gmul(s, 3);
    } else {
      uint8_t is = kInvSbox.b[x];
      w = uint32_t(gmul(is, 14)) << 24 | uint32_t(gmul(is, 9)) << 16 |
          uint32_t(gmul(is, 13)) << 8 | gmul(is, 11);
    }
    for (int k = 0; k < 4; k++) {
      r.col[k][x] = w;
      w = ror8(w);
    }
  }
  return r;
}

constexpr RoundTables kTe = make_round_tables(false);
constexpr RoundTables kTd = make_round_tables(true);

#endif

inline uint32_t sub_word(uint32_t w) {
  return uint32_t(kSbox.b[w >> 24]) << 24 | uint32_t(kSbox.b[(w >> 16) & 0xFF]) << 16 |
         uint32_t(kSbox.b[(w >> 8) & 0xFF]) << 8 | kSbox.b[w & 0xFF];
}

#ifndef TK_STUB_BUILD
inline uint32_t b0(uint32_t w) { return w >> 24; }
inline uint32_t b1(uint32_t w) { return (w >> 16) & 0xFF; }
inline uint32_t b2(uint32_t w) { return (w >> 8) & 0xFF; }
inline uint32_t b3(uint32_t w) { return w & 0xFF; }
#endif

#ifdef TK_AES_NI

// Macros rather than functions: on i686 a function that passes vectors
// would change its ABI with the target attribute.
#define TK_AES_LOAD(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
#define TK_AES_STORE(p, x) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), (x))
// Loads the schedule's round keys, each as the instructions want it.
#define TK_AES_LOAD_KEYS(rk, ks)                                                   \
  do {                                                                             \
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, \
                                      1, 2, 3);                                    \
    for (uint32_t r = 0; r <= (ks)->rounds; r++)                                   \
      rk[r] = _mm_shuffle_epi8(TK_AES_LOAD((ks)->round_keys + 4 * r), swap);       \
  } while (0)

// One block through the rounds of ROUND and LAST.
#define TK_AES_BLOCK(x, rk, rounds, ROUND, LAST) \
  do {                                           \
    x = _mm_xor_si128(x, rk[0]);                 \
    for (uint32_t r = 1; r < (rounds); r++)      \
      x = ROUND(x, rk[r]);                       \
    x = LAST(x, rk[rounds]);                     \
  } while (0)

template <bool kForward>
__attribute__((target("aes,ssse3"))) void crypt_block_ni(const AesKeySchedule* ks,
                                                         const uint8_t* in, uint8_t* out) {
  __m128i rk[15];
  TK_AES_LOAD_KEYS(rk, ks);
  __m128i x = TK_AES_LOAD(in);
  if (kForward)
    TK_AES_BLOCK(x, rk, ks->rounds, _mm_aesenc_si128, _mm_aesenclast_si128);
  else
    TK_AES_BLOCK(x, rk, ks->rounds, _mm_aesdec_si128, _mm_aesdeclast_si128);
  TK_AES_STORE(out, x);
}

// The counter is the low 64-bit lane of the block as loaded, so one 64-bit
// addition steps it (wrapping as the byte-wise carry does). Four counter
// blocks go through the rounds together, then meet their data.
__attribute__((target("aes,ssse3"))) void ctr_xor_ni(const AesKeySchedule* ks, uint8_t* counter,
                                                     uint8_t* data, size_t blocks) {
  __m128i rk[15];
  TK_AES_LOAD_KEYS(rk, ks);
  const uint32_t rounds = ks->rounds;
  const __m128i one = _mm_set_epi32(0, 0, 0, 1);
  __m128i c = TK_AES_LOAD(counter);
  for (; blocks >= 4; blocks -= 4, data += 64) {
    __m128i x0 = _mm_add_epi64(c, one);
    __m128i x1 = _mm_add_epi64(x0, one);
    __m128i x2 = _mm_add_epi64(x1, one);
    c = _mm_add_epi64(x2, one);
    __m128i x3 = _mm_xor_si128(c, rk[0]);
    x0 = _mm_xor_si128(x0, rk[0]);
    x1 = _mm_xor_si128(x1, rk[0]);
    x2 = _mm_xor_si128(x2, rk[0]);
    for (uint32_t r = 1; r < rounds; r++) {
      x0 = _mm_aesenc_si128(x0, rk[r]);
      x1 = _mm_aesenc_si128(x1, rk[r]);
      x2 = _mm_aesenc_si128(x2, rk[r]);
      x3 = _mm_aesenc_si128(x3, rk[r]);
    }
    TK_AES_STORE(data, _mm_xor_si128(_mm_aesenclast_si128(x0, rk[rounds]), TK_AES_LOAD(data)));
    TK_AES_STORE(data + 16,
                 _mm_xor_si128(_mm_aesenclast_si128(x1, rk[rounds]), TK_AES_LOAD(data + 16)));
    TK_AES_STORE(data + 32,
                 _mm_xor_si128(_mm_aesenclast_si128(x2, rk[rounds]), TK_AES_LOAD(data + 32)));
    TK_AES_STORE(data + 48,
                 _mm_xor_si128(_mm_aesenclast_si128(x3, rk[rounds]), TK_AES_LOAD(data + 48)));
  }
  for (; blocks != 0; blocks--, data += 16) {
    c = _mm_add_epi64(c, one);
    __m128i x = c;
    TK_AES_BLOCK(x, rk, rounds, _mm_aesenc_si128, _mm_aesenclast_si128);
    TK_AES_STORE(data, _mm_xor_si128(x, TK_AES_LOAD(data)));
  }
  TK_AES_STORE(counter, c);
}

bool cpu_has_aes() { return cpu_x86_has(kCpuAes | kCpuSsse3); }

#endif

}  // namespace

bool aes_set_encrypt_key(const uint8_t* key, uint32_t key_bytes, AesKeySchedule* ks) {
  if (key_bytes != 16 && key_bytes != 24 && key_bytes != 32)
    return false;
  const uint32_t nk = key_bytes / 4;
  ks->rounds = nk + 6;
  const uint32_t total = 4 * (ks->rounds + 1);
  uint32_t* w = ks->round_keys;
  for (uint32_t i = 0; i < nk; i++)
    w[i] = read_u32_be(key + 4 * i);
  uint8_t rcon = 1;
  for (uint32_t i = nk; i < total; i++) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      temp = sub_word((temp << 8) | (temp >> 24)) ^ (uint32_t(rcon) << 24);
      rcon = xtime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      temp = sub_word(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  return true;
}

#ifndef TK_STUB_BUILD

bool aes_set_decrypt_key(const uint8_t* key, uint32_t key_bytes, AesKeySchedule* ks) {
  if (!aes_set_encrypt_key(key, key_bytes, ks))
    return false;
  uint32_t* w = ks->round_keys;
  const uint32_t rounds = ks->rounds;
  for (uint32_t i = 0, j = 4 * rounds; i < j; i += 4, j -= 4)
    for (uint32_t k = 0; k < 4; k++) {
      uint32_t tmp = w[i + k];
      w[i + k] = w[j + k];
      w[j + k] = tmp;
    }
  // InvMixColumns(x) = Td(S(x)): the inverse tables undo the S-box that
  // they fold in.
  for (uint32_t i = 4; i < 4 * rounds; i++) {
    uint32_t x = w[i];
    w[i] = kTd.col[0][kSbox.b[b0(x)]] ^ kTd.col[1][kSbox.b[b1(x)]] ^
           kTd.col[2][kSbox.b[b2(x)]] ^ kTd.col[3][kSbox.b[b3(x)]];
  }
  return true;
}

namespace {

// Column j of a round, and of the last one, reads byte k of state word
// j + k going forward and j - k going back (ShiftRows and its inverse).
#define AES_COLUMN(OP, s, j0, j1, j2, j3) \
  OP(s##j0, kForward ? s##j1 : s##j3, s##j2, kForward ? s##j3 : s##j1)
#define AES_TABLE_COLUMN(w0, w1, w2, w3) \
  (T.col[0][b0(w0)] ^ T.col[1][b1(w1)] ^ T.col[2][b2(w2)] ^ T.col[3][b3(w3)])
#define AES_SBOX_COLUMN(w0, w1, w2, w3)                                       \
  (uint32_t(S[b0(w0)]) << 24 | uint32_t(S[b1(w1)]) << 16 | uint32_t(S[b2(w2)]) << 8 | \
   S[b3(w3)])
#define AES_ROUND(t, s, rk)                                      \
  t##0 = AES_COLUMN(AES_TABLE_COLUMN, s, 0, 1, 2, 3) ^ (rk)[0]; \
  t##1 = AES_COLUMN(AES_TABLE_COLUMN, s, 1, 2, 3, 0) ^ (rk)[1]; \
  t##2 = AES_COLUMN(AES_TABLE_COLUMN, s, 2, 3, 0, 1) ^ (rk)[2]; \
  t##3 = AES_COLUMN(AES_TABLE_COLUMN, s, 3, 0, 1, 2) ^ (rk)[3];

// The cipher (kForward) or the equivalent inverse cipher from the tables.
template <bool kForward>
void crypt_block_tables(const AesKeySchedule* ks, const uint8_t* in, uint8_t* out) {
  const RoundTables& T = kForward ? kTe : kTd;
  const uint32_t* rk = ks->round_keys;
  uint32_t s0 = read_u32_be(in) ^ rk[0], s1 = read_u32_be(in + 4) ^ rk[1];
  uint32_t s2 = read_u32_be(in + 8) ^ rk[2], s3 = read_u32_be(in + 12) ^ rk[3];
  uint32_t t0, t1, t2, t3;
  // The state alternates between s and t: nine full rounds, two or four
  // more for the longer keys, each ending in t before the last round.
  AES_ROUND(t, s, rk + 4) AES_ROUND(s, t, rk + 8)
  AES_ROUND(t, s, rk + 12) AES_ROUND(s, t, rk + 16)
  AES_ROUND(t, s, rk + 20) AES_ROUND(s, t, rk + 24)
  AES_ROUND(t, s, rk + 28) AES_ROUND(s, t, rk + 32)
  AES_ROUND(t, s, rk + 36)
  if (ks->rounds > 10) {
    AES_ROUND(s, t, rk + 40) AES_ROUND(t, s, rk + 44)
    if (ks->rounds > 12) {
      AES_ROUND(s, t, rk + 48) AES_ROUND(t, s, rk + 52)
    }
  }
  rk += 4 * ks->rounds;
  const uint8_t* S = kForward ? kSbox.b : kInvSbox.b;
  write_u32_be(out, AES_COLUMN(AES_SBOX_COLUMN, t, 0, 1, 2, 3) ^ rk[0]);
  write_u32_be(out + 4, AES_COLUMN(AES_SBOX_COLUMN, t, 1, 2, 3, 0) ^ rk[1]);
  write_u32_be(out + 8, AES_COLUMN(AES_SBOX_COLUMN, t, 2, 3, 0, 1) ^ rk[2]);
  write_u32_be(out + 12, AES_COLUMN(AES_SBOX_COLUMN, t, 3, 0, 1, 2) ^ rk[3]);
}

template <bool kForward>
void crypt_block(const AesKeySchedule* ks, const uint8_t* in, uint8_t* out) {
#ifdef TK_AES_NI
  if (cpu_has_aes()) {
    crypt_block_ni<kForward>(ks, in, out);
    return;
  }
#endif
  crypt_block_tables<kForward>(ks, in, out);
}

}  // namespace

void aes_encrypt_block(const AesKeySchedule* ks, const uint8_t in[kAesBlockSize],
                       uint8_t out[kAesBlockSize]) {
  crypt_block<true>(ks, in, out);
}

void aes_decrypt_block(const AesKeySchedule* ks, const uint8_t in[kAesBlockSize],
                       uint8_t out[kAesBlockSize]) {
  crypt_block<false>(ks, in, out);
}

#else  // TK_STUB_BUILD

// The stub only encrypts (counter mode), and its size counts for more than
// its speed: the state is sixteen bytes, column-major as the block holds
// it, and each round works on bytes with the one S-box. Round key word j
// holds state bytes 4j..4j+3, most significant first.
namespace {

void add_round_key(uint8_t s[kAesBlockSize], const uint32_t* rk) {
  for (uint32_t i = 0; i < kAesBlockSize; i++)
    s[i] ^= uint8_t(rk[i >> 2] >> (24 - 8 * (i & 3)));
}

}  // namespace

void aes_encrypt_block(const AesKeySchedule* ks, const uint8_t in[kAesBlockSize],
                       uint8_t out[kAesBlockSize]) {
  const uint32_t* rk = ks->round_keys;
  uint8_t s[kAesBlockSize];
  memcpy(s, in, kAesBlockSize);
  add_round_key(s, rk);
  for (uint32_t round = 1;; round++) {
    // SubBytes and ShiftRows: row r of column c comes from column c + r.
    uint8_t t[kAesBlockSize];
    for (uint32_t i = 0; i < kAesBlockSize; i++)
      t[i] = kSbox.b[s[(i + 4 * (i & 3)) & 15]];
    if (round == ks->rounds) {
      memcpy(s, t, kAesBlockSize);
      add_round_key(s, rk + 4 * round);
      break;
    }
    // MixColumns: 2a_k + 3a_(k+1) + a_(k+2) + a_(k+3), that is
    // a_k + (all four) + 2(a_k + a_(k+1)).
    for (uint32_t c = 0; c < kAesBlockSize; c += 4) {
      const uint8_t all = uint8_t(t[c] ^ t[c + 1] ^ t[c + 2] ^ t[c + 3]);
      for (uint32_t k = 0; k < 4; k++)
        s[c + k] = uint8_t(t[c + k] ^ all ^ xtime(uint8_t(t[c + k] ^ t[c + ((k + 1) & 3)])));
    }
    add_round_key(s, rk + 4 * round);
  }
  memcpy(out, s, kAesBlockSize);
}

#endif  // TK_STUB_BUILD

void aes_ctr_xor(const AesKeySchedule* ks, uint8_t counter[kAesBlockSize], uint8_t* data,
                 size_t blocks) {
#ifdef TK_AES_NI
  if (cpu_has_aes()) {
    ctr_xor_ni(ks, counter, data, blocks);
    return;
  }
#endif
  uint8_t keystream[kAesBlockSize];
  for (; blocks != 0; blocks--, data += kAesBlockSize) {
    aes_next_counter(counter);
    aes_encrypt_block(ks, counter, keystream);
    for (uint32_t i = 0; i < kAesBlockSize; i += 4) {
      uint32_t d, k;
      memcpy(&d, data + i, 4);
      memcpy(&k, keystream + i, 4);
      d ^= k;
      memcpy(data + i, &d, 4);
    }
  }
}

// CRC-32 by slicing-by-8.
//
// The byte-at-a-time table method has a dependency chain of one lookup per
// byte. Slicing keeps eight tables: table[k][n] is the CRC contribution of
// byte n followed by k zero bytes, so eight input bytes are folded into the
// register with eight independent lookups whose results are XORed together.
// The loads overlap in the pipeline, which gives several times the
// throughput of the byte loop. The tables are computed at compile time, so
// there is no start-up work and no shared mutable state.
#include "crc32.h"

#include <string.h>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 8;

struct CrcTables {
  uint32_t t[kSlices][256];
};

constexpr CrcTables make_tables() {
  CrcTables tables{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++)
      c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    tables.t[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; n++)
    for (int k = 1; k < kSlices; k++)
      tables.t[k][n] = (tables.t[k - 1][n] >> 8) ^ tables.t[0][tables.t[k - 1][n] & 0xFF];
  return tables;
}

constexpr CrcTables kTables = make_tables();

inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

const uint32_t* crc32_table() { return kTables.t[0]; }

uint32_t update_crc32(uint32_t crc, const uint8_t* buf, uint32_t len) {
  if (buf == nullptr)
    return 0;
  const auto& t = kTables.t;
  uint32_t c = ~crc;
  // Align to 4 so that the word loads below are aligned (x86 does not need
  // it, but the loads then never straddle a cache line).
  while (len != 0 && (reinterpret_cast<uintptr_t>(buf) & 3) != 0) {
    c = t[0][(c ^ *buf++) & 0xFF] ^ (c >> 8);
    len--;
  }
  while (len >= 8) {
    uint32_t lo = c ^ load_le32(buf);
    uint32_t hi = load_le32(buf + 4);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    buf += 8;
    len -= 8;
  }
  while (len != 0) {
    c = t[0][(c ^ *buf++) & 0xFF] ^ (c >> 8);
    len--;
  }
  return ~c;
}

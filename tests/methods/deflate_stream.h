// Hand-made Deflate blocks for the decoder tests.
#pragma once

#include "bit_writer.h"
#include "deflate_format.h"

#include <numeric>

// The fixed literal/length and distance codes.
inline const Code& fixed_literal_code() {
  static const Code c = [] {
    std::vector<uint32_t> l(kFixedLiteralSymbols);
    for (uint32_t i = 0; i < kFixedLiteralSymbols; ++i)
      l[i] = fixed_literal_length(i);
    return Code(l);
  }();
  return c;
}
inline const Code& fixed_distance_code() {
  static const Code c(std::vector<uint32_t>(kDeflate64DistanceCodes, kFixedDistanceLength));
  return c;
}

inline void stored_block(BitWriter& w, bool final, const std::vector<uint8_t>& data) {
  w.bits(final, 1);
  w.bits(0, 2);
  w.align();
  w.bits(uint32_t(data.size()), 16);
  w.bits(uint32_t(~data.size()) & 0xFFFF, 16);
  for (uint8_t b : data) w.bits(b, 8);
}

// A dynamic block header that sends every code length with a 4-bit code
// (code-length symbols 0..15 all of length 4, so symbol s is code s).
inline void dynamic_header(BitWriter& w, bool final, const std::vector<uint32_t>& literal,
                           const std::vector<uint32_t>& distance) {
  w.bits(final, 1);
  w.bits(2, 2);
  w.bits(uint32_t(literal.size() - 257), 5);
  w.bits(uint32_t(distance.size() - 1), 5);
  w.bits(19 - 4, 4);
  for (uint8_t symbol : kCodeLengthOrder)
    w.bits(symbol < 16 ? 4 : 0, 3);
  for (uint32_t l : literal) w.code(l, 4);
  for (uint32_t l : distance) w.code(l, 4);
}

// Lengths of a usable dynamic code: literals 0..255 and 256 of 9 bits,
// lengths 257..(count-1) of 9 bits, with room made complete.
inline std::vector<uint32_t> flat_literal_lengths(uint32_t count = 286) {
  // 512 slots of 9 bits; fill the first `count` symbols, and give the rest of
  // the space to no one: an incomplete code. Make it complete by giving some
  // symbols 8 bits: k symbols of 8 bits and (count - k) of 9 bits fill 512
  // when 2k + (count - k) = 512, k = 512 - count.
  std::vector<uint32_t> l(count, 9);
  for (uint32_t i = 0; i < 512 - count; ++i) l[i] = 8;
  return l;
}

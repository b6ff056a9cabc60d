// The bit reader of the Shrink and Reduce decoders: bits least significant
// first, the buffer refilled a byte at a time up to 25 bits.
//
// Input past the entry's end reads as zero bits and sets `ended`; `overrun`
// counts such bits that a decoder actually took, so a decoder can tell a
// stream that merely ends after its last code from one that is cut short.
#pragma once

#include "method_host.h"

struct LegacyBitReader {
  uint32_t buffer = 0;
  uint32_t count = 0;
  uint32_t pad = 0;  // zero bits held that stand for missing input
  uint32_t overrun = 0;
  bool ended = false;

  void fill() {
    while (count <= 24) {
      if (!ended) {
        const int32_t c = take_input_byte();
        if (c >= 0) {
          buffer |= uint32_t(c) << count;
          count += 8;
          continue;
        }
        ended = true;
      }
      pad += 32 - count;
      count = 32;
    }
  }

  // Whether n more bits of real input are held or can be read.
  bool has_bits(uint32_t n) {
    if (count - pad < n && !ended) fill();
    return count - pad >= n;
  }

  // The next n (<= 24) bits.
  uint32_t bits(uint32_t n) {
    if (count < n) fill();
    const uint32_t v = buffer & ((1u << n) - 1);
    buffer >>= n;
    count -= n;
    if (count < pad) {
      overrun += pad - count;
      pad = count;
    }
    return v;
  }
};

// Writes hand-made compressed streams for the decoder tests: bits least
// significant first, Huffman codes most significant first, canonical codes
// from lengths as Deflate assigns them.
#pragma once

#include <stdint.h>

#include <vector>

class BitWriter {
 public:
  void bits(uint32_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) bit((value >> i) & 1);
  }
  // A code of len bits, sent from its most significant bit.
  void code(uint32_t value, uint32_t len) {
    for (uint32_t i = len; i-- > 0;) bit((value >> i) & 1);
  }
  void align() {
    while (count_ & 7) bit(0);
  }
  void byte(uint8_t b) {
    align();
    bytes_.push_back(b);
  }
  std::vector<uint8_t> finish() {
    align();
    return bytes_;
  }

 private:
  void bit(uint32_t b) {
    if ((count_ & 7) == 0) bytes_.push_back(0);
    bytes_.back() |= uint8_t(b << (count_ & 7));
    ++count_;
  }
  std::vector<uint8_t> bytes_;
  uint64_t count_ = 0;
};

// Canonical codes for the given lengths (0: no code).
inline std::vector<uint32_t> canonical_codes(const std::vector<uint32_t>& lengths) {
  uint32_t counts[17] = {}, next[17] = {};
  for (uint32_t l : lengths) ++counts[l];
  counts[0] = 0;
  uint32_t code = 0;
  for (int len = 1; len <= 16; ++len) {
    code = (code + counts[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

// A Huffman code for writing symbols.
struct Code {
  std::vector<uint32_t> lengths, codes;
  explicit Code(std::vector<uint32_t> l) : lengths(std::move(l)), codes(canonical_codes(lengths)) {}
  void put(BitWriter& w, uint32_t sym) const { w.code(codes[sym], lengths[sym]); }
};

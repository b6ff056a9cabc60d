// A small reference decoder for the encoder's tests: decodes a raw Deflate
// or Deflate64 stream and records what it is made of (block types, the
// matches with their length codes), so that tests can check how the encoder
// expressed the data, not only that it decodes.
#pragma once

#include "deflate_format.h"

#include <stdint.h>

#include <stdexcept>
#include <vector>

namespace deflate_trace {

// The symbol is kept because length alone does not reveal it: in Deflate64, code 285 can also
// express lengths that have shorter codes of their own.
struct Match {
  uint32_t length;
  uint32_t distance;
  uint32_t length_symbol;  // 257..285
};

// Blocks share one output and one match list, in stream order. The output also serves as the
// decoder's window, so matches may reach back into earlier blocks.
struct Trace {
  std::vector<uint8_t> output;
  std::vector<int> block_types;  // 0 stored, 1 fixed, 2 dynamic
  std::vector<Match> matches;
  size_t bytes_used = 0;  // input bytes up to the end of the last block
};

// Good for one run() only, since position, bit buffer and trace are not reset. The input is
// referenced, not copied, and must outlive the decoder. Malformed input throws std::runtime_error.
class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size, bool deflate64)
      : data_(data), size_(size), deflate64_(deflate64) {}

  Trace run() {
    bool last = false;
    while (!last) {
      last = bits(1) != 0;
      int type = int(bits(2));
      trace_.block_types.push_back(type);
      if (type == 0) {
        stored();
      } else if (type == 1) {
        std::vector<uint8_t> lengths(kFixedLiteralSymbols, 0);
        for (uint32_t i = 0; i < kFixedLiteralSymbols; i++)
          lengths[i] = uint8_t(fixed_literal_length(i));
        // resize fills only the added entries, so the distance lengths follow the literal lengths
        // in one array, the layout codes() expects.
        lengths.resize(kFixedLiteralSymbols + kDeflate64DistanceCodes, kFixedDistanceLength);
        codes(lengths, kFixedLiteralSymbols, kDeflate64DistanceCodes);
      } else if (type == 2) {
        dynamic();
      } else {
        throw std::runtime_error("block type 3");
      }
    }
    // bits() fetches a byte only when it needs one, so pos_ is just past the byte holding the last
    // bit used; padding in that byte is included.
    trace_.bytes_used = pos_;
    return trace_;
  }

 private:
  // A canonical code: count[n] is the number of codes of n bits, and symbol lists the used symbols
  // by length, then by value.
  struct Huffman {
    std::vector<uint16_t> count, symbol;
  };

  // Takes the least significant bits first. Fewer than 8 bits remain after a call, so 64 bits
  // easily hold them plus the largest request of 16.
  uint32_t bits(int n) {
    while (have_ < n) {
      if (pos_ >= size_) throw std::runtime_error("input ends");
      buf_ |= uint64_t(data_[pos_++]) << have_;
      have_ += 8;
    }
    uint32_t v = uint32_t(buf_ & ((uint64_t(1) << n) - 1));
    buf_ >>= n;
    have_ -= n;
    return v;
  }

  Huffman build(const uint8_t* lengths, int n) {
    Huffman h;
    h.count.assign(16, 0);
    h.symbol.assign(n, 0);
    for (int i = 0; i < n; i++) h.count[lengths[i]]++;
    std::vector<uint16_t> offs(16, 0);
    h.count[0] = 0;
    // Finds where each length's symbols start. Lengths {2, 1, 2} give offsets 0 for one bit and 1
    // for two, so the symbols are ordered 1, 0, 2.
    for (int len = 1; len < 15; len++) offs[len + 1] = uint16_t(offs[len] + h.count[len]);
    for (int i = 0; i < n; i++)
      if (lengths[i]) h.symbol[offs[lengths[i]]++] = uint16_t(i);
    return h;
  }

  // Reads one bit at a time, with first as the lowest code of the current length and index as its
  // place in symbol. With lengths {2, 1, 2}, bits 1, 1 make code 3; first is 2 and index 1, so
  // symbol[2] = 2 is returned.
  int decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; len++) {
      code |= int(bits(1));
      int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    throw std::runtime_error("bad code");
  }

  void stored() {
    // What is left in the buffer is less than a byte, so dropping it moves to the byte boundary
    // where the length begins.
    buf_ = 0;
    have_ = 0;
    uint32_t len = bits(16);
    uint32_t nlen = bits(16);
    if ((len ^ 0xFFFF) != nlen) throw std::runtime_error("LEN/NLEN");
    for (uint32_t i = 0; i < len; i++) trace_.output.push_back(uint8_t(bits(8)));
  }

  void dynamic() {
    int hlit = int(bits(5)) + 257, hdist = int(bits(5)) + 1, hclen = int(bits(4)) + 4;
    uint8_t cl[kCodeLengthCodes] = {0};
    for (int i = 0; i < hclen; i++)
      cl[kCodeLengthOrder[i]] = uint8_t(bits(3));
    Huffman clh = build(cl, 19);
    // Both codes' lengths form one sequence, so a repeat may run from the literal lengths into the
    // distance lengths.
    std::vector<uint8_t> lengths(hlit + hdist);
    int i = 0;
    while (i < hlit + hdist) {
      int sym = decode(clh);
      if (sym < 16) {
        lengths[i++] = uint8_t(sym);
        continue;
      }
      int rep, val = 0;
      if (sym == 16) {
        if (i == 0) throw std::runtime_error("repeat first");
        val = lengths[i - 1];
        rep = 3 + int(bits(2));
      } else if (sym == 17) {
        rep = 3 + int(bits(3));
      } else {
        rep = 11 + int(bits(7));
      }
      if (i + rep > hlit + hdist) throw std::runtime_error("run too long");
      while (rep--) lengths[i++] = uint8_t(val);
    }
    std::vector<uint8_t> all(lengths.begin(), lengths.begin() + hlit);
    // Unused symbols get length 0, so the distance lengths begin at 288 whatever hlit was: with
    // hlit = 257, 31 zeros are added.
    all.resize(288, 0);
    all.insert(all.end(), lengths.begin() + hlit, lengths.end());
    all.resize(288 + 32, 0);
    codes(all, 288, 32);
  }

  void codes(const std::vector<uint8_t>& lengths, int nlit, int ndist) {
    Huffman lit = build(lengths.data(), nlit);
    Huffman dist = build(lengths.data() + nlit, ndist);
    for (;;) {
      int sym = decode(lit);
      if (sym < 256) {
        trace_.output.push_back(uint8_t(sym));
        continue;
      }
      if (sym == 256) return;
      sym -= 257;
      // Symbols 286 and 287 have fixed codes but no meaning; they arrive here as 29 and 30 and
      // would index past the length tables.
      if (sym >= 29) throw std::runtime_error("bad length symbol");
      uint32_t len;
      if (sym == 28 && deflate64_)
        len = 3 + bits(16);
      else
        len = kLengthBase[sym] + bits(kLengthExtraBits[sym]);
      int dsym = decode(dist);
      uint32_t distance = kDistanceBase[dsym] + bits(kDistanceExtraBits[dsym]);
      if (distance > trace_.output.size()) throw std::runtime_error("distance too far");
      trace_.matches.push_back({len, distance, uint32_t(sym + 257)});
      // Fixed before the output grows. Copying byte by byte lets a match overlap itself: distance
      // 1 and length 5 repeat the last byte five times.
      size_t from = trace_.output.size() - distance;
      for (uint32_t k = 0; k < len; k++) trace_.output.push_back(trace_.output[from + k]);
    }
  }

  const uint8_t* data_;
  size_t size_;
  bool deflate64_;
  size_t pos_ = 0;
  uint64_t buf_ = 0;
  int have_ = 0;
  Trace trace_;
};

inline Trace decode(const std::vector<uint8_t>& data, bool deflate64) {
  return Decoder(data.data(), data.size(), deflate64).run();
}

}  // namespace deflate_trace

// Explode (method 6).
//
// Literals, lengths and distances are Shannon-Fano coded. The format's code
// assignment (longest codes first, counting up, bits reversed) gives each
// symbol the bitwise complement of its canonical Huffman code, so the
// canonical tables of huffman_table.h serve, indexed with the complemented input
// bits. A tree description is a run-length list of code lengths; every
// symbol has a code.
//
// A match is a bit 0, the low 6 (4 KiB dictionary) or 7 (8 KiB) distance
// bits raw, the distance's high part through its tree, and the length
// through its tree (code 63 takes 8 more bits). Positions before the
// entry's first byte read as zeros. The uncompressed size ends the entry;
// compressed bytes left over then are reported (result 5) so the caller can
// say how many were used.
#include "explode.h"

#include "huffman_table.h"
#include "method_host.h"
#include "zip_format.h"

namespace {

constexpr uint64_t kWideDistanceThreshold = 200000;

// Compressed bytes that the tree descriptions of the entry took.
uint64_t tree_bytes;

// Bits least significant first, taken only as needed. Missing input reads as
// zero bits; `overrun` tells that a decoder used such bits.
struct ExplodeBits {
  uint32_t buffer = 0;
  uint32_t count = 0;
  uint32_t pad = 0;
  bool overrun = false;
  uint64_t taken = 0;  // compressed bytes taken from the host

  void need(uint32_t n) {
    while (count < n) {
      const int32_t c = take_input_byte();
      if (c < 0) {
        pad += 8;
      } else {
        buffer |= uint32_t(c) << count;
        ++taken;
      }
      count += 8;
    }
  }
  void drop(uint32_t n) {
    buffer >>= n;
    count -= n;
    if (count < pad) {
      overrun = true;
      pad = count;
    }
  }
  uint32_t bits(uint32_t n) {
    need(n);
    const uint32_t v = buffer & ((1u << n) - 1);
    drop(n);
    return v;
  }
};

// Decodes one symbol from a tree (complemented bits); null for an invalid
// code.
const HuffmanTableEntry* decode(ExplodeBits& in, const HuffmanTableEntry* table, uint32_t lookup) {
  in.need(lookup);
  const HuffmanTableEntry* e = table + (~in.buffer & ((1u << lookup) - 1));
  while (e->op > kOpLiteral) {
    if (e->op == kOpInvalid) return nullptr;
    in.drop(e->bits);
    const uint32_t k = e->op - kOpLiteral;
    in.need(k);
    e = table + e->value + (~in.buffer & ((1u << k) - 1));
  }
  in.drop(e->bits);
  return e;
}

ExplodeResult build_tree(const uint32_t* lengths, uint32_t count, uint32_t simple,
                         const uint16_t* bases, const uint8_t* extra, HuffmanTableHolder* tree) {
  const HuffmanResult r = build_huffman_table(lengths, count, simple, bases, extra, &tree->table,
                                              &tree->lookup_bits);
  if (r == kHuffmanOversubscribed) return kExplodeBadTree;
  if (r == kHuffmanIncomplete || !tree->table) return kExplodeBadCode;
  return kExplodeOk;
}

}  // namespace

ExplodeResult read_implode_tree(uint32_t* lengths, uint32_t count) {
  const int32_t first = take_input_byte();
  if (first < 0) return kExplodeBadTreeData;
  tree_bytes += 2 + uint32_t(first);  // the count byte and the lengths
  uint32_t filled = 0;
  for (int32_t n = first + 1; n > 0; --n) {
    const int32_t b = take_input_byte();
    if (b < 0) return kExplodeBadTreeData;
    const uint32_t repeat = (uint32_t(b) >> 4) + 1;
    const uint32_t length = (uint32_t(b) & 15) + 1;
    if (filled + repeat > count) return kExplodeBadTreeData;
    for (uint32_t i = 0; i < repeat; ++i) lengths[filled++] = length;
  }
  return filled == count ? kExplodeOk : kExplodeBadTreeData;
}

ExplodeResult explode_entry() {
  const bool literal_tree = (decoder_entry.flags & kFlagCompressionOption2) != 0;
  const bool large_dictionary = (decoder_entry.flags & kFlagCompressionOption1) != 0;
  const uint32_t low_bits = large_dictionary ? 7 : 6;
  const uint64_t compressed = decoder_entry.compressed_size;
  tree_bytes = 0;

  uint16_t length_base[64], distance_base[64];
  uint8_t length_extra[64];
  for (uint32_t i = 0; i < 64; ++i) {
    length_base[i] = uint16_t(i + (literal_tree ? 3 : 2));
    length_extra[i] = i == 63 ? 8 : 0;
    distance_base[i] = uint16_t(1 + (i << low_bits));
  }

  uint32_t lengths[256];
  HuffmanTableHolder literals, length_tree, distances;
  literals.lookup_bits = 9;
  length_tree.lookup_bits = 7;
  distances.lookup_bits = compressed > kWideDistanceThreshold ? 8 : 7;
  ExplodeResult r;
  if (literal_tree) {
    if ((r = read_implode_tree(lengths, 256)) != kExplodeOk) return r;
    if ((r = build_tree(lengths, 256, 256, nullptr, nullptr, &literals)) != kExplodeOk) return r;
  }
  if ((r = read_implode_tree(lengths, 64)) != kExplodeOk) return r;
  if ((r = build_tree(lengths, 64, 0, length_base, length_extra, &length_tree)) != kExplodeOk)
    return r;
  if ((r = read_implode_tree(lengths, 64)) != kExplodeOk) return r;
  if ((r = build_tree(lengths, 64, 0, distance_base, nullptr, &distances)) != kExplodeOk) return r;
  ExplodeBits in;
  uint8_t* const window = decoder_window;
  const uint64_t size = decoder_entry.output_limit;
  uint64_t produced = 0;
  uint32_t pos = 0;
  auto put = [&](uint8_t b) {
    window[pos++] = b;
    ++produced;
    if (pos == kDecoderWindowSize) {
      flush_output(window, kDecoderWindowSize, 0);
      pos = 0;
    }
  };

  ExplodeResult result = kExplodeOk;
  while (produced < size) {
    if (in.overrun) {
      result = kExplodeBadCode;
      break;
    }
    if (in.bits(1)) {
      if (literal_tree) {
        const HuffmanTableEntry* e = decode(in, literals.table, uint32_t(literals.lookup_bits));
        if (!e) {
          result = kExplodeBadCode;
          break;
        }
        put(uint8_t(e->value));
      } else {
        put(uint8_t(in.bits(8)));
      }
      continue;
    }
    const uint32_t low = in.bits(low_bits);
    const HuffmanTableEntry* d = decode(in, distances.table, uint32_t(distances.lookup_bits));
    if (!d) {
      result = kExplodeBadCode;
      break;
    }
    const uint32_t distance = d->value + low;
    const HuffmanTableEntry* l = decode(in, length_tree.table, uint32_t(length_tree.lookup_bits));
    if (!l) {
      result = kExplodeBadCode;
      break;
    }
    uint32_t length = l->value;
    if (l->op) length += in.bits(l->op);
    for (; length > 0 && produced < size; --length) {
      const uint8_t b =
          distance > produced ? 0 : window[(pos - distance) & (kDecoderWindowSize - 1)];
      put(b);
    }
  }
  if (result == kExplodeOk && in.overrun) result = kExplodeBadCode;
  flush_output(window, pos, 0);
  if (result != kExplodeOk) return result;

  // Compressed bytes not used: never taken, or whole bytes still buffered.
  const uint64_t taken = tree_bytes + in.taken;
  const uint64_t left = (compressed > taken ? compressed - taken : 0) + (in.count - in.pad) / 8;
  if (left == 0) return kExplodeOk;
  decoder_entry.used_compressed = compressed - left;
  return kExplodeBytesLeft;
}

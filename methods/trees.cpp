// The Deflate encoder's back end: collects literals and matches, chooses a
// block form, builds the Huffman codes and writes the blocks.
//
// Per block, the literals and matches are buffered as symbols (a flag bit
// per symbol tells matches from literals) while their frequencies are
// counted. At a flush the dynamic codes are built from the frequencies
// (length-limited Huffman codes: a heap of nodes by frequency, ties going to
// the shallower subtree, then overlong codes pushed back up to the limit),
// and the exact bit cost of the block is known for three forms: dynamic
// codes (the code description included), the fixed codes, and the bytes
// stored as they are. The cheapest form is written; an entry whose only
// block would not shrink becomes a stored entry when the output can be
// rewritten.
//
// The builder's build writes every block with dynamic codes.
#include "deflate_internal.h"

#include <stdlib.h>

namespace {

const char kSourceName[] = "trees";

// The encoder's own view of the format's counts, as ints for its heap
// indices.
constexpr int kLengthSymbolCodes = int(kLengthCodes);
constexpr int kLiterals = int(kLiteralSymbols);
constexpr int kEndOfBlock = int(kEndOfBlockSymbol);
constexpr int kLitLenCodes = kLiterals + 1 + kLengthSymbolCodes;  // 286
constexpr int kFixedLitLenCodes = int(kFixedLiteralSymbols);
constexpr int kCodeLengthSymbols = int(kCodeLengthCodes);
constexpr int kDistanceSymbols = kEncoderDistanceCodes;
constexpr int kHeapSize = 2 * kLitLenCodes + 1;
#if defined(TK_BUILDER_BUILD)
constexpr int kDistanceCodeTableHigh = 256;
#else
constexpr int kDistanceCodeTableHigh = 512;
#endif

struct TreeNode {
  uint32_t freq;
  uint16_t code;
  uint16_t len;
  uint16_t parent;
};

// What a tree is built from and what building it found.
struct TreeDesc {
  TreeNode* tree;
  int elements;
  int max_code;  // highest symbol with a nonzero frequency
  const TreeNode* fixed;  // the fixed code, for its cost; null for none
  const uint8_t* extra_bits;
  int extra_base;  // first symbol with extra bits
  uint32_t max_length;
};

struct DeflateTreeState {
  TreeNode lit_len[kHeapSize];
  TreeNode distance[2 * kDistanceSymbols + 1];
  TreeNode code_length[2 * kCodeLengthSymbols + 1];
  TreeNode fixed_lit_len[kFixedLitLenCodes];
  TreeNode fixed_distance[kDistanceSymbols];

  uint8_t length_code[256];  // by length - 3
  uint8_t distance_code_low[256];  // by distance - 1 below 256
  uint8_t distance_code_high[kDistanceCodeTableHigh];  // by (distance - 1) / 128
  uint16_t base_length[kLengthSymbolCodes];
  uint32_t base_distance[kDistanceSymbols];
  uint8_t extra_length_bits[kLengthSymbolCodes];
  bool deflate64;

  // The block's symbols.
#if defined(TK_BUILDER_BUILD)
  LengthOrLiteral* symbols;
  uint16_t* distances;
  uint8_t* flag_bytes;
#else
  LengthOrLiteral symbols[kSymbolBufferSize];
  uint16_t distances[kSymbolBufferSize];
  uint8_t flag_bytes[kSymbolBufferSize / 8];
#endif
  uint32_t symbol_count;
  uint32_t distance_count;
  uint32_t flag_count;
  uint8_t flags;
  uint8_t flag_bit;

  uint64_t optimal_bits;
  uint64_t fixed_bits;
  uint64_t compressed_bits;

  uint16_t* text_attribute;
  uint16_t* method;

  int heap[kHeapSize];
  int heap_len;
  int heap_max;
  uint8_t depth[kHeapSize];
  uint16_t bl_count[kMaxCodeBits + 1];
};

DeflateTreeState trees;

[[noreturn]] void trees_assert(int line) { report_assert_failure(kSourceName, line); }

inline uint32_t distance_code(uint32_t dist) {
  if (dist < 256)
    return trees.distance_code_low[dist];
  if ((dist >> 7) >= uint32_t(kDistanceCodeTableHigh))
    trees_assert(__LINE__);
  return trees.distance_code_high[dist >> 7];
}

inline uint32_t length_code(uint32_t lc) {
  if (trees.deflate64 && lc >= 256)
    return kLengthSymbolCodes - 1;
  return trees.length_code[lc];
}

// Canonical codes from the lengths (bl_count holds the count per length).
void assign_codes(TreeNode* tree, int max_code) {
  uint16_t next_code[kMaxCodeBits + 1];
  uint32_t code = 0;
  for (uint32_t bits = 1; bits <= kMaxCodeBits; bits++) {
    code = (code + trees.bl_count[bits - 1]) << 1;
    next_code[bits] = uint16_t(code);
  }
  for (int n = 0; n <= max_code; n++) {
    uint32_t len = tree[n].len;
    if (len != 0)
      tree[n].code = uint16_t(reverse_bits(next_code[len]++, len));
  }
}

void build_static_tables() {
  uint32_t length = 0;
  for (int code = 0; code < kLengthSymbolCodes - 1; code++) {
    trees.base_length[code] = uint16_t(length);
    for (uint32_t n = 0; n < (1u << kLengthExtraBits[code]); n++)
      trees.length_code[length++] = uint8_t(code);
  }
  // Length 258 has a code of its own; it overrides the last slot of code
  // 284. In Deflate64 code 285 is length 3 plus 16 extra bits.
  trees.length_code[255] = kLengthSymbolCodes - 1;
  trees.base_length[kLengthSymbolCodes - 1] = 0;

  uint32_t dist = 0;
  int code = 0;
  for (; code < 16; code++) {
    trees.base_distance[code] = dist;
    for (uint32_t n = 0; n < (1u << kDistanceExtraBits[code]); n++)
      trees.distance_code_low[dist++] = uint8_t(code);
  }
  dist >>= 7;
  for (; code < kDistanceSymbols; code++) {
    trees.base_distance[code] = dist << 7;
    for (uint32_t n = 0; n < (1u << (kDistanceExtraBits[code] - 7)); n++)
      trees.distance_code_high[dist++] = uint8_t(code);
  }
  if (dist != uint32_t(kDistanceCodeTableHigh))
    trees_assert(__LINE__);

  for (uint32_t bits = 0; bits <= kMaxCodeBits; bits++)
    trees.bl_count[bits] = 0;
  for (int n = 0; n < kFixedLitLenCodes; n++) {
    uint16_t len = uint16_t(fixed_literal_length(uint32_t(n)));
    trees.fixed_lit_len[n].len = len;
    trees.bl_count[len]++;
  }
  assign_codes(trees.fixed_lit_len, kFixedLitLenCodes - 1);
  for (int n = 0; n < kDistanceSymbols; n++) {
    trees.fixed_distance[n].len = kFixedDistanceLength;
    trees.fixed_distance[n].code = uint16_t(reverse_bits(uint32_t(n), kFixedDistanceLength));
  }
}

void init_block() {
  for (int n = 0; n < kLitLenCodes; n++) trees.lit_len[n].freq = 0;
  for (int n = 0; n < kDistanceSymbols; n++)
    trees.distance[n].freq = 0;
  for (int n = 0; n < kCodeLengthSymbols; n++)
    trees.code_length[n].freq = 0;
  trees.lit_len[kEndOfBlock].freq = 1;
  trees.optimal_bits = 0;
  trees.fixed_bits = 0;
  trees.symbol_count = 0;
  trees.distance_count = 0;
  trees.flag_count = 0;
  trees.flags = 0;
  trees.flag_bit = 1;
}

inline bool smaller(const TreeNode* tree, int n, int m) {
  return tree[n].freq < tree[m].freq ||
         (tree[n].freq == tree[m].freq && trees.depth[n] <= trees.depth[m]);
}

// Restores the heap property from node k down.
void sift_down(const TreeNode* tree, int k) {
  int* heap = trees.heap;
  int v = heap[k];
  int j = k << 1;
  while (j <= trees.heap_len) {
    if (j < trees.heap_len && smaller(tree, heap[j + 1], heap[j]))
      j++;
    if (smaller(tree, v, heap[j]))
      break;
    heap[k] = heap[j];
    k = j;
    j <<= 1;
  }
  heap[k] = v;
}

// Code lengths from the finished tree (heap[heap_max..] lists the nodes from
// the root down), limited to desc.max_length; adds the block's cost in bits
// under this code and under the fixed one.
void assign_lengths(TreeDesc& desc) {
  TreeNode* tree = desc.tree;
  const int max_code = desc.max_code;
  const uint32_t max_length = desc.max_length;
  for (uint32_t bits = 0; bits <= kMaxCodeBits; bits++)
    trees.bl_count[bits] = 0;

  tree[trees.heap[trees.heap_max]].len = 0;
  int overflow = 0;
  int h;
  for (h = trees.heap_max + 1; h < kHeapSize; h++) {
    int n = trees.heap[h];
    uint32_t bits = tree[tree[n].parent].len + 1u;
    if (bits > max_length) {
      bits = max_length;
      overflow++;
    }
    tree[n].len = uint16_t(bits);
    if (n > max_code)
      continue;  // an inner node
    trees.bl_count[bits]++;
    uint32_t extra = n >= desc.extra_base ? desc.extra_bits[n - desc.extra_base] : 0;
    uint64_t f = tree[n].freq;
    trees.optimal_bits += f * (bits + extra);
    if (desc.fixed != nullptr)
      trees.fixed_bits += f * (desc.fixed[n].len + extra);
  }
  if (overflow == 0)
    return;

  // Each step takes a leaf from the deepest full level up one (its brother
  // moves up into the parent's place) and hangs two leaves from a shorter
  // one, which frees two of the overflowing positions.
  do {
    uint32_t bits = max_length - 1;
    while (trees.bl_count[bits] == 0) bits--;
    trees.bl_count[bits]--;
    trees.bl_count[bits + 1] += 2;
    trees.bl_count[max_length]--;
    overflow -= 2;
  } while (overflow > 0);

  // Hand out the corrected lengths again, longest to the least frequent.
  h = kHeapSize;
  for (uint32_t bits = max_length; bits != 0; bits--) {
    uint32_t n = trees.bl_count[bits];
    while (n != 0) {
      int m = trees.heap[--h];
      if (m > max_code)
        continue;
      if (tree[m].len != bits) {
        trees.optimal_bits += (int64_t(bits) - int64_t(tree[m].len)) * int64_t(tree[m].freq);
        tree[m].len = uint16_t(bits);
      }
      n--;
    }
  }
}

void build_tree(TreeDesc& desc) {
  TreeNode* tree = desc.tree;
  int max_code = -1;
  trees.heap_len = 0;
  trees.heap_max = kHeapSize;
  for (int n = 0; n < desc.elements; n++) {
    if (tree[n].freq != 0) {
      trees.heap[++trees.heap_len] = max_code = n;
      trees.depth[n] = 0;
    } else {
      tree[n].len = 0;
    }
  }
  // A code needs two symbols: add dummies of frequency 1, which cost nothing
  // since they are never sent.
  while (trees.heap_len < 2) {
    int node = trees.heap[++trees.heap_len] = max_code < 2 ? ++max_code : 0;
    tree[node].freq = 1;
    trees.depth[node] = 0;
    trees.optimal_bits--;
    if (desc.fixed != nullptr)
      trees.fixed_bits -= desc.fixed[node].len;
  }
  desc.max_code = max_code;

  for (int n = trees.heap_len / 2; n >= 1; n--) sift_down(tree, n);

  int node = desc.elements;
  do {
    int n = trees.heap[1];
    trees.heap[1] = trees.heap[trees.heap_len--];
    sift_down(tree, 1);
    int m = trees.heap[1];
    trees.heap[--trees.heap_max] = n;
    trees.heap[--trees.heap_max] = m;
    tree[node].freq = tree[n].freq + tree[m].freq;
    trees.depth[node] =
        uint8_t((trees.depth[n] >= trees.depth[m] ? trees.depth[n] : trees.depth[m]) + 1);
    tree[n].parent = tree[m].parent = uint16_t(node);
    trees.heap[1] = node++;
    sift_down(tree, 1);
  } while (trees.heap_len >= 2);
  trees.heap[--trees.heap_max] = trees.heap[1];

  assign_lengths(desc);
  assign_codes(tree, max_code);
}

inline uint16_t length_at(const TreeNode* tree, int n, int max_code) {
  return n <= max_code ? tree[n].len : uint16_t(0xFFFF);
}

// Walks the code lengths of tree in the code-length code's terms: calls
// emit(symbol, extra) for each code-length symbol that describes them, in
// order, with the value of its extra bits (runs of 3 to 6 repeats, of 3 to
// 10 and of 11 to 138 zeros; shorter runs as lengths).
template <typename Emit>
void walk_length_runs(const TreeNode* tree, int max_code, Emit emit) {
  int prevlen = -1;
  int nextlen = tree[0].len;
  int count = 0;
  int max_count = nextlen == 0 ? 138 : 7;
  int min_count = nextlen == 0 ? 3 : 4;
  for (int n = 0; n <= max_code; n++) {
    int curlen = nextlen;
    nextlen = length_at(tree, n + 1, max_code);
    if (++count < max_count && curlen == nextlen)
      continue;
    if (count < min_count) {
      do emit(uint32_t(curlen), 0u);
      while (--count != 0);
    } else if (curlen != 0) {
      if (curlen != prevlen) {
        emit(uint32_t(curlen), 0u);
        count--;
      }
      emit(kRepeatPrevious, uint32_t(count - 3));
    } else if (count <= 10) {
      emit(kRepeatZero, uint32_t(count - 3));
    } else {
      emit(kRepeatZeroLong, uint32_t(count - 11));
    }
    count = 0;
    prevlen = curlen;
    if (nextlen == 0) {
      max_count = 138;
      min_count = 3;
    } else if (curlen == nextlen) {
      max_count = 6;
      min_count = 3;
    } else {
      max_count = 7;
      min_count = 4;
    }
  }
}

// Counts the code-length symbols that describe tree's code lengths.
void count_length_runs(const TreeNode* tree, int max_code) {
  TreeNode* bl = trees.code_length;
  walk_length_runs(tree, max_code, [bl](uint32_t symbol, uint32_t) { bl[symbol].freq++; });
}

inline void put_block_header(uint32_t type, bool last) { put_bits(type << 1 | (last ? 1 : 0), 3); }

inline void put_code(const TreeNode* tree, uint32_t symbol) {
  put_bits(tree[symbol].code, tree[symbol].len);
}

// Sends tree's code lengths with the code-length code.
void send_length_runs(const TreeNode* tree, int max_code) {
  const TreeNode* bl = trees.code_length;
  walk_length_runs(tree, max_code, [bl](uint32_t symbol, uint32_t extra) {
    put_code(bl, symbol);
    if (kCodeLengthExtraBits[symbol] != 0) put_bits(extra, kCodeLengthExtraBits[symbol]);
  });
}

void write_symbols(const TreeNode* lit_len, const TreeNode* distance) {
  uint32_t d = 0;
  uint8_t flags = 0;
  for (uint32_t i = 0; i < trees.symbol_count; i++) {
    if ((i & 7) == 0)
      flags = trees.flag_bytes[i >> 3];
    uint32_t lc = trees.symbols[i];
    if ((flags & 1) == 0) {
      put_code(lit_len, lc);
    } else {
      uint32_t code = length_code(lc);
      put_code(lit_len, code + kLiterals + 1);
      uint32_t extra = trees.extra_length_bits[code];
      if (extra != 0)
        put_bits(lc - trees.base_length[code], extra);
      uint32_t dist = trees.distances[d++];
      code = distance_code(dist);
      if (code >= uint32_t(kDistanceSymbols))
        trees_assert(__LINE__);
      put_code(distance, code);
      extra = kDistanceExtraBits[code];
      if (extra != 0)
        put_bits(dist - trees.base_distance[code], extra);
    }
    flags >>= 1;
  }
  put_code(lit_len, kEndOfBlock);
}

// Text when the bytes 7-127 are at least four times the others (literals of
// the first block only).
void decide_text_attribute() {
  uint32_t binary = 0;
  uint32_t text = 0;
  for (int n = 0; n < 7; n++) binary += trees.lit_len[n].freq;
  for (int n = 7; n < 128; n++) text += trees.lit_len[n].freq;
  for (int n = 128; n < kLiterals; n++) binary += trees.lit_len[n].freq;
  *trees.text_attribute = (text >> 2) >= binary ? 1 : 0;
}

#if defined(TK_BUILDER_BUILD)
void allocate_symbol_buffers() {
  if (trees.symbols != nullptr)
    return;
  trees.symbols = static_cast<LengthOrLiteral*>(malloc(kSymbolBufferSize * sizeof(LengthOrLiteral)));
  trees.distances = static_cast<uint16_t*>(malloc(kSymbolBufferSize * sizeof(uint16_t)));
  trees.flag_bytes = static_cast<uint8_t*>(malloc(kSymbolBufferSize / 8));
  if (trees.symbols == nullptr || trees.distances == nullptr || trees.flag_bytes == nullptr) {
    free(trees.symbols);
    free(trees.distances);
    free(trees.flag_bytes);
    trees.symbols = nullptr;
    trees.distances = nullptr;
    trees.flag_bytes = nullptr;
    show_error_box("ct_init: out of memory");
    throw DeflateAbort();
  }
}
#endif

}  // namespace

bool deflate_rebuild_tables = true;

void trees_init(uint16_t* text_attribute, uint16_t* method) {
  trees.text_attribute = text_attribute;
  trees.method = method;
  trees.compressed_bits = 0;
  trees.deflate64 = *method == 9;
  trees.extra_length_bits[kLengthSymbolCodes - 1] =
      trees.deflate64 ? kDeflate64LastLengthExtraBits : kLengthExtraBits[kLengthCodes - 1];
  if (deflate_rebuild_tables) {
    build_static_tables();
    memcpy(trees.extra_length_bits, kLengthExtraBits, kLengthCodes - 1);
    deflate_rebuild_tables = false;
  }
#if defined(TK_BUILDER_BUILD)
  allocate_symbol_buffers();
#endif
  // A block left over from an entry that ended in a failure must not leak
  // into this one.
  init_block();
}

bool trees_tally(uint32_t dist, uint32_t lc) {
  trees.symbols[trees.symbol_count] = LengthOrLiteral(lc);
  if (dist == 0) {
    trees.lit_len[lc].freq++;
  } else {
    dist--;
    trees.lit_len[length_code(lc) + kLiterals + 1].freq++;
    uint32_t code = distance_code(dist);
    if (code >= uint32_t(kDistanceSymbols))
      trees_assert(__LINE__);
    trees.distance[code].freq++;
    trees.distances[trees.distance_count++] = uint16_t(dist);
    trees.flags |= trees.flag_bit;
  }
  trees.flag_bit = uint8_t(trees.flag_bit << 1);
  trees.symbol_count++;
  if ((trees.symbol_count & 7) == 0) {
    trees.flag_bytes[trees.flag_count++] = trees.flags;
    trees.flags = 0;
    trees.flag_bit = 1;
  }
  // A block of mostly literals that shrinks to less than half is worth
  // closing early: what follows may want other codes.
  if (encoder.level > 2 && (trees.symbol_count & 0xFFF) == 0) {
    uint64_t out_bits = uint64_t(trees.symbol_count) * 8;
    for (int code = 0; code < kDistanceSymbols; code++)
      out_bits += uint64_t(trees.distance[code].freq) * (5u + kDistanceExtraBits[code]);
    uint64_t out_bytes = out_bits >> 3;
    uint64_t in_bytes = uint64_t(int64_t(encoder.position) - encoder.block_start);
    if (trees.distance_count < trees.symbol_count / 2 && out_bytes < in_bytes / 2)
      return true;
  }
  return trees.symbol_count == kSymbolBufferSize - 1 || trees.distance_count == kSymbolBufferSize;
}

uint64_t trees_flush_block(const uint8_t* block, uint32_t length, bool last) {
  trees.flag_bytes[trees.flag_count] = trees.flags;
  if (*trees.text_attribute == 0xFFFF)
    decide_text_attribute();

  TreeDesc lit_desc{trees.lit_len,           kLitLenCodes,  0,           trees.fixed_lit_len,
                    trees.extra_length_bits, kLiterals + 1, kMaxCodeBits};
  TreeDesc dist_desc{trees.distance,       kDistanceSymbols,   0,
                     trees.fixed_distance, kDistanceExtraBits, 0,
                     kMaxCodeBits};
  build_tree(lit_desc);
  build_tree(dist_desc);

  // The code-length code, and the cost of the description of both codes.
  count_length_runs(trees.lit_len, lit_desc.max_code);
  count_length_runs(trees.distance, dist_desc.max_code);
  TreeDesc bl_desc{trees.code_length, kCodeLengthSymbols, 0, nullptr, kCodeLengthExtraBits, 0,
                   kMaxCodeLengthBits};
  build_tree(bl_desc);
  int last_bl = kCodeLengthSymbols - 1;
  while (last_bl >= 3 && trees.code_length[kCodeLengthOrder[last_bl]].len == 0) last_bl--;
  trees.optimal_bits +=
      kCodeLengthBits * (uint64_t(last_bl) + 1) + kHlitBits + kHdistBits + kHclenBits;

#if defined(TK_BUILDER_BUILD)
  (void)block;
  (void)length;
  put_block_header(kBlockDynamic, last);
  {
#else
  uint64_t optimal = (trees.optimal_bits + 3 + 7) >> 3;
  uint64_t fixed = (trees.fixed_bits + 3 + 7) >> 3;
  if (fixed <= optimal)
    optimal = fixed;

  if (length <= optimal && last && trees.compressed_bits == 0 && output_is_seekable()) {
    if (block == nullptr)
      raise_internal_error(message_text(805));
    copy_stored_bytes(block, length, false);
    trees.compressed_bits = uint64_t(length) << 3;
    *trees.method = 0;
  } else if (uint64_t(length) + 4 <= optimal && block != nullptr && length <= 0xFFFF) {
    // (LEN is 16 bits: a longer run of bytes cannot be one stored block.)
    put_block_header(kBlockStored, last);
    trees.compressed_bits = (trees.compressed_bits + 3 + 7) & ~uint64_t(7);
    trees.compressed_bits += (uint64_t(length) + 4) << 3;
    copy_stored_bytes(block, length, true);
  } else if (fixed == optimal) {
    put_block_header(kBlockFixed, last);
    write_symbols(trees.fixed_lit_len, trees.fixed_distance);
    trees.compressed_bits += 3 + trees.fixed_bits;
  } else {
    put_block_header(kBlockDynamic, last);
#endif
    put_bits(uint32_t(lit_desc.max_code + 1) - kFirstLengthSymbol, kHlitBits);
    put_bits(uint32_t(dist_desc.max_code + 1 - 1), kHdistBits);
    put_bits(uint32_t(last_bl + 1 - 4), kHclenBits);
    for (int rank = 0; rank <= last_bl; rank++)
      put_bits(trees.code_length[kCodeLengthOrder[rank]].len, kCodeLengthBits);
    send_length_runs(trees.lit_len, lit_desc.max_code);
    send_length_runs(trees.distance, dist_desc.max_code);
    write_symbols(trees.lit_len, trees.distance);
    trees.compressed_bits += 3 + trees.optimal_bits;
  }

  init_block();
  if (last) {
    flush_bits();
    trees.compressed_bits += 7;
  }
  return trees.compressed_bits >> 3;
}

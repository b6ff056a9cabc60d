// Deflate and Deflate64 decoding (RFC 1951; Deflate64 widens length code
// 285 to 16 extra bits and uses distance codes 30 and 31).
//
// Input is taken a byte at a time and only when the bits are needed, so the
// decoder never takes more of the entry's data than the stream holds plus
// the lookahead of one table lookup (the stub's fast loop, below, reads up
// to a word ahead inside the run it holds, whose unused bytes the stub
// drops anyway). Beyond the entry the engine's reader
// returns -1, which reads as all-one bits; the second such byte sets the
// reader's end-of-data flag, which the symbol loop tests. The stub's reader
// instead stops with an end-of-input flag and yields nothing; there the
// missing bits read as zeros, and the decoder fails only when it actually
// consumes such padding, so the lookahead past a stream's last code is
// harmless in both builds.
//
// Output goes into decoder_window, a circular buffer handed to the host each
// time it fills. Two bounds keep damaged or hostile data in check: a
// distance reaching before the entry's first byte, and output beyond the
// declared size, are invalid data (the window still holds the previous
// entry's bytes, which must never leak into this one).
//
// The decoding loop keeps the bit buffer, its count and the window position
// in locals, and first-level lookups of 10 and 6 bits decode most symbols
// with one table access (9 and 5 for the fixed code: every symbol).
//
// The stub's build has a second, fast loop for Huffman data
// (inflate_fast.cpp), taken while the input run holds enough bytes for the
// worst case of a few refills and the window and the declared size have
// room for a longest match. Whatever it cannot finish inside those bounds
// (a Deflate64 length above 258, a source that runs over the window's end)
// comes back here, and the careful loop takes the tail of each input run
// byte by byte.
#include "inflate.h"

#include "decoder_guard.h"
#include "deflate_format.h"
#include "huffman_table.h"
#include "inflate_internal.h"
#include "method_host.h"

#include <string.h>

uint8_t stored_then_huffman;

namespace {

constexpr uint32_t kMessageIncompleteLiteralTree = 781;
constexpr uint32_t kMessageIncompleteDistanceTree = 782;

// The length symbols 257..287 in the table builder's form: the fixed code
// gives 286 and 287 codes, which refuse.
struct LengthSymbols {
  uint16_t base[kLengthCodes + 2];
  uint8_t extra[kLengthCodes + 2];
};

constexpr LengthSymbols length_symbols(bool deflate64) {
  LengthSymbols t{};
  for (uint32_t i = 0; i < kLengthCodes; ++i) {
    t.base[i] = kLengthBase[i];
    t.extra[i] = kLengthExtraBits[i];
  }
  if (deflate64) {
    t.base[kLengthCodes - 1] = kDeflate64LastLengthBase;
    t.extra[kLengthCodes - 1] = kDeflate64LastLengthExtraBits;
  }
  t.extra[kLengthCodes] = t.extra[kLengthCodes + 1] = kOpInvalid;
  return t;
}

constexpr LengthSymbols kDeflateLengths = length_symbols(false);
constexpr LengthSymbols kDeflate64Lengths = length_symbols(true);

// How a step of decoding ended.
enum class Step { kOk, kFailed, kEnded };

struct DeflateDecoderState {
  BitWord bit_buffer;
  uint32_t bit_count;
  uint32_t pad_bits;  // held bits that stand for input past the end
  bool overrun;       // the decoder consumed such bits
#if defined(TK_STUB_BUILD)
  const uint8_t* input_next;  // the run of input taken from the host
  uint32_t input_ready;       // its bytes not yet in the bit buffer
#endif
  uint32_t window_pos;
  uint64_t produced;  // bytes of the entry written so far
  uint64_t limit;     // output allowed for the entry
  bool deflate64;
  int32_t last_block_type;

  HuffmanTableEntry* fixed_literal;
  HuffmanTableEntry* fixed_distance;
  int32_t fixed_literal_bits;
  int32_t fixed_distance_bits;
  bool fixed_deflate64;

  uint32_t lengths[320];
};

DeflateDecoderState state;

InflateBits load_bits() {
#if defined(TK_STUB_BUILD)
  return {state.bit_buffer, state.bit_count,  state.pad_bits,
          state.overrun,    state.input_next, state.input_ready};
#else
  return {state.bit_buffer, state.bit_count, state.pad_bits, state.overrun};
#endif
}

void save_bits(const InflateBits& b) {
  state.bit_buffer = b.buffer;
  state.bit_count = b.count;
  state.pad_bits = b.pad;
  state.overrun = b.overrun;
#if defined(TK_STUB_BUILD)
  state.input_next = b.next;
  state.input_ready = b.ready;
#endif
}

// Makes at least n (<= 16) bits available. False when the host's read failed.
inline bool need_bits(InflateBits& b, uint32_t n) {
  while (b.count < n) {
#if defined(TK_STUB_BUILD)
    // A call per run of the input buffer, not per byte.
    if (b.ready == 0) b.ready = sfx_take_input_run(&b.next);
    if (b.ready == 0) {
      b.pad += 8;
    } else {
      --b.ready;
      b.buffer |= BitWord(*b.next++) << b.count;
    }
#else
    const int32_t c = take_input_byte();
    if (archive_read_failed) return false;
    if (c < 0) b.pad += 8;
    b.buffer |= BitWord(c < 0 ? 0xFF : c) << b.count;
#endif
    b.count += 8;
  }
  return true;
}

inline void drop_bits(InflateBits& b, uint32_t n) {
  b.buffer >>= n;
  b.count -= n;
  if (b.count < b.pad) {
    b.overrun = true;
    b.pad = b.count;
  }
}

inline bool take_bits(InflateBits& b, uint32_t n, uint32_t* value) {
  if (!need_bits(b, n)) return false;
  *value = uint32_t(b.buffer) & ((1u << n) - 1);
  drop_bits(b, n);
  return true;
}

// Whether the data ended: the engine's reader has been asked twice past the
// entry (or the archive ended); the stub consumed bits it does not have.
inline bool input_ended(const InflateBits& b) {
#if defined(TK_STUB_BUILD)
  return b.overrun;
#else
  (void)b;
  return archive_end_of_data != 0;
#endif
}

// A symbol that could not be decoded in a header: a read error, else a
// refused code.
inline InflateResult header_symbol_failure() {
#if defined(TK_STUB_BUILD)
  return kInflateBadData;
#else
  return archive_read_failed ? kInflateReadFailed : kInflateBadData;
#endif
}

void write_window(uint32_t count) {
#if defined(TK_STUB_BUILD)
  sfx_write_window(count);
#else
  flush_output(decoder_window, count, 0);
#endif
}

void flush_window() {
  write_window(state.window_pos);
  state.window_pos = 0;
}

// Decodes one symbol: walks from the first-level table through subtables.
// Returns the final entry, or null for a refused code or a read failure.
inline const HuffmanTableEntry* decode_symbol(InflateBits& b, const HuffmanTableEntry* table,
                                              uint32_t lookup_bits) {
  if (!need_bits(b, lookup_bits)) return nullptr;
  const HuffmanTableEntry* e = table + (b.buffer & ((1u << lookup_bits) - 1));
  while (e->op > kOpLiteral) {
    if (e->op == kOpInvalid) return nullptr;
    drop_bits(b, e->bits);
    const uint32_t k = e->op - kOpLiteral;
    if (!need_bits(b, k)) return nullptr;
    e = table + e->value + (b.buffer & ((1u << k) - 1));
  }
  drop_bits(b, e->bits);
  return e;
}

// Copies a match inside the window, handing the window to the host each
// time it fills: the careful copy, for any match.
void copy_match(uint32_t& pos, uint32_t dist, uint32_t length) {
  uint8_t* const window = decoder_window;
  while (length) {
    uint32_t from = (pos - dist) & kWindowMask;
    uint32_t run = kDecoderWindowSize - (from > pos ? from : pos);
    if (run > length) run = length;
    if (from + run <= pos || pos + run <= from) {
      memcpy(window + pos, window + from, run);
    } else {
      // Overlapping: byte by byte, so a short distance repeats its pattern.
      for (uint32_t i = 0; i < run; ++i) window[pos + i] = window[from + i];
    }
    pos += run;
    length -= run;
    if (pos == kDecoderWindowSize) {
      state.window_pos = pos;
      flush_window();
      pos = 0;
    }
  }
}

// What one careful step of block data decoded.
// kMore: output was written (or the fast loop reached its bounds): go on.
enum class Symbol { kMore, kMatch, kEndOfBlock, kBadData };

// Decodes one symbol the careful way, testing input and room for each: a
// literal goes into the window (handed to the host when it fills), a
// match's length and distance go to *length and *dist, unchecked.
__attribute__((always_inline)) inline Symbol decode_careful(
    InflateBits& b, uint32_t& pos, uint64_t& produced, uint64_t limit,
    const HuffmanTableEntry* literal, uint32_t literal_bits, const HuffmanTableEntry* distance,
    uint32_t distance_bits, uint32_t* length, uint32_t* dist) {
  const HuffmanTableEntry* e = decode_symbol(b, literal, literal_bits);
  if (!e) return Symbol::kBadData;
  if (e->op == kOpLiteral) {
    if (produced == limit) return Symbol::kBadData;
    ++produced;
    decoder_window[pos++] = uint8_t(e->value);
    if (pos == kDecoderWindowSize) {
      state.window_pos = pos;
      flush_window();
      pos = 0;
    }
    return Symbol::kMore;
  }
  if (e->op == kOpEndOfBlock) return Symbol::kEndOfBlock;

  uint32_t extra = 0;
  if (e->op && !take_bits(b, e->op, &extra)) return Symbol::kBadData;
  *length = e->value + extra;
  if (!distance) return Symbol::kBadData;
  const HuffmanTableEntry* d = decode_symbol(b, distance, distance_bits);
  if (!d) return Symbol::kBadData;
  extra = 0;
  if (d->op && !take_bits(b, d->op, &extra)) return Symbol::kBadData;
  *dist = d->value + extra;
  return Symbol::kMatch;
}

#if defined(TK_STUB_BUILD)
// Whether a whole step of the fast loop fits the input run, the window and
// the entry's declared size.
inline bool fast_step_fits(const InflateBits& b, uint32_t pos, uint64_t room) {
  return b.ready >= kFastInputBytes && pos <= kFastWindowEnd && room >= kMaxMatchLength;
}

inline Symbol symbol_of(FastExit exit) {
  switch (exit) {
    case FastExit::kBounds:
      return Symbol::kMore;
    case FastExit::kEndOfBlock:
      return Symbol::kEndOfBlock;
    case FastExit::kLongMatch:
      return Symbol::kMatch;
    default:
      return Symbol::kBadData;
  }
}
#endif

// Decodes a fixed or dynamic block's data until its end-of-block code.
Step decode_huffman_data(const HuffmanTableEntry* literal, uint32_t literal_bits,
                         const HuffmanTableEntry* distance, uint32_t distance_bits) {
  InflateBits b = load_bits();
  uint32_t pos = state.window_pos;
  uint64_t produced = state.produced;
  const uint64_t limit = state.limit;
  Step result = Step::kEnded;

  while (!input_ended(b)) {
    uint32_t length = 0, dist = 0;
    Symbol symbol;
#if defined(TK_STUB_BUILD)
    if (fast_step_fits(b, pos, limit - produced)) {
      const uint32_t start = pos;
      symbol = symbol_of(decode_fast(b, pos, limit - produced, produced, literal, literal_bits,
                                     distance, distance_bits, &length, &dist));
      produced += pos - start;
    } else {
      symbol = decode_careful(b, pos, produced, limit, literal, literal_bits, distance,
                              distance_bits, &length, &dist);
    }
#else
    symbol = decode_careful(b, pos, produced, limit, literal, literal_bits, distance, distance_bits,
                            &length, &dist);
#endif
    if (symbol == Symbol::kMore) continue;
    if (symbol == Symbol::kEndOfBlock) {
      result = Step::kOk;
      break;
    }
    if (symbol == Symbol::kBadData || dist > produced || dist > kDecoderWindowSize ||
        length > limit - produced) {
      result = Step::kFailed;
      break;
    }
    produced += length;
    copy_match(pos, dist, length);
  }

  save_bits(b);
  state.window_pos = pos;
  state.produced = produced;
  return result;
}

// Any failure inside block data is invalid data; the data ending there is
// flushed first.
InflateResult data_result(Step step) {
  if (step == Step::kOk) return kInflateOk;
  if (step == Step::kEnded) flush_window();
  return kInflateBadData;
}

InflateResult copy_stored_block() {
  InflateBits b = load_bits();
  drop_bits(b, b.count & 7);
  uint32_t len, nlen;
  if (!take_bits(b, 16, &len) || !take_bits(b, 16, &nlen)) {
    save_bits(b);
    return kInflateReadFailed;
  }
  if (len != (~nlen & 0xFFFF)) {
    save_bits(b);
    return kInflateBadData;
  }
  InflateResult result = kInflateOk;
  while (len) {
#if defined(TK_STUB_BUILD)
    // Once the bit buffer is empty, bytes go from the input run to the
    // window a run at a time; the buffer's bits beyond its count stood for
    // the bytes now taken, so they go too.
    if (b.count == 0 && b.ready != 0 && state.produced != state.limit) {
      uint32_t n = len < b.ready ? len : b.ready;
      const uint32_t space = kDecoderWindowSize - state.window_pos;
      if (n > space) n = space;
      if (state.limit - state.produced < n) n = uint32_t(state.limit - state.produced);
      memcpy(decoder_window + state.window_pos, b.next, n);
      b.buffer = 0;
      b.next += n;
      b.ready -= n;
      len -= n;
      state.produced += n;
      state.window_pos += n;
      if (state.window_pos == kDecoderWindowSize) flush_window();
      continue;
    }
#endif
    uint32_t byte = 0;
    const bool ended = input_ended(b);
    if (!ended && !take_bits(b, 8, &byte)) {
      result = kInflateReadFailed;
      break;
    }
    if (ended || b.overrun) {
      // The entry's data ended: what was decoded is handed over, nothing
      // read past the end is written.
      flush_window();
#if defined(TK_STUB_BUILD)
      result = kInflateBadData;
#else
      result = kInflateEndOfData;
#endif
      break;
    }
    if (state.produced == state.limit) {
      result = kInflateBadData;
      break;
    }
    ++state.produced;
    decoder_window[state.window_pos++] = uint8_t(byte);
    if (state.window_pos == kDecoderWindowSize) flush_window();
    --len;
  }
  save_bits(b);
  return result;
}

InflateResult decode_fixed_block() {
  if (state.fixed_literal && state.fixed_deflate64 != state.deflate64) inflate_release();
  if (!state.fixed_literal) {
    uint32_t* l = state.lengths;
    for (uint32_t i = 0; i < kFixedLiteralSymbols; ++i)
      l[i] = fixed_literal_length(i);
    // These lengths make complete codes, which the table builder always
    // takes: nothing to check.
    const LengthSymbols& lengths = state.deflate64 ? kDeflate64Lengths : kDeflateLengths;
    HuffmanTableEntry* literal = nullptr;
    int32_t literal_bits = 9;
    build_huffman_table(l, kFixedLiteralSymbols, kFirstLengthSymbol, lengths.base, lengths.extra,
                        &literal, &literal_bits);
    for (uint32_t i = 0; i < kDeflate64DistanceCodes; ++i)
      l[i] = kFixedDistanceLength;
    HuffmanTableEntry* distance = nullptr;
    int32_t distance_bits = kFixedDistanceLength;
    build_huffman_table(l, kDeflate64DistanceCodes, 0, kDistanceBase, kDistanceExtraBits, &distance,
                        &distance_bits);
    state.fixed_literal = literal;
    state.fixed_literal_bits = literal_bits;
    state.fixed_distance = distance;
    state.fixed_distance_bits = distance_bits;
    state.fixed_deflate64 = state.deflate64;
  }
  return data_result(decode_huffman_data(state.fixed_literal, uint32_t(state.fixed_literal_bits),
                                         state.fixed_distance,
                                         uint32_t(state.fixed_distance_bits)));
}

void warn(uint32_t message) {
  if (!decoder_entry.quiet) {
#if !defined(TK_STUB_BUILD)
    host_printf(nullptr, "%s", message_text(message));
#else
    (void)message;
#endif
  }
}

// Reads a dynamic block's description of its codes: the code-length code,
// then through it the literal/length and distance code lengths into
// state.lengths, *hlit of the first and *hdist of the second.
InflateResult read_code_lengths(InflateBits& b, uint32_t* hlit, uint32_t* hdist) {
  uint32_t hclen;
  if (!take_bits(b, kHlitBits, hlit) || !take_bits(b, kHdistBits, hdist) ||
      !take_bits(b, kHclenBits, &hclen))
    return kInflateReadFailed;
  *hlit += kFirstLengthSymbol;
  *hdist += 1;
  hclen += 4;

  uint32_t cl_lengths[kCodeLengthCodes] = {};
  for (uint32_t i = 0; i < hclen; ++i)
    if (!take_bits(b, kCodeLengthBits, &cl_lengths[kCodeLengthOrder[i]])) return kInflateReadFailed;

  HuffmanTableHolder code_lengths;
  code_lengths.lookup_bits = kMaxCodeLengthBits;
  const HuffmanResult r =
      build_huffman_table(cl_lengths, kCodeLengthCodes, kCodeLengthCodes, nullptr, nullptr,
                          &code_lengths.table, &code_lengths.lookup_bits);
  if (r == kHuffmanOversubscribed) return kInflateBadTable;
  if (r != kHuffmanComplete || !code_lengths.table) return kInflateBadData;

  uint32_t* l = state.lengths;
  const uint32_t total = *hlit + *hdist;
  uint32_t previous = 0;
  for (uint32_t n = 0; n < total;) {
    const HuffmanTableEntry* e =
        decode_symbol(b, code_lengths.table, uint32_t(code_lengths.lookup_bits));
    if (!e) return header_symbol_failure();
    const uint32_t sym = e->value;
    if (sym < kRepeatPrevious) {
      l[n++] = previous = sym;
      continue;
    }
    uint32_t repeat;
    if (!take_bits(b, kCodeLengthExtraBits[sym], &repeat)) return kInflateReadFailed;
    repeat += kCodeLengthRunBase[sym];
    if (sym != kRepeatPrevious) previous = 0;
    if (n + repeat > total) return kInflateBadData;
    while (repeat--) l[n++] = previous;
  }
  return kInflateOk;
}

// Builds a dynamic block's two codes from state.lengths.
InflateResult build_dynamic_codes(uint32_t hlit, uint32_t hdist, HuffmanTableHolder& literal,
                                  HuffmanTableHolder& distance) {
  const uint32_t* l = state.lengths;
  const LengthSymbols& lengths = state.deflate64 ? kDeflate64Lengths : kDeflateLengths;
  literal.lookup_bits = 10;
  HuffmanResult r = build_huffman_table(l, hlit, kFirstLengthSymbol, lengths.base, lengths.extra,
                                        &literal.table, &literal.lookup_bits);
  if (r == kHuffmanOversubscribed) return kInflateBadTable;
  if (r == kHuffmanIncomplete || literal.lookup_bits == 0) {
    warn(kMessageIncompleteLiteralTree);
    return kInflateBadData;
  }
  distance.lookup_bits = 6;
  r = build_huffman_table(l + hlit, hdist, 0, kDistanceBase, kDistanceExtraBits, &distance.table,
                          &distance.lookup_bits);
  if (r == kHuffmanOversubscribed) return kInflateBadTable;
  if (!distance.table && hlit > kFirstLengthSymbol) {
    warn(kMessageIncompleteDistanceTree);
    return kInflateBadData;
  }
  return kInflateOk;
}

InflateResult decode_dynamic_block() {
  InflateBits b = load_bits();
  uint32_t hlit = 0, hdist = 0;
  InflateResult result = read_code_lengths(b, &hlit, &hdist);
  save_bits(b);
  HuffmanTableHolder literal, distance;
  if (result == kInflateOk) result = build_dynamic_codes(hlit, hdist, literal, distance);
  if (result == kInflateOk)
    result = data_result(decode_huffman_data(literal.table, uint32_t(literal.lookup_bits),
                                             distance.table, uint32_t(distance.lookup_bits)));
  return result;
}

InflateResult decode_deflate_block(bool* final) {
  InflateBits b = load_bits();
  uint32_t header;
  const bool ok = take_bits(b, 3, &header);
  save_bits(b);
  if (!ok) return kInflateReadFailed;
#if defined(TK_STUB_BUILD)
  if (input_ended(b)) return kInflateBadData;
#endif
  *final = header & 1;
  switch (header >> 1) {
    case kBlockStored:
      state.last_block_type = kBlockStored;
      return copy_stored_block();
    case kBlockFixed:
      if (state.last_block_type == kBlockStored) stored_then_huffman = 1;
      state.last_block_type = kBlockFixed;
      return decode_fixed_block();
    case kBlockDynamic:
      if (state.last_block_type == kBlockStored) stored_then_huffman = 1;
      state.last_block_type = kBlockDynamic;
      return decode_dynamic_block();
    default:
      return kInflateBadTable;
  }
}

}  // namespace

InflateResult inflate_entry(bool deflate64) {
  state.deflate64 = deflate64;
  state.last_block_type = -1;
  state.window_pos = 0;
  state.bit_buffer = 0;
  state.bit_count = 0;
  state.pad_bits = 0;
  state.overrun = false;
#if defined(TK_STUB_BUILD)
  state.input_ready = 0;
#endif
  state.produced = 0;
  state.limit = decoder_entry.output_limit;

  {
    DecoderFaultGuard guard;
    bool final = false;
    while (!final) {
      const InflateResult r = decode_deflate_block(&final);
      if (r != kInflateOk) return r;
    }
  }
  flush_window();
  return kInflateOk;
}

void inflate_release() {
  free_huffman_table(state.fixed_literal);
  free_huffman_table(state.fixed_distance);
  state.fixed_literal = nullptr;
  state.fixed_distance = nullptr;
}

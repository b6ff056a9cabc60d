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
// The stub's build has a second, fast loop for Huffman data, taken while the
// input run holds enough bytes for the worst case of a few refills and the
// window and the declared size have room for a longest match:
// - the bit buffer is a machine word, topped up a word-load at a time
//   instead of a byte at a time: once per step, once more before a
//   distance when the length took many bits (64-bit words), and before
//   extra bits that may not be held (32-bit words);
// - no per-symbol test of input or room: the loop's own bounds cover a
//   whole step (two literals or one match of at most 258 bytes);
// - matches are copied a 64-bit word at a time, also when source and
//   destination overlap: a distance of 8 or more reads only bytes already
//   final, a shorter one is first written out a byte at a time to a whole
//   multiple of its period of 8 or more, which words then repeat. The words
//   written past the match's end are put back afterwards, since the window
//   beyond the write position is still history a distance of up to 64 KiB
//   reaches.
// Whatever the fast loop cannot finish inside those bounds (a Deflate64
// length above 258, a source that runs over the window's end) goes to the
// careful code, which also takes the tail of each input run byte by byte.
#include "inflate.h"

#include "decoder_guard.h"
#include "deflate_format.h"
#include "huffman_table.h"
#include "method_host.h"

#include <string.h>

uint8_t stored_then_huffman;

namespace {

constexpr uint32_t kWindowMask = kDecoderWindowSize - 1;
static_assert((kDecoderWindowSize & kWindowMask) == 0, "window size is a power of two");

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

// The bit buffer: a machine word. Its bits above the count are either zero
// or already the stream's next bits (a word-load tops up whole bytes and
// leaves the next byte's low bits behind them), so adding a byte's bits
// again with | changes nothing.
using BitWord = uintptr_t;
constexpr uint32_t kWordBits = 8 * sizeof(BitWord);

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

// The bit reader, kept in locals by the decoding loop and written back.
struct Bits {
  BitWord buffer;
  uint32_t count;
  uint32_t pad;
  bool overrun;
#if defined(TK_STUB_BUILD)
  const uint8_t* next;
  uint32_t ready;
#endif
};

Bits load_bits() {
#if defined(TK_STUB_BUILD)
  return {state.bit_buffer, state.bit_count,  state.pad_bits,
          state.overrun,    state.input_next, state.input_ready};
#else
  return {state.bit_buffer, state.bit_count, state.pad_bits, state.overrun};
#endif
}

void save_bits(const Bits& b) {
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
inline bool need_bits(Bits& b, uint32_t n) {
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

inline void drop_bits(Bits& b, uint32_t n) {
  b.buffer >>= n;
  b.count -= n;
  if (b.count < b.pad) {
    b.overrun = true;
    b.pad = b.count;
  }
}

inline bool take_bits(Bits& b, uint32_t n, uint32_t* value) {
  if (!need_bits(b, n)) return false;
  *value = uint32_t(b.buffer) & ((1u << n) - 1);
  drop_bits(b, n);
  return true;
}

// Whether the data ended: the engine's reader has been asked twice past the
// entry (or the archive ended); the stub consumed bits it does not have.
inline bool input_ended(const Bits& b) {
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
inline const HuffmanTableEntry* decode_symbol(Bits& b, const HuffmanTableEntry* table,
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

#if defined(TK_STUB_BUILD)
#define TK_HOT inline __attribute__((always_inline))

constexpr uint32_t kMaxMatch = kMaxMatchLength;
// A refill reads a word and moves on by at most a word less a byte; a step
// of the fast loop refills at most four times (32-bit words; twice with
// 64-bit ones).
constexpr uint32_t kFastInputBytes = 4 * sizeof(BitWord);
// Bits a distance code and its extra bits need at most.
constexpr uint32_t kMaxDistanceBits = 15 + 14;
// A match's word copy writes up to 7 bytes past its end.
constexpr uint32_t kCopyOverrun = 8;
// The last window position at which a step of the fast loop may start.
constexpr uint32_t kFastWindowEnd = kDecoderWindowSize - kMaxMatch - kCopyOverrun;

TK_HOT uint64_t load_word64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

TK_HOT void store_word64(uint8_t* p, uint64_t v) { memcpy(p, &v, sizeof v); }

// Tops the bit buffer up to at least kWordBits - 8 bits with one load; the
// run must hold a word.
TK_HOT void refill_fast(Bits& b) {
  BitWord w;
  memcpy(&w, b.next, sizeof w);
  b.buffer |= w << b.count;
  const uint32_t n = (kWordBits - 1 - b.count) >> 3;
  b.next += n;
  b.ready -= n;
  b.count += n * 8;
}

// Drops bits the fast loop has made sure of: inside it no padding is held.
TK_HOT void drop_fast(Bits& b, uint32_t n) {
  b.buffer >>= n;
  b.count -= n;
}

// Smallest multiple of each distance below 8 that is 8 or more.
const uint8_t kPatternStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Copies a match of at most 258 bytes whose source and destination lie
// inside the window with 8 bytes to spare after each; the window beyond the
// match keeps its bytes.
TK_HOT void copy_match_fast(uint8_t* dst, uint32_t dist, uint32_t length, const uint8_t* src) {
  uint8_t* const end = dst + length;
  const uint64_t beyond = load_word64(end);
  if (dist < 8) {
    const uint32_t stride = kPatternStride[dist];
    uint8_t* const head = length > stride ? dst + stride : end;
    while (dst < head) *dst++ = *src++;
    src = dst - stride;
  }
  while (dst < end) {
    store_word64(dst, load_word64(src));
    dst += 8;
    src += 8;
  }
  store_word64(end, beyond);
}

// How the fast loop stopped.
enum class FastExit { kBounds, kEndOfBlock, kBadData, kLongMatch };

// Decodes symbols while the input run, the window and the declared size
// have room for a whole step. A match it cannot copy itself is left in
// *length and *dist for the careful copy (kLongMatch). The bit reader and
// the position live in locals here: stores into the window could otherwise
// alias them and force them through memory on every literal. The stub is
// built for size; this loop, where its Deflate time goes, for speed.
__attribute__((optimize("O2"))) FastExit decode_fast(Bits& bits, uint32_t& position, uint64_t room,
                                                     uint64_t produced,
                                                     const HuffmanTableEntry* literal,
                                                     uint32_t literal_bits,
                                                     const HuffmanTableEntry* distance,
                                                     uint32_t distance_bits, uint32_t* length,
                                                     uint32_t* dist) {
  Bits b = bits;
  uint32_t pos = position;
  FastExit exit = FastExit::kBounds;
  uint8_t* const window = decoder_window;
  // Output room for a step beyond the last start: the declared size bounds
  // the steps as the window's end does.
  uint32_t last = kFastWindowEnd;
  if (room - kMaxMatch < last - pos) last = pos + uint32_t(room - kMaxMatch);
  // Distances the entry's output reaches: the window position plus a whole
  // window once the window has been handed over.
  const uint32_t reach = produced != pos ? kDecoderWindowSize : 0;
  const BitWord literal_mask = (BitWord(1) << literal_bits) - 1;
  const BitWord distance_mask = (BitWord(1) << distance_bits) - 1;

  while (b.ready >= kFastInputBytes && pos <= last) {
    refill_fast(b);
    const HuffmanTableEntry* e = literal + (b.buffer & literal_mask);
    if (e->op == kOpLiteral) {
      drop_fast(b, e->bits);
      window[pos++] = uint8_t(e->value);
      if (kWordBits >= 64 || b.count >= literal_bits) {
        e = literal + (b.buffer & literal_mask);
        if (e->op == kOpLiteral) {
          drop_fast(b, e->bits);
          window[pos++] = uint8_t(e->value);
        }
      }
      continue;
    }
    while (e->op > kOpLiteral) {
      if (e->op == kOpInvalid) goto bad_data;
      drop_fast(b, e->bits);
      e = literal + e->value + (b.buffer & ((BitWord(1) << (e->op - kOpLiteral)) - 1));
    }
    drop_fast(b, e->bits);
    if (e->op == kOpLiteral) {
      window[pos++] = uint8_t(e->value);
      continue;
    }
    if (e->op == kOpEndOfBlock) {
      exit = FastExit::kEndOfBlock;
      break;
    }

    uint32_t len = e->value;
    if (e->op) {
      if (kWordBits < 64 && b.count < e->op) refill_fast(b);
      len += uint32_t(b.buffer) & ((1u << e->op) - 1);
      drop_fast(b, e->op);
    }
    if (!distance) goto bad_data;
    if (b.count < kMaxDistanceBits) refill_fast(b);
    const HuffmanTableEntry* d = distance + (b.buffer & distance_mask);
    while (d->op > kOpLiteral) {
      if (d->op == kOpInvalid) goto bad_data;
      drop_fast(b, d->bits);
      d = distance + d->value + (b.buffer & ((BitWord(1) << (d->op - kOpLiteral)) - 1));
    }
    drop_fast(b, d->bits);
    uint32_t from_back = d->value;
    if (d->op) {
      if (kWordBits < 64 && b.count < d->op) refill_fast(b);
      from_back += uint32_t(b.buffer) & ((1u << d->op) - 1);
      drop_fast(b, d->op);
    }
    if (from_back > pos + reach) goto bad_data;
    const uint32_t from = (pos - from_back) & kWindowMask;
    if (len > kMaxMatch || (from > pos && from + len + kCopyOverrun > kDecoderWindowSize)) {
      *length = len;
      *dist = from_back;
      exit = FastExit::kLongMatch;
      break;
    }
    copy_match_fast(window + pos, from_back, len, window + from);
    pos += len;
  }
  bits = b;
  position = pos;
  return exit;

bad_data:
  bits = b;
  position = pos;
  return FastExit::kBadData;
}
#endif

// Decodes a fixed or dynamic block's data until its end-of-block code.
Step decode_huffman_data(const HuffmanTableEntry* literal, uint32_t literal_bits,
                         const HuffmanTableEntry* distance, uint32_t distance_bits) {
  Bits b = load_bits();
  uint32_t pos = state.window_pos;
  uint64_t produced = state.produced;
  const uint64_t limit = state.limit;
  uint8_t* const window = decoder_window;
  Step result = Step::kFailed;
  uint32_t length, dist;

  while (!input_ended(b)) {
#if defined(TK_STUB_BUILD)
    if (b.ready >= kFastInputBytes && pos <= kFastWindowEnd && limit - produced >= kMaxMatch) {
      const uint32_t start = pos;
      const FastExit exit = decode_fast(b, pos, limit - produced, produced, literal, literal_bits,
                                        distance, distance_bits, &length, &dist);
      produced += pos - start;
      if (exit == FastExit::kEndOfBlock) {
        result = Step::kOk;
        goto done;
      }
      if (exit == FastExit::kBadData) goto done;
      if (exit == FastExit::kLongMatch) goto copy;
      continue;
    }
#endif
    {
      const HuffmanTableEntry* e = decode_symbol(b, literal, literal_bits);
      if (!e) goto done;
      if (e->op == kOpLiteral) {
        if (produced == limit) goto done;
        ++produced;
        window[pos++] = uint8_t(e->value);
        if (pos == kDecoderWindowSize) {
          state.window_pos = pos;
          flush_window();
          pos = 0;
        }
        continue;
      }
      if (e->op == kOpEndOfBlock) {
        result = Step::kOk;
        goto done;
      }

      length = e->value;
      if (e->op) {
        uint32_t extra;
        if (!take_bits(b, e->op, &extra)) goto done;
        length += extra;
      }
      if (!distance) goto done;
      const HuffmanTableEntry* d = decode_symbol(b, distance, distance_bits);
      if (!d) goto done;
      dist = d->value;
      if (d->op) {
        uint32_t extra;
        if (!take_bits(b, d->op, &extra)) goto done;
        dist += extra;
      }
    }
#if defined(TK_STUB_BUILD)
  copy:
#endif
    if (dist > produced || dist > kDecoderWindowSize || length > limit - produced) goto done;
    produced += length;
    copy_match(pos, dist, length);
  }
  result = Step::kEnded;

done:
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
  Bits b = load_bits();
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

InflateResult decode_dynamic_block() {
  Bits b = load_bits();
  uint32_t hlit, hdist, hclen;
  if (!take_bits(b, 5, &hlit) || !take_bits(b, 5, &hdist) || !take_bits(b, 4, &hclen)) {
    save_bits(b);
    return kInflateReadFailed;
  }
  hlit += 257;
  hdist += 1;
  hclen += 4;

  uint32_t* l = state.lengths;
  for (uint32_t i = 0; i < 19; ++i) l[i] = 0;
  uint32_t cl_lengths[19] = {};
  for (uint32_t i = 0; i < hclen; ++i) {
    uint32_t v;
    if (!take_bits(b, 3, &v)) {
      save_bits(b);
      return kInflateReadFailed;
    }
    cl_lengths[kCodeLengthOrder[i]] = v;
  }

  HuffmanTableHolder code_lengths;
  code_lengths.lookup_bits = 7;
  HuffmanResult r = build_huffman_table(cl_lengths, 19, 19, nullptr, nullptr,
                                        &code_lengths.table, &code_lengths.lookup_bits);
  if (r == kHuffmanOversubscribed) {
    save_bits(b);
    return kInflateBadTable;
  }
  if (r != kHuffmanComplete || !code_lengths.table) {
    save_bits(b);
    return kInflateBadData;
  }

  const uint32_t total = hlit + hdist;
  uint32_t previous = 0;
  for (uint32_t n = 0; n < total;) {
    const HuffmanTableEntry* e =
        decode_symbol(b, code_lengths.table, uint32_t(code_lengths.lookup_bits));
    if (!e) {
      save_bits(b);
      return header_symbol_failure();
    }
    const uint32_t sym = e->value;
    if (sym < 16) {
      l[n++] = previous = sym;
      continue;
    }
    uint32_t repeat, value = 0;
    bool ok;
    if (sym == 16) {
      ok = take_bits(b, 2, &repeat);
      repeat += 3;
      value = previous;
    } else if (sym == 17) {
      ok = take_bits(b, 3, &repeat);
      repeat += 3;
      previous = 0;
    } else {
      ok = take_bits(b, 7, &repeat);
      repeat += 11;
      previous = 0;
    }
    if (!ok) {
      save_bits(b);
      return kInflateReadFailed;
    }
    if (n + repeat > total) {
      save_bits(b);
      return kInflateBadData;
    }
    while (repeat--) l[n++] = value;
  }
  save_bits(b);
  free_huffman_table(code_lengths.table);
  code_lengths.table = nullptr;

  HuffmanTableHolder literal;
  literal.lookup_bits = 10;
  const LengthSymbols& lengths = state.deflate64 ? kDeflate64Lengths : kDeflateLengths;
  r = build_huffman_table(l, hlit, kFirstLengthSymbol, lengths.base, lengths.extra, &literal.table,
                          &literal.lookup_bits);
  if (r == kHuffmanOversubscribed) return kInflateBadTable;
  if (r == kHuffmanIncomplete || literal.lookup_bits == 0) {
    warn(kMessageIncompleteLiteralTree);
    return kInflateBadData;
  }

  HuffmanTableHolder distance;
  distance.lookup_bits = 6;
  r = build_huffman_table(l + hlit, hdist, 0, kDistanceBase, kDistanceExtraBits, &distance.table,
                          &distance.lookup_bits);
  if (r == kHuffmanOversubscribed) return kInflateBadTable;
  if (!distance.table && hlit > 257) {
    warn(kMessageIncompleteDistanceTree);
    return kInflateBadData;
  }

  return data_result(decode_huffman_data(literal.table, uint32_t(literal.lookup_bits),
                                         distance.table, uint32_t(distance.lookup_bits)));
}

InflateResult decode_deflate_block(bool* final) {
  Bits b = load_bits();
  uint32_t header;
  const bool ok = take_bits(b, 3, &header);
  save_bits(b);
  if (!ok) return kInflateReadFailed;
#if defined(TK_STUB_BUILD)
  if (input_ended(b)) return kInflateBadData;
#endif
  *final = header & 1;
  switch (header >> 1) {
    case 0:
      state.last_block_type = 0;
      return copy_stored_block();
    case 1:
      if (state.last_block_type == 0) stored_then_huffman = 1;
      state.last_block_type = 1;
      return decode_fixed_block();
    case 2:
      if (state.last_block_type == 0) stored_then_huffman = 1;
      state.last_block_type = 2;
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

// Deflate and Deflate64 decoding (RFC 1951; Deflate64 widens length code
// 285 to 16 extra bits and uses distance codes 30 and 31).
//
// Input comes a run at a time: the host hands over every byte of the
// entry's data that its input buffer holds (take_input_run), which the
// decoder reads without a call per byte. The careful loop below takes them
// into the bit buffer a byte at a time and only when the bits are needed,
// so it takes no more of the entry's data than the stream holds plus the
// lookahead of one table lookup; the fast loop (inflate_fast.cpp) reads up
// to a word ahead inside the run. Bytes left unread are dropped: the
// entry's end is found from its compressed size, not from what the decoder
// used. Past the entry's data the host has no run left, and the missing
// bits stand in as padding: ones in the engine (a block header read there
// is type 3, refused), zeros in the stub (which refuses such a header as
// invalid data). The decoder fails only when it actually consumes padding,
// so the lookahead past a stream's last code is harmless.
//
// Output goes into decoder_window, a circular buffer handed to the host each
// time it fills. Two bounds keep damaged or hostile data in check: a
// distance reaching before the entry's first byte, and output beyond the
// declared size, are invalid data (the window still holds the previous
// entry's bytes, which must never leak into this one).
//
// Huffman data is decoded a symbol at a time by the careful loop, which
// tests input and room for each, until the input run, the window and the
// declared size have room for a whole step of the fast loop; that takes
// the bulk of the data. Whatever it cannot finish inside its bounds (a
// Deflate64 length above 258, a source that runs over the window's end)
// comes back here, and the careful loop takes the tail of each input run
// and of the window.
#include "inflate.h"

#include "decoder_guard.h"
#include "deflate_format.h"
#include "inflate_internal.h"
#include "method_host.h"

#include <string.h>

uint8_t stored_then_huffman;

namespace {

// Where the builds part when the data ends early.
#if defined(TK_STUB_BUILD)
constexpr BitWord kPadByte = 0;
constexpr bool kHeaderPastEndInvalid = true;
constexpr InflateResult kEndInStoredBlock = kInflateBadData;
#else
constexpr BitWord kPadByte = 0xFF;
constexpr bool kHeaderPastEndInvalid = false;
constexpr InflateResult kEndInStoredBlock = kInflateEndOfData;
#endif

constexpr uint32_t kMessageIncompleteLiteralTree = 781;
constexpr uint32_t kMessageIncompleteDistanceTree = 782;

// How a step of decoding ended.
enum class Step { kOk, kFailed, kEnded };

struct DeflateDecoderState {
  InflateBits bits;
  uint32_t window_pos;
  uint64_t produced;  // bytes of the entry written so far
  uint64_t limit;     // output allowed for the entry
  bool deflate64;
  int32_t last_block_type;

  // The current block's tables, which still hold the fixed code's (for
  // fixed_deflate64) while holding_fixed: a run of fixed blocks builds them
  // once.
  InflateTables tables;
  bool holding_fixed;
  bool fixed_deflate64;
  uint32_t code_length_entries[kCodeLengthTableRoom];

  uint32_t lengths[kFixedLiteralSymbols + kDeflate64DistanceCodes];
};

DeflateDecoderState state;

// Makes at least n (<= 24) bits available. False when the host's read failed.
inline bool need_bits(InflateBits& b, uint32_t n) {
  while (b.count < n) {
    if (b.ready == 0) {
      // A call per run of the input buffer, not per byte.
      b.ready = take_input_run(&b.next);
      if (b.ready == 0) {
        if (input_read_failed()) return false;
        b.pad += 8;
        b.buffer |= kPadByte << b.count;
        b.count += 8;
        continue;
      }
    }
    --b.ready;
    b.buffer |= BitWord(*b.next++) << b.count;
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

// A symbol that could not be decoded in a header: a read error, else a
// refused code.
inline InflateResult header_symbol_failure() {
  return input_read_failed() ? kInflateReadFailed : kInflateBadData;
}

void flush_window() {
  write_decoder_window(state.window_pos);
  state.window_pos = 0;
}

// Looks up the entry of the next code, through its subtable when it has
// one (whose pointer's bits are dropped); its own bits stay. False when the
// host's read failed.
inline bool look_up(InflateBits& b, InflateTable table, uint32_t* entry) {
  if (!need_bits(b, table.bits)) return false;
  uint32_t e = table.entries[b.buffer & ((BitWord(1) << table.bits) - 1)];
  if (e & kEntrySubtable) {
    drop_bits(b, entry_bits(e));
    const uint32_t width = entry_code_bits(e);
    if (!need_bits(b, width)) return false;
    e = table.entries[entry_value(e) + (b.buffer & ((BitWord(1) << width) - 1))];
  }
  *entry = e;
  return true;
}

// Takes a length or distance entry's code and extra bits: its value.
inline bool take_entry(InflateBits& b, uint32_t entry, uint32_t* value) {
  const uint32_t code = entry_code_bits(entry);
  drop_bits(b, code);
  uint32_t extra = 0;
  if (!take_bits(b, entry_bits(entry) - code, &extra)) return false;
  *value = entry_value(entry) + extra;
  return true;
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

// What one step of block data decoded.
// kMore: output was written (or the fast loop reached its bounds): go on;
// kCareful: the fast loop left the next symbol to the careful loop.
enum class Symbol { kMore, kCareful, kMatch, kEndOfBlock, kBadData };

// Decodes one symbol the careful way, testing input and room for each: a
// literal goes into the window (handed to the host when it fills), a
// match's length and distance go to *length and *dist, unchecked.
__attribute__((always_inline)) inline Symbol decode_careful(InflateBits& b, uint32_t& pos,
                                                            uint64_t& produced, uint64_t limit,
                                                            const InflateTables& tables,
                                                            uint32_t* length, uint32_t* dist) {
  uint32_t e;
  if (!look_up(b, {tables.literal, tables.literal_bits}, &e)) return Symbol::kBadData;
  if (entry_is_literal(e)) {
    if (produced == limit) return Symbol::kBadData;
    drop_bits(b, entry_bits(e));
    ++produced;
    decoder_window[pos++] = uint8_t(entry_value(e));
    if (pos == kDecoderWindowSize) {
      state.window_pos = pos;
      flush_window();
      pos = 0;
    }
    return Symbol::kMore;
  }
  if ((e & kEntryExceptional) && !(e & kEntryLongLength)) {
    if (!(e & kEntryEndOfBlock)) return Symbol::kBadData;
    drop_bits(b, entry_bits(e));
    return Symbol::kEndOfBlock;
  }
  if (!take_entry(b, e, length)) return Symbol::kBadData;
  if (!look_up(b, {tables.distance, kDistanceTableBits}, &e) || (e & kEntryExceptional))
    return Symbol::kBadData;
  if (!take_entry(b, e, dist)) return Symbol::kBadData;
  return Symbol::kMatch;
}

// Whether a whole step of the fast loop fits the input run, the window and
// the entry's declared size.
inline bool fast_step_fits(const InflateBits& b, uint32_t pos, uint64_t room) {
  return b.ready >= kFastInputBytes && pos <= kFastWindowEnd && room >= kMaxMatchLength;
}

inline Symbol symbol_of(FastExit exit) {
  switch (exit) {
    case FastExit::kBounds:
      return Symbol::kMore;
    case FastExit::kCareful:
      return Symbol::kCareful;
    case FastExit::kEndOfBlock:
      return Symbol::kEndOfBlock;
    case FastExit::kLongMatch:
      return Symbol::kMatch;
    default:
      return Symbol::kBadData;
  }
}

// Decodes a fixed or dynamic block's data until its end-of-block code.
Step decode_huffman_data(const InflateTables& tables) {
  InflateBits b = state.bits;
  uint32_t pos = state.window_pos;
  uint64_t produced = state.produced;
  const uint64_t limit = state.limit;
  Step result = Step::kEnded;

  while (!b.overrun) {
    uint32_t length = 0, dist = 0;
    Symbol symbol = Symbol::kCareful;
    if (fast_step_fits(b, pos, limit - produced)) {
      const uint32_t start = pos;
      symbol = symbol_of(decode_fast(b, pos, limit - produced, produced, tables, &length, &dist));
      produced += pos - start;
    }
    if (symbol == Symbol::kCareful)
      symbol = decode_careful(b, pos, produced, limit, tables, &length, &dist);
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
  // An end-of-block code made of padding: the data ended inside the block.
  if (b.overrun) result = Step::kEnded;

  state.bits = b;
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
  InflateBits b = state.bits;
  drop_bits(b, b.count & 7);
  uint32_t len, nlen;
  if (!take_bits(b, 16, &len) || !take_bits(b, 16, &nlen)) {
    state.bits = b;
    return kInflateReadFailed;
  }
  if (len != (~nlen & 0xFFFF)) {
    state.bits = b;
    return kInflateBadData;
  }
  InflateResult result = kInflateOk;
  while (len) {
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
    uint32_t byte = 0;
    if (!b.overrun && !take_bits(b, 8, &byte)) {
      result = kInflateReadFailed;
      break;
    }
    if (b.overrun) {
      // The entry's data ended: what was decoded is handed over, nothing
      // read past the end is written.
      flush_window();
      result = kEndInStoredBlock;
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
  state.bits = b;
  return result;
}

InflateCode literal_code() {
  return state.deflate64 ? InflateCode::kLiteral64 : InflateCode::kLiteral;
}

// Builds the literal/length and distance tables from lengths.
HuffmanResult build_literal_table(const uint32_t* lengths, uint32_t count) {
  InflateTable t;
  const HuffmanResult r = build_inflate_table(lengths, count, literal_code(), kLiteralTableBits,
                                              state.tables.literal, kLiteralTableRoom, &t);
  state.tables.literal_bits = t.bits;
  return r;
}
HuffmanResult build_distance_table(const uint32_t* lengths, uint32_t count, bool* empty) {
  InflateTable t;
  const HuffmanResult r = build_inflate_table(lengths, count, InflateCode::kDistance,
                                              kDistanceTableBits, state.tables.distance,
                                              kDistanceTableRoom, &t);
  *empty = t.bits == 0;
  return r;
}

InflateResult decode_fixed_block() {
  if (!state.holding_fixed || state.fixed_deflate64 != state.deflate64) {
    uint32_t* l = state.lengths;
    for (uint32_t i = 0; i < kFixedLiteralSymbols; ++i) l[i] = fixed_literal_length(i);
    for (uint32_t i = 0; i < kDeflate64DistanceCodes; ++i) l[kFixedLiteralSymbols + i] = kFixedDistanceLength;
    // These lengths make complete codes, which the table builder always
    // takes: nothing to check.
    bool empty;
    build_literal_table(l, kFixedLiteralSymbols);
    build_distance_table(l + kFixedLiteralSymbols, kDeflate64DistanceCodes, &empty);
    state.holding_fixed = true;
    state.fixed_deflate64 = state.deflate64;
  }
  return data_result(decode_huffman_data(state.tables));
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

  InflateTable code_lengths;
  const HuffmanResult r =
      build_inflate_table(cl_lengths, kCodeLengthCodes, InflateCode::kCodeLength,
                          kCodeLengthTableBits, state.code_length_entries, kCodeLengthTableRoom,
                          &code_lengths);
  if (r == kHuffmanOversubscribed) return kInflateBadTable;
  if (r != kHuffmanComplete || code_lengths.bits == 0) return kInflateBadData;

  uint32_t* l = state.lengths;
  const uint32_t total = *hlit + *hdist;
  uint32_t previous = 0;
  for (uint32_t n = 0; n < total;) {
    uint32_t e;
    if (!look_up(b, code_lengths, &e) || (e & kEntryExceptional)) return header_symbol_failure();
    drop_bits(b, entry_bits(e));
    const uint32_t sym = entry_value(e);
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
InflateResult build_dynamic_codes(uint32_t hlit, uint32_t hdist) {
  state.holding_fixed = false;
  HuffmanResult r = build_literal_table(state.lengths, hlit);
  if (r == kHuffmanOversubscribed) return kInflateBadTable;
  if (r == kHuffmanIncomplete || state.tables.literal_bits == 0) {
    report_decoder_warning(kMessageIncompleteLiteralTree);
    return kInflateBadData;
  }
  bool empty;
  r = build_distance_table(state.lengths + hlit, hdist, &empty);
  if (r == kHuffmanOversubscribed) return kInflateBadTable;
  if (empty && hlit > kFirstLengthSymbol) {
    report_decoder_warning(kMessageIncompleteDistanceTree);
    return kInflateBadData;
  }
  return kInflateOk;
}

InflateResult decode_dynamic_block() {
  InflateBits b = state.bits;
  uint32_t hlit = 0, hdist = 0;
  InflateResult result = read_code_lengths(b, &hlit, &hdist);
  state.bits = b;
  if (result == kInflateOk) result = build_dynamic_codes(hlit, hdist);
  if (result == kInflateOk) result = data_result(decode_huffman_data(state.tables));
  return result;
}

InflateResult decode_deflate_block(bool* final) {
  InflateBits b = state.bits;
  uint32_t header;
  const bool ok = take_bits(b, 3, &header);
  state.bits = b;
  if (!ok) return kInflateReadFailed;
  if (kHeaderPastEndInvalid && b.overrun) return kInflateBadData;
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
  state.bits = InflateBits{};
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

void inflate_release() { state.holding_fixed = false; }

uint32_t inflate_unused_input() {
  const InflateBits& b = state.bits;
  return b.ready + (b.count - b.pad) / 8;
}

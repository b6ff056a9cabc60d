// The Deflate decoder's fast loop (the stub's build): Huffman-coded block
// data decoded while the input run, the window and the declared size all
// have room for a whole step, with no test of them per symbol.
//
// Why it is faster than the careful loop in inflate.cpp:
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
//
// On entry (decode_fast):
// - bits holds no padding (input past the end): the run still has bytes;
// - position <= kFastWindowEnd and room (the output the entry may still
//   produce) >= 258; produced counts the entry's bytes so far, position
//   included;
// - literal and distance are the block's tables with first-level widths
//   literal_bits and distance_bits; distance is null for a block without
//   distance codes, where every match is invalid.
//
// Input it may read ahead: a refill loads a whole word at bits.next but
// takes only whole bytes into the buffer; a step starts only while the run
// holds kFastInputBytes (its refills at most), so no load leaves the run.
// Output it may write: window[position] up to 7 bytes beyond the end of a
// match, which it puts back; never beyond the window.
//
// On return, bits and position are written back: the bytes between the two
// positions are the entry's new output (the caller counts them), bits.count
// is below a word, bits.next and bits.ready stand at the first byte not in
// the buffer, and no padding is held. The result says why it stopped:
// - kBounds: the run, the window or room no longer holds a whole step;
// - kEndOfBlock: the end-of-block code was taken;
// - kBadData: an invalid code, a distance before the entry's first byte, or
//   a match in a block without distance codes;
// - kLongMatch: a match was decoded, its length in *length and its distance
//   (checked against the entry's output) in *dist, but not copied: a
//   Deflate64 length above 258 or a source that runs over the window's end.
//   The caller checks it against room and copies it the careful way.
#include "inflate_internal.h"

#include <string.h>

#define TK_HOT inline __attribute__((always_inline))

namespace {

// Bits a distance code and its extra bits need at most.
constexpr uint32_t kMaxDistanceBits = 15 + 14;

TK_HOT uint64_t load_word64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

TK_HOT void store_word64(uint8_t* p, uint64_t v) { memcpy(p, &v, sizeof v); }

// Tops the bit buffer up to at least kWordBits - 8 bits with one load; the
// run must hold a word.
TK_HOT void refill_fast(InflateBits& b) {
  BitWord w;
  memcpy(&w, b.next, sizeof w);
  b.buffer |= w << b.count;
  const uint32_t n = (kWordBits - 1 - b.count) >> 3;
  b.next += n;
  b.ready -= n;
  b.count += n * 8;
}

// Drops bits the fast loop has made sure of: inside it no padding is held.
TK_HOT void drop_fast(InflateBits& b, uint32_t n) {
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

}  // namespace

// The bit reader and the position live in locals here: stores into the
// window could otherwise alias them and force them through memory on every
// literal. The stub is built for size; this loop, where its Deflate time
// goes, for speed.
__attribute__((optimize("O2"))) FastExit decode_fast(
    InflateBits& bits, uint32_t& position, uint64_t room, uint64_t produced,
    const HuffmanTableEntry* literal, uint32_t literal_bits, const HuffmanTableEntry* distance,
    uint32_t distance_bits, uint32_t* length, uint32_t* dist) {
  InflateBits b = bits;
  uint32_t pos = position;
  FastExit exit = FastExit::kBounds;
  uint8_t* const window = decoder_window;
  // Output room for a step beyond the last start: the declared size bounds
  // the steps as the window's end does.
  uint32_t last = kFastWindowEnd;
  if (room - kMaxMatchLength < last - pos) last = pos + uint32_t(room - kMaxMatchLength);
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
    if (len > kMaxMatchLength || (from > pos && from + len + kCopyOverrun > kDecoderWindowSize)) {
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

// The Deflate decoder's fast loop: Huffman-coded block data decoded while
// the input run, the window and the declared size all have room for a
// whole step, with no test of them per symbol. The engine and the stub run
// the same loop.
//
// Why it is faster than the careful loop in inflate.cpp:
// - the bit buffer is a machine word, topped up by one word-load without a
//   branch: the load goes in above the bits held, and the bytes it took
//   whole are counted;
// - the next literal/length entry is looked up as soon as the bits for it
//   are held, before the current symbol's work (its store, its match
//   copy), so the load overlaps that work instead of waiting for it;
// - a length or distance entry counts its code's bits and its extra bits
//   together, so one shift drops both, and the extra bits come out of the
//   buffer as it was before the shift (a mask and a shift);
// - up to three literals per refill (64-bit words), first-level tables of 11
//   and 8 bits;
// - no per-symbol test of input or room: the loop's bounds cover a whole
//   step (three literals or one match of at most 258 bytes);
// - matches are copied a 64-bit word at a time, five words whatever the
//   length (most matches are short, and the window has room beyond the
//   match), then on to the end; distance 1 as its byte repeated across a
//   word; other distances below 8 by words that step on by the distance
//   until a multiple of it of 8 or more is written, which whole words then
//   repeat;
// - with BMI2 (chosen at run time) a shift by a variable count or a mask
//   of a variable width is one instruction, and leaves the flags alone.
//
// On entry (decode_fast):
// - bits holds no padding (input past the end), and bits.ready (the run's
//   bytes not yet in the buffer) >= kFastInputBytes;
// - position <= kFastWindowEnd and room (the output the entry may still
//   produce) >= 258; produced counts the entry's bytes so far, position
//   included, so it differs from position once the window has wrapped;
// - literal and distance are the block's tables (a block without distance
//   codes has a distance table that refuses every code).
//
// Input it may read ahead: a refill loads a whole word at bits.next but
// takes only whole bytes into the buffer; a step refills at most
// kFastRefills times (inflate_internal.h) and starts only while the run
// holds kFastInputBytes, so no load leaves the run.
// Output it may write: from window[position] on, up to kCopyOverrun bytes
// beyond the end of a match, never beyond the window: a step starts at
// kFastWindowEnd at the latest. Those bytes are history no distance
// reaches any more: the window is larger than the farthest distance by
// more than the overrun (inflate_internal.h).
//
// On return, bits and position are written back: the bytes between the two
// positions are the entry's new output (the caller counts them), bits.count
// is below a word, bits.next and bits.ready stand at the first byte not in
// the buffer, and no padding is held. The result says why it stopped:
// - kBounds: the run, the window or room no longer holds a whole step;
// - kCareful: the next code is a Deflate64 length above 258 (code 285),
//   not taken: the careful loop decodes that match, so that the fast
//   loop's matches fit its bounds without a test;
// - kEndOfBlock: the end-of-block code was taken;
// - kBadData: a refused code, or a distance before the entry's first byte;
// - kLongMatch: a match was decoded, its length in *length and its distance
//   (checked against the entry's output) in *dist, but not copied: its
//   source runs over the window's end. The caller checks it against room
//   and copies it the careful way.
#include "inflate_internal.h"

#include "cpu_feature.h"

#include <string.h>

#define TK_HOT inline __attribute__((always_inline))

namespace {

constexpr BitWord kLiteralMask = (BitWord(1) << kLiteralTableBits) - 1;
constexpr BitWord kDistanceMask = (BitWord(1) << kDistanceTableBits) - 1;

TK_HOT uint64_t load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

TK_HOT void store64(uint8_t* p, uint64_t v) { memcpy(p, &v, sizeof v); }

// The bit reader as the loop keeps it in registers. Only the low byte of
// count is the number of bits held: dropping an entry's bits subtracts the
// whole entry, whose low byte is that number, and leaves the bits above
// meaningless (count stays below a word, so no borrow reaches them).
struct FastBits {
  BitWord buffer;
  uint32_t count;
  const uint8_t* next;
};

TK_HOT uint32_t held(const FastBits& b) { return uint8_t(b.count); }

// Tops the buffer up to kWordBits - 8 bits or more with one load of a word
// at next, of which it counts the whole bytes that fit. All of the word's
// bits are then the stream's: a lookup may use bits beyond the count (the
// next refill puts the same bits there again), so after a refill up to
// kWordBits bits may be dropped or looked at, of which those dropped must
// be counted.
TK_HOT void refill(FastBits& b) {
  BitWord w;
  memcpy(&w, b.next, sizeof w);
  b.buffer |= w << held(b);
  // The whole bytes the held bits leave room for: (kWordBits - 1 - held)
  // / 8, which for held below kWordBits is the complement's bits 3 and up.
  b.next += (~b.count >> 3) & (sizeof(BitWord) - 1);
  b.count |= kWordBits - 8;
}

TK_HOT void drop(FastBits& b, uint32_t entry) {
  b.buffer >>= uint8_t(entry);
  b.count -= entry;
}

// The low n bits of v: with BMI2 one instruction (which the compiler does
// not always find by itself once the mask's constant has left the loop).
template <bool kBmi2>
TK_HOT BitWord low_bits(BitWord v, uint32_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (kBmi2) {
    BitWord r;
    // bzhi reads the index's low byte only.
    __asm__("bzhi %2, %1, %0" : "=r"(r) : "r"(v), "r"(BitWord(n)));
    return r;
  }
#endif
  return v & ((BitWord(1) << n) - 1);
}

// Drops a length or distance entry and returns its value with its extra
// bits, taken from the buffer as it was. A 32-bit word may not hold the
// code and its extra bits together (a distance in a subtable takes up to 8
// + 7 + 14 bits): the code goes first, then a refill brings the extra bits.
template <bool kBmi2>
TK_HOT uint32_t take_entry(FastBits& b, uint32_t entry) {
  if (kWordBits < 64 && uint8_t(entry) > held(b)) {
    const uint32_t code = entry_code_bits(entry), extra = uint8_t(entry) - code;
    b.buffer >>= code;
    b.count -= code;
    refill(b);
    const uint32_t v = entry_value(entry) + uint32_t(low_bits<kBmi2>(b.buffer, extra));
    b.buffer >>= extra;
    b.count -= extra;
    return v;
  }
  // The shifts take their counts modulo the word's bits: entry's low byte
  // (below 32) and bits 8-13 (the code's bits; 12 and 13 are clear in a
  // length or distance entry) need no mask of their own.
  const BitWord saved = b.buffer;
  drop(b, entry);
  return entry_value(entry) +
         uint32_t(low_bits<kBmi2>(saved, kBmi2 ? entry : entry & 0x3F) >> ((entry >> 8) & 0x3F));
}

// The entry of the code at the front of the buffer, through the subtable
// that entry points to.
template <bool kBmi2>
TK_HOT uint32_t follow_subtable(FastBits& b, const uint32_t* table, uint32_t entry) {
  drop(b, entry);
  return table[entry_value(entry) + low_bits<kBmi2>(b.buffer, entry_code_bits(entry))];
}

// Smallest multiple of each distance below 8 that is 8 or more.
const uint8_t kPatternStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Five words from src to dst, both moved on past them.
TK_HOT void copy_five_words(uint8_t*& dst, const uint8_t*& src) {
  store64(dst, load64(src));
  store64(dst + 8, load64(src + 8));
  store64(dst + 16, load64(src + 16));
  store64(dst + 24, load64(src + 24));
  store64(dst + 32, load64(src + 32));
  dst += 40;
  src += 40;
}

// Copies a match of at most 258 bytes whose source begins dist bytes
// before dst or lies wholly in the window's previous lap, five words at a
// time: reads and writes stay within kCopyOverrun bytes past either end.
// Each word read lies at least 8 bytes behind the word written, or in the
// other lap, so it holds the match's bytes already.
TK_HOT void copy_match(uint8_t* dst, const uint8_t* src, uint32_t dist, uint32_t length) {
  uint8_t* const end = dst + length;
  if (dist >= 8) {
    do copy_five_words(dst, src);
    while (dst < end);
    return;
  }
  if (dist == 1) {
    const uint64_t v = 0x0101010101010101ull * *src;
    do {
      store64(dst, v);
      store64(dst + 8, v);
      store64(dst + 16, v);
      store64(dst + 24, v);
      store64(dst + 32, v);
      dst += 40;
    } while (dst < end);
    return;
  }
  // Each word's first dist bytes are right: it repeats the period that
  // ends where it starts, until a multiple of it of 8 or more is written,
  // which whole words then repeat.
  uint8_t* const head = dst + kPatternStride[dist];
  do {
    store64(dst, load64(dst - dist));
    dst += dist;
  } while (dst < head);
  src = dst - kPatternStride[dist];
  while (dst < end) copy_five_words(dst, src);
}

// The loop, compiled twice (below). Literal bytes are taken from an entry
// before its successor is looked up and stored after, so that the lookup
// need not wait for the store.
template <bool kBmi2>
TK_HOT FastExit run_fast(InflateBits& bits, uint32_t& position, uint64_t room, uint64_t produced,
                         const InflateTables& tables, uint32_t* length_out, uint32_t* dist_out) {
  uint8_t* const window = decoder_window;
  uint8_t* out = window + position;
  // The last start of a step: the window's end, or the declared size.
  uint8_t* out_last = window + kFastWindowEnd;
  if (room - kMaxMatchLength < uint64_t(out_last - out)) out_last = out + (room - kMaxMatchLength);
  const bool wrapped = produced != position;
  const uint8_t* const in_end = bits.next + bits.ready;
  const uint8_t* const in_last = in_end - kFastInputBytes;
  const uint32_t* const lit = tables.literal;
  const uint32_t* const dis = tables.distance;
  FastBits b{bits.buffer, bits.count, bits.next};
  FastExit exit = FastExit::kBounds;

  // Each step refills once its last lookup is made, before its stores:
  // the load of the input then need not wait behind them.
  refill(b);
  uint32_t entry = lit[b.buffer & kLiteralMask];
  while (b.next <= in_last && out <= out_last) {
    if (entry_is_literal(entry)) {
      // Three literals of up to 15 bits leave 19 of a 64-bit word's bits
      // for the next lookup's 11; one leaves 17 of a 32-bit word's.
      drop(b, entry);
      uint8_t byte = uint8_t(entry_value(entry));
      entry = lit[b.buffer & kLiteralMask];
      if (kWordBits >= 64 && entry_is_literal(entry)) {
        *out++ = byte;
        drop(b, entry);
        byte = uint8_t(entry_value(entry));
        entry = lit[b.buffer & kLiteralMask];
        if (entry_is_literal(entry)) {
          *out++ = byte;
          drop(b, entry);
          byte = uint8_t(entry_value(entry));
          entry = lit[b.buffer & kLiteralMask];
        }
      }
      refill(b);
      *out++ = byte;
      continue;
    }
    if (entry & kEntryExceptional) {
      const FastBits at_code = b;
      if (entry & kEntrySubtable) {
        entry = follow_subtable<kBmi2>(b, lit, entry);
        if (entry_is_literal(entry)) {
          drop(b, entry);
          const uint8_t byte = uint8_t(entry_value(entry));
          entry = lit[b.buffer & kLiteralMask];
          refill(b);
          *out++ = byte;
          continue;
        }
      }
      if (entry & kEntryExceptional) {
        if (entry & kEntryEndOfBlock) {
          drop(b, entry);
          exit = FastExit::kEndOfBlock;
        } else if (entry & kEntryLongLength) {
          b = at_code;
          exit = FastExit::kCareful;
        } else {
          exit = FastExit::kBadData;
        }
        break;
      }
    }

    // A match: its length code and extra bits (up to 15 + 5 bits), its
    // distance code and extra bits (15 + 14) and the next lookup (11) fit
    // one 64-bit refill; a 32-bit word is refilled before the distance and
    // before the lookup.
    const uint32_t length = take_entry<kBmi2>(b, entry);
    if (kWordBits < 64) refill(b);
    entry = dis[b.buffer & kDistanceMask];
    if (entry & kEntryExceptional) {
      if (entry & kEntrySubtable) entry = follow_subtable<kBmi2>(b, dis, entry);
      if (entry & kEntryExceptional) {
        exit = FastExit::kBadData;
        break;
      }
    }
    const uint32_t dist = take_entry<kBmi2>(b, entry);
    if (kWordBits < 64) refill(b);
    entry = lit[b.buffer & kLiteralMask];
    refill(b);

    const uint8_t* src;
    if (uintptr_t(out) - dist >= uintptr_t(window)) {
      src = out - dist;
    } else {
      // Before the window's start: the entry's bytes of its previous lap,
      // if it has one, at pos + window - dist, whose copy must not run
      // over the window's end.
      if (!wrapped) {
        exit = FastExit::kBadData;
        break;
      }
      src = out + (kDecoderWindowSize - dist);
      if (uint32_t(out - window) + length + kCopyOverrun > dist) {
        *length_out = length;
        *dist_out = dist;
        exit = FastExit::kLongMatch;
        break;
      }
    }
    copy_match(out, src, dist, length);
    out += length;
  }
  bits.buffer = b.buffer;
  bits.count = held(b);
  bits.next = b.next;
  bits.ready = uint32_t(in_end - b.next);
  position = uint32_t(out - window);
  return exit;
}

// The stub is built for size; this loop, where its Deflate time goes, for
// speed in every build.
#define TK_FAST_LOOP __attribute__((optimize("O2")))

TK_FAST_LOOP FastExit decode_fast_plain(InflateBits& bits, uint32_t& position, uint64_t room,
                                        uint64_t produced, const InflateTables& tables,
                                        uint32_t* length, uint32_t* dist) {
  return run_fast<false>(bits, position, room, produced, tables, length, dist);
}

#if defined(__x86_64__) || defined(__i386__)
TK_FAST_LOOP __attribute__((target("bmi2"))) FastExit decode_fast_bmi2(
    InflateBits& bits, uint32_t& position, uint64_t room, uint64_t produced,
    const InflateTables& tables, uint32_t* length, uint32_t* dist) {
  return run_fast<true>(bits, position, room, produced, tables, length, dist);
}
#endif

}  // namespace

FastExit decode_fast(InflateBits& bits, uint32_t& position, uint64_t room, uint64_t produced,
                     const InflateTables& tables, uint32_t* length, uint32_t* dist) {
#if defined(__x86_64__) || defined(__i386__)
  if (cpu_x86_has(kCpuBmi2))
    return decode_fast_bmi2(bits, position, room, produced, tables, length, dist);
#endif
  return decode_fast_plain(bits, position, room, produced, tables, length, dist);
}

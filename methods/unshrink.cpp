// Unshrink (method 1).
//
// LZW with codes of 9 to 13 bits: codes 0-255 are the bytes, 256 introduces
// a control code (1: one bit wider, 2: partial clear), and every other code
// names a string as a parent code plus one byte. Each code read adds a new
// string, the previous string followed by the first byte of this one, at
// the lowest unused code. A partial clear frees every code that is no
// other code's parent, so the table keeps the strings still being extended.
//
// A code not yet defined stands for the previous string followed by that
// string's first byte (the new string the encoder made just before sending
// it). The tables (parent, byte, stack, marks) live in decoder_window; the
// output collects in the host's conversion_buffer.
#include "unshrink.h"

#include "legacy_bits.h"
#include "method_host.h"

#include <string.h>

namespace {

constexpr uint32_t kCodes = 8192;
constexpr uint16_t kUnused = 0xFFFF;
constexpr uint32_t kFirstFree = 257;
constexpr uint32_t kMaxCodeSize = 13;
constexpr uint32_t kOutputRun = 2097152;

struct ShrinkTables {
  uint16_t parent[kCodes];
  uint8_t value[kCodes];
  uint8_t stack[kCodes];
  uint8_t has_child[kCodes];
};
static_assert(sizeof(ShrinkTables) <= kDecoderWindowSize, "tables fit the window");

uint32_t next_unused(const ShrinkTables& t, uint32_t from) {
  while (from < kCodes && t.parent[from] != kUnused) ++from;
  return from;
}

void clear_unused_codes(ShrinkTables& t, uint32_t* free_code) {
  const uint32_t end = *free_code;
  for (uint32_t c = kFirstFree; c < end; ++c) t.has_child[c] = 0;
  for (uint32_t c = kFirstFree; c < end; ++c)
    if (t.parent[c] != kUnused && t.parent[c] >= kFirstFree) t.has_child[t.parent[c]] = 1;
  for (uint32_t c = kFirstFree; c < end; ++c)
    if (!t.has_child[c]) t.parent[c] = kUnused;
  *free_code = next_unused(t, kFirstFree);
}

}  // namespace

UnshrinkResult unshrink_entry() {
  prepare_shrink_conversion_buffer();
  ShrinkTables& t = *reinterpret_cast<ShrinkTables*>(decoder_window);
  for (uint32_t c = 0; c < 256; ++c) {
    t.parent[c] = 0;
    t.value[c] = uint8_t(c);
  }
  for (uint32_t c = 256; c < kCodes; ++c) t.parent[c] = kUnused;

  uint8_t* const out = conversion_buffer;
  const uint64_t limit = decoder_entry.output_limit;
  uint64_t produced = 0;
  uint32_t fill = 0;
  auto flush = [&] {
    flush_output(out, fill, 1);
    fill = 0;
  };

  LegacyBitReader in;
  uint32_t code_size = 9;
  uint32_t free_code = kFirstFree;

  if (!in.has_bits(code_size)) return kUnshrinkOk;
  uint32_t previous = in.bits(code_size);
  uint8_t first_byte = uint8_t(previous);
  if (limit == 0) return kUnshrinkBadData;
  out[fill++] = first_byte;
  produced = 1;

  for (;;) {
    if (!in.has_bits(code_size)) break;
    const uint32_t code = in.bits(code_size);
    if (code == 256) {
      if (!in.has_bits(code_size)) break;
      const uint32_t control = in.bits(code_size);
      if (control == 1) {
        if (++code_size > kMaxCodeSize) {
          flush();
          return kUnshrinkBadData;
        }
      } else if (control == 2) {
        clear_unused_codes(t, &free_code);
      } else {
        flush();
        return kUnshrinkBadData;
      }
      continue;
    }

    // Walk the string onto the stack, last byte first.
    uint32_t depth = 0;
    uint32_t c = code;
    for (;;) {
      if (c >= 256 && t.parent[c] == kUnused) {
        // Not yet defined: the previous string plus its first byte.
        if (depth == kCodes) {
          flush();
          return kUnshrinkBadData;
        }
        t.stack[kCodes - 1 - depth++] = first_byte;
        c = previous;
        continue;
      }
      if (depth == kCodes) {
        flush();
        return kUnshrinkBadData;
      }
      t.stack[kCodes - 1 - depth++] = t.value[c];
      if (c < 256) break;
      c = t.parent[c];
    }

    const uint8_t* s = t.stack + kCodes - depth;
    if (depth > limit - produced) {
      flush();
      return kUnshrinkBadData;
    }
    for (uint32_t i = 0; i < depth; ++i) {
      out[fill++] = s[i];
      if (fill == kOutputRun) flush();
    }
    produced += depth;

    if (free_code < kCodes) {
      t.parent[free_code] = uint16_t(previous);
      t.value[free_code] = s[0];
      free_code = next_unused(t, free_code + 1);
    }
    previous = code;
    first_byte = s[0];
  }
  flush();
  return kUnshrinkOk;
}

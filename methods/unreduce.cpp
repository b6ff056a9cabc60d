// Unreduce (methods 2 to 5).
//
// Each byte is coded against the previous one: a follower set of up to 63
// likely successors per byte, sent first, lets a byte cost 1 + a few bits
// when it is among its predecessor's followers. The decoded bytes then run
// through a small state machine in which 144 (DLE) introduces a copy of
// length and distance from the last 4 KiB at most, and 144 0 is a literal
// 144. The output window is the first 16 KiB of decoder_window; positions
// before the entry's first byte read as zeros, as the format defines.
//
// Missing input reads as zero bits; the output size ends the entry. Beyond
// a few missing bytes the decoder gives up early, so a damaged entry with a
// huge declared size cannot run on for ever on nothing.
#include "unreduce.h"

#include "legacy_bits.h"
#include "method_host.h"

#include <string.h>

namespace {

const char kSourceName[] = "unreduce";

constexpr uint32_t kWindow = 16384;
constexpr uint8_t kDle = 144;
constexpr uint32_t kMaxOverrunBits = 16;

struct FollowerSets {
  uint8_t length[256];
  uint8_t followers[256][64];
};

FollowerSets sets;

// Bits of a follower index for a set of n followers.
uint32_t index_bits(uint32_t n) {
  if (n <= 2) return 1;
  if (n <= 4) return 2;
  if (n <= 8) return 3;
  if (n <= 16) return 4;
  if (n <= 32) return 5;
  return 6;
}

void load_followers(LegacyBitReader& in) {
  for (int c = 255; c >= 0; --c) {
    const uint32_t n = in.bits(6);
    sets.length[c] = uint8_t(n);
    for (uint32_t i = 0; i < n; ++i) sets.followers[c][i] = uint8_t(in.bits(8));
  }
}

}  // namespace

void unreduce_entry(int32_t method) {
  if (method < 2 || method > 5) report_assert_failure(kSourceName, __LINE__);
  const uint32_t f = uint32_t(method - 1);
  const uint32_t length_mask = 0xFFu >> f;  // 127, 63, 31, 15
  const uint32_t distance_shift = 8 - f;    // 7, 6, 5, 4
  const uint32_t distance_mask = (1u << f) - 1;

  uint8_t* const window = decoder_window;
  const uint64_t size = decoder_entry.output_limit;
  uint64_t produced = 0;
  uint32_t pos = 0;

  LegacyBitReader in;
  memset(&sets, 0, sizeof sets);
  load_followers(in);

  auto put = [&](uint8_t b) {
    window[pos++] = b;
    ++produced;
    if (pos == kWindow) {
      flush_output(window, kWindow, 0);
      pos = 0;
    }
  };

  uint32_t last = 0, state = 0, v = 0, length = 0;
  while (produced < size && in.overrun <= kMaxOverrunBits) {
    uint32_t c;
    const uint32_t n = sets.length[last];
    if (n == 0 || in.bits(1)) {
      c = in.bits(8);
    } else {
      c = sets.followers[last][in.bits(index_bits(n))];
    }
    last = c;

    switch (state) {
      case 0:
        if (c != kDle)
          put(uint8_t(c));
        else
          state = 1;
        break;
      case 1:
        if (c == 0) {
          put(kDle);
          state = 0;
        } else {
          v = c;
          length = c & length_mask;
          state = length == length_mask ? 2 : 3;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default: {
        const uint32_t distance = ((v >> distance_shift) & distance_mask) * 256 + c + 1;
        for (uint32_t k = length + 3; k > 0 && produced < size; --k) {
          const uint8_t b = distance > produced ? 0 : window[(pos - distance) & (kWindow - 1)];
          put(b);
        }
        state = 0;
        break;
      }
    }
  }
  flush_output(window, pos, 0);
}

// The longest-match search of the Deflate encoder.
//
// A candidate from the hash chain can only beat the best match so far when
// it agrees with the current string at the two bytes that end the best
// match and at the first two bytes; that test, two 16-bit loads, turns away
// almost every candidate before any comparing. A candidate that passes is
// compared a machine word at a time: the first differing byte is found from
// the lowest set bit of the two words' XOR (the bytes are little-endian).
// The result is the same as comparing two bytes at a time up to the
// method's longest match: the first candidate of the greatest length wins.
//
// The engine holds two routines of identical results and picks one when it
// is loaded; the second keeps its bookkeeping free of branches (conditional
// moves), which suits processors of the P6 generation and later.
#include "deflate_internal.h"

#if !defined(TK_BUILDER_BUILD) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#endif

namespace {

inline uint32_t load16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Bytes equal from the start of a and b, at most max; may read up to a
// word beyond max.
inline uint32_t common_length(const uint8_t* a, const uint8_t* b, uint32_t max) {
  uint32_t n = 0;
  while (n < max) {
    size_t x, y;
    memcpy(&x, a + n, sizeof x);
    memcpy(&y, b + n, sizeof y);
    size_t diff = x ^ y;
    if (diff != 0) {
      int low_bit = sizeof diff == 8 ? __builtin_ctzll(uint64_t(diff))
                                     : __builtin_ctz(uint32_t(diff));
      n += uint32_t(low_bit) >> 3;
      return n < max ? n : max;
    }
    n += uint32_t(sizeof x);
  }
  return max;
}

struct SearchLimits {
  uint32_t chain;
  uint32_t limit;  // candidates must lie above this position
};

inline SearchLimits search_limits() {
  const DeflateEncoderState& e = encoder;
  SearchLimits s;
  s.chain = e.chain_length;
  if (e.prev_length >= e.good_length)
    s.chain >>= 2;
  s.limit = e.position > e.max_distance ? e.position - e.max_distance : 0;
  return s;
}

}  // namespace

#if defined(TK_BUILDER_BUILD)

uint32_t longest_match(uint32_t candidate) {
  DeflateEncoderState& e = encoder;
  SearchLimits s = search_limits();
  const uint8_t* scan = e.window + e.position;
  const uint32_t max = e.max_match;
  uint32_t best = e.prev_length;
  for (;;) {
    const uint8_t* m = e.window + candidate;
    if (m[best] == scan[best] && m[best - 1] == scan[best - 1] && m[0] == scan[0] &&
        m[1] == scan[1]) {
      uint32_t len = 2 + common_length(scan + 2, m + 2, max - 2);
      if (len > best) {
        e.match_start = candidate;
        best = len;
        if (len >= e.nice_length)
          break;
      }
    }
    candidate = e.prev[candidate & e.window_mask];
    if (candidate <= s.limit || --s.chain == 0)
      break;
  }
  return best;
}

#else

uint32_t longest_match_generic(uint32_t candidate) {
  DeflateEncoderState& e = encoder;
  SearchLimits s = search_limits();
  const uint8_t* window = e.window;
  const uint8_t* scan = window + e.position;
  const uint32_t max = e.max_match;
  const WindowPos* prev = e.prev;
  const uint32_t mask = e.window_mask;
  uint32_t best = e.prev_length;
  const uint32_t start = load16(scan);
  uint32_t end = load16(scan + best - 1);
  for (;;) {
    const uint8_t* m = window + candidate;
    if (load16(m + best - 1) == end && load16(m) == start) {
      uint32_t len = 2 + common_length(scan + 2, m + 2, max - 2);
      if (len > best) {
        e.match_start = candidate;
        best = len;
        if (len >= max)
          break;
        end = load16(scan + best - 1);
      }
    }
    candidate = prev[candidate & mask];
    if (candidate <= s.limit || --s.chain == 0)
      break;
  }
  return best;
}

uint32_t longest_match_cmov(uint32_t candidate) {
  DeflateEncoderState& e = encoder;
  SearchLimits s = search_limits();
  const uint8_t* window = e.window;
  const uint8_t* scan = window + e.position;
  const uint32_t max = e.max_match;
  const WindowPos* prev = e.prev;
  const uint32_t mask = e.window_mask;
  uint32_t best = e.prev_length;
  uint32_t best_start = e.match_start;
  const uint32_t start = load16(scan);
  do {
    const uint8_t* m = window + candidate;
    uint32_t differ = (load16(m + best - 1) ^ load16(scan + best - 1)) | (load16(m) ^ start);
    if (differ == 0) {
      uint32_t len = 2 + common_length(scan + 2, m + 2, max - 2);
      bool longer = len > best;
      best_start = longer ? candidate : best_start;
      best = longer ? len : best;
      if (best >= max)
        break;
    }
    candidate = prev[candidate & mask];
  } while (candidate > s.limit && --s.chain != 0);
  e.match_start = best_start;
  return best;
}

LongestMatchRoutine MatchRoutineSelector::choose(int32_t no_match_p6_opt,
                                                 const ProcessorFacts& facts, bool cpu_has_cmov) {
  const uint16_t kArchitectureIntel = 0;
  bool p6_or_later = facts.nt_family
                         ? facts.architecture == kArchitectureIntel && facts.level >= 6
                         : facts.processor_type != 386 && facts.processor_type != 486;
  if (no_match_p6_opt == 0 && p6_or_later && cpu_has_cmov)
    return longest_match_cmov;
  return longest_match_generic;
}

MatchRoutineSelector::MatchRoutineSelector() {
  bool cmov = false;
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx))
    cmov = (edx >> 15) & 1;
#endif
  routine = choose(profile_int("Tarlok", "NoMatchP6Opt", 0, "tarlok32.ini"), host_processor_facts(),
                   cmov);
}

MatchRoutineSelector match_routine_selector;

#endif

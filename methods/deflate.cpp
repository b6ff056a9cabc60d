// The Deflate encoder's front end: the sliding window, the hash chains and
// the two parsing loops.
//
// The window holds two window sizes plus the minimum lookahead: the current
// string can look back a whole window and ahead the longest match (plus the
// bytes a hash needs). When the position reaches the upper window, the upper
// half slides down and every position in the hash heads and chains drops by
// a window size; positions that would fall below the window become 0, which
// means "no candidate" (so position 0 is never a candidate either).
//
// Every position's three-byte string is entered into a hash chain (15 bits
// and five bits of shift per byte, so a hash covers exactly three bytes; the
// builder's smaller build keeps 13 bits). Levels
// 1 to 3 take the longest match at each position at once; levels 4 to 9
// defer the decision by one byte (lazy evaluation): a match is emitted only
// when the match at the next position is not longer.
#include "deflate_internal.h"

#if defined(TK_BUILDER_BUILD)
#include <stdlib.h>
#endif

namespace {

#if !defined(TK_BUILDER_BUILD)
const char kSourceName[] = "deflate";
#endif

struct LevelParameters {
  uint16_t good;
  uint16_t lazy;
  uint16_t nice;
  uint16_t chain;
};

// Levels 1 to 9. For levels 1 to 3 `lazy` is the longest match whose
// strings are all entered into the hash chains; for 4 to 9 the length of a
// pending match from which no further search is made. `good` quarters the
// chain once a match that long is held. Only the builder's match routine
// stops a chain at `nice`.
const LevelParameters kLevels[10] = {
    {0, 0, 0, 0},       {4, 4, 8, 4},       {4, 5, 16, 8},       {4, 6, 32, 32},
    {4, 4, 16, 16},     {8, 16, 32, 32},    {8, 16, 128, 128},   {8, 32, 128, 256},
    {32, 128, 258, 1024}, {32, 258, 258, 4096},
};

// A three-byte match this far back costs more than its literals.
constexpr uint32_t kTooFar = 4096;

#if defined(TK_BUILDER_BUILD)
uint8_t* window_array;
WindowPos* head_array;
WindowPos* prev_array;
#else
uint8_t window_array[kWindowArraySize + kWindowSlack];
WindowPos head_array[kHashSize];
WindowPos prev_array[kChainEntries];
#endif

#if !defined(TK_BUILDER_BUILD)
[[noreturn]] void deflate_assert(int line) { report_assert_failure(kSourceName, line); }
#endif

#if defined(TK_BUILDER_BUILD)
[[noreturn]] void builder_failure(const char* text) {
  show_error_box("%s", text);
  throw DeflateAbort();
}

void allocate_window() {
  if (window_array == nullptr) {
    window_array = static_cast<uint8_t*>(calloc(kWindowArraySize + kWindowSlack, 1));
    if (window_array == nullptr)
      builder_failure("window allocation");
  }
  if (head_array == nullptr || prev_array == nullptr) {
    free(head_array);
    free(prev_array);
    head_array = static_cast<WindowPos*>(calloc(kHashSize, sizeof(WindowPos)));
    prev_array = static_cast<WindowPos*>(calloc(kChainEntries, sizeof(WindowPos)));
    if (head_array == nullptr || prev_array == nullptr) {
      free(head_array);
      free(prev_array);
      head_array = nullptr;
      prev_array = nullptr;
      builder_failure("hash table allocation");
    }
  }
}
#endif

inline uint32_t insert_string(uint32_t p) {
  DeflateEncoderState& e = encoder;
  e.hash = ((e.hash << kHashShift) ^ e.window[p + 2]) & kHashMask;
  uint32_t candidate = e.head[e.hash];
  e.prev[p & e.window_mask] = WindowPos(candidate);
  e.head[e.hash] = WindowPos(p);
  return candidate;
}

int32_t read_source(uint8_t* buffer, uint32_t size) {
  int32_t n = encoder.read_input(buffer, size);
#if !defined(TK_BUILDER_BUILD)
  if (n < 0)
    raise_zip_error(ZipError::kReadError, nullptr);
#endif
  encoder.bytes_read += uint32_t(n);
  return n;
}

void slide_window() {
  DeflateEncoderState& e = encoder;
  const uint32_t w = e.window_size;
#if defined(TK_BUILDER_BUILD)
  const uint32_t move = w;
#else
  const uint32_t move = w + e.min_lookahead;
  if (w + move > kWindowArraySize)
    deflate_assert(__LINE__);
#endif
  memmove(e.window, e.window + w, move);
  e.match_start -= w;
  e.position -= w;
  e.block_start -= int32_t(w);
  for (uint32_t n = 0; n < kHashSize; n++) {
    uint32_t v = e.head[n];
    e.head[n] = WindowPos(v >= w ? v - w : 0);
  }
  for (uint32_t n = 0; n < kChainEntries; n++) {
    uint32_t v = e.prev[n];
    e.prev[n] = WindowPos(v >= w ? v - w : 0);
  }
}

// The match routines compare whole words and may look past the data at the
// end of the source before they cut a match to the lookahead. Zeroing what
// lies behind the data keeps those bytes from deciding between candidates of
// equal length, so the same source always gives the same stream.
void mark_end_of_input() {
  DeflateEncoderState& e = encoder;
  e.end_of_input = true;
  const uint32_t end = e.position + e.lookahead;
  const uint32_t room = kWindowArraySize + kWindowSlack - end;
  const uint32_t tail = e.max_match + kWindowSlack;
  memset(e.window + end, 0, tail < room ? tail : room);
}

void refill() {
  DeflateEncoderState& e = encoder;
  uint32_t more = e.window_in_use - e.lookahead - e.position;
  if (more == 0xFFFFFFFFu) {
    more--;
  } else if (e.position >= e.window_size + e.max_distance) {
    slide_window();
    more += e.window_size;
  }
  if (e.end_of_input || more == 0)
    return;
  int32_t n = read_source(e.window + e.position + e.lookahead, more);
  if (n == 0)
    mark_end_of_input();
  else
    e.lookahead += uint32_t(n);
}

inline LongestMatchRoutine match_routine() {
#if defined(TK_BUILDER_BUILD)
  return longest_match;
#else
  return match_routine_selector.routine;
#endif
}

inline uint64_t flush_block(bool last) {
  DeflateEncoderState& e = encoder;
  const uint8_t* block = e.block_start >= 0 ? e.window + e.block_start : nullptr;
  uint64_t size = trees_flush_block(block, uint32_t(int64_t(e.position) - e.block_start), last);
  e.block_start = int32_t(e.position);
  return size;
}

// Levels 1 to 3: every match of three or more is taken at once.
uint64_t deflate_greedy() {
  DeflateEncoderState& e = encoder;
  const LongestMatchRoutine find = match_routine();
  e.prev_length = kMinMatchLength - 1;
  while (e.lookahead != 0) {
    uint32_t candidate = insert_string(e.position);
    uint32_t match_length = 0;
    if (candidate != 0 && e.position - candidate <= e.max_distance) {
      match_length = find(candidate);
      if (match_length > e.lookahead)
        match_length = e.lookahead;
    }
    bool flush;
    if (match_length >= kMinMatchLength) {
      flush = trees_tally(e.position - e.match_start, match_length - kMinMatchLength);
      e.lookahead -= match_length;
      if (match_length <= e.lazy_length) {
        match_length--;
        do {
          e.position++;
          insert_string(e.position);
        } while (--match_length != 0);
        e.position++;
      } else {
        e.position += match_length;
        e.hash = ((uint32_t(e.window[e.position]) << kHashShift) ^ e.window[e.position + 1]) &
                 kHashMask;
      }
    } else {
      flush = trees_tally(0, e.window[e.position]);
      e.lookahead--;
      e.position++;
    }
    if (flush)
      flush_block(false);
    while (e.lookahead < e.min_lookahead && !e.end_of_input) refill();
  }
  return flush_block(true);
}

// Levels 4 to 9: a match is held back one byte in case the next one is
// longer.
uint64_t deflate_lazy() {
  DeflateEncoderState& e = encoder;
  const LongestMatchRoutine find = match_routine();
  uint32_t match_length = kMinMatchLength - 1;
  bool pending = false;
  while (e.lookahead != 0) {
    uint32_t candidate = insert_string(e.position);
    e.prev_length = match_length;
    uint32_t prev_match = e.match_start;
    match_length = kMinMatchLength - 1;
    if (candidate != 0 && e.prev_length < e.lazy_length &&
        e.position - candidate <= e.max_distance) {
      match_length = find(candidate);
      if (match_length > e.lookahead)
        match_length = e.lookahead;
      if (match_length == kMinMatchLength && e.position - e.match_start > kTooFar)
        match_length = kMinMatchLength - 1;
    }
    if (e.prev_length >= kMinMatchLength && match_length <= e.prev_length) {
      bool flush = trees_tally(e.position - 1 - prev_match, e.prev_length - kMinMatchLength);
      e.lookahead -= e.prev_length - 1;
      uint32_t left = e.prev_length - 2;
      do {
        e.position++;
        insert_string(e.position);
      } while (--left != 0);
      pending = false;
      match_length = kMinMatchLength - 1;
      e.position++;
      if (flush)
        flush_block(false);
    } else {
      if (pending) {
        if (trees_tally(0, e.window[e.position - 1]))
          flush_block(false);
      }
      pending = true;
      e.position++;
      e.lookahead--;
    }
#if !defined(TK_BUILDER_BUILD)
    if (e.position > e.bytes_read || e.lookahead > e.bytes_read)
      deflate_assert(__LINE__);
#endif
    while (e.lookahead < e.min_lookahead && !e.end_of_input) refill();
  }
  if (pending)
    trees_tally(0, e.window[e.position - 1]);
  return flush_block(true);
}

}  // namespace

DeflateEncoderState encoder;

void init_match_state(int32_t level, uint16_t* flags, int32_t method) {
  DeflateEncoderState& e = encoder;
  if (level < 1 || level > 9) {
#if defined(TK_BUILDER_BUILD)
    builder_failure("bad pack level");
#else
    raise_internal_error(message_text(753));
#endif
  }
#if defined(TK_BUILDER_BUILD)
  (void)method;
  allocate_window();
  e.method = 8;
  e.window_size = kDeflateWindowSize;
  e.window_mask = 32767;
  e.max_distance = kDeflateWindowSize - 262;
  e.max_match = kMaxMatchLength;
  e.min_lookahead = 262;
  e.window_in_use = kWindowArraySize;
  e.max_compares = 128;
#else
  if (method == 8) {
    e.window_size = kDeflateWindowSize;
    e.max_match = kMaxMatchLength;
    e.min_lookahead = 262;
  } else if (method == 9) {
    e.window_size = kDeflate64WindowSize;
    e.max_match = 65522;
    e.min_lookahead = 65526;
  } else {
    deflate_assert(__LINE__);
  }
  e.method = method;
  e.window_mask = e.window_size - 1;
  e.max_distance = e.window_size - 1;
  e.window_in_use = 2 * e.window_size + e.min_lookahead;
  e.max_compares = (e.max_match - 2) / 2;
#endif
  e.window = window_array;
  e.head = head_array;
  e.prev = prev_array;
  memset(e.head, 0, kHashSize * sizeof(WindowPos));

  const LevelParameters& p = kLevels[level];
  e.level = level;
  e.good_length = p.good;
  e.lazy_length = p.lazy;
  e.nice_length = p.nice;
  e.chain_length = p.chain;

#if defined(TK_BUILDER_BUILD)
  if (level == 1)
    *flags |= 4;
  else if (level == 9)
    *flags |= 2;
#else
  if (level == 1)
    *flags |= 6;
  else if (level == 3)
    *flags |= 4;
  else if (level == 9)
    *flags |= 2;
#endif

  e.position = 0;
  e.block_start = 0;
  e.match_start = 0;
  e.prev_length = kMinMatchLength - 1;
  e.end_of_input = false;
  e.lookahead = 0;
  e.hash = 0;
  e.bytes_read = 0;
  int32_t n = read_source(e.window, e.window_size);
  if (n == 0) {
    mark_end_of_input();
    return;
  }
  e.lookahead = uint32_t(n);
  while (e.lookahead < e.min_lookahead && !e.end_of_input) refill();
  e.hash = ((uint32_t(e.window[0]) << kHashShift) & kHashMask) ^ e.window[1];
}

uint64_t deflate_entry() {
  return encoder.level <= 3 ? deflate_greedy() : deflate_lazy();
}

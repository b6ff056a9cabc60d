// libFuzzer target over the PPMd decoder, in the engine's or (with
// TK_STUB_BUILD) the stub's build. Built natively with clang under
// AddressSanitizer and UndefinedBehaviorSanitizer by ppmd_fuzz.py.
//
// The input is an entry's data as it stands, so every parameter word is
// tried, refused ones and 256 MiB models included; the last byte, taken off
// the end, picks the refill size and the declared output size. Output must
// stay within the declared size and the decoder must not take bytes beyond
// the entry.
#include "ppmd.h"

#include "test_host.h"

#include <stdlib.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t select = data[size - 1];
  const std::vector<uint8_t> entry(data, data + size - 1);
  const uint32_t refill = 1 + (select * 7919u) % 20000;
  // Mostly small outputs (fast runs); one input in four may pass the
  // engine's 1 MiB window.
  uint64_t limit = uint64_t(select & 0x3F) * 1024 + (select >> 7);
  if ((select & 0xC0) == 0xC0) limit *= 20;

  test_host::start_entry(entry, {'P', 'K', 3, 4}, refill, limit);
  PpmdOutputSink sink;
  int32_t r = ppmd_decode_entry(sink);
  if (r != kPpmdOk && r != kPpmdDataError && r != kPpmdBadWord && r != kPpmdNoWord &&
      r != kPpmdNoMemory)
    abort();
  if (test_host::output().size() > limit) abort();
#if !defined(TK_STUB_BUILD)
  if (test_host::bytes_consumed() > entry.size()) abort();
#endif
  return 0;
}

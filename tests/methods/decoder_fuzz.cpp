// libFuzzer target over one decoder, chosen when compiled (TK_FUZZ_METHOD:
// 8 Inflate, in the engine's or, with TK_STUB_BUILD, the stub's build;
// 6 Explode; 1 Unshrink; 2 Unreduce). Built natively with clang under
// AddressSanitizer and UndefinedBehaviorSanitizer by decoder_fuzz.py.
//
// The first input byte picks the variant (Deflate64, Explode's flags, the
// Reduce factor), the refill size and the declared output size; the rest is
// the entry's data, followed in the buffer by the next header's bytes, which
// a decoder must never take. Output must stay within the declared size, and
// where none is declared, within what Deflate or Deflate64 can expand to.
#include "inflate.h"
#if !defined(TK_STUB_BUILD)
#include "explode.h"
#include "unreduce.h"
#include "unshrink.h"
#endif
#include "test_host.h"

#include <stdlib.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t select = data[0];
  const std::vector<uint8_t> entry(data + 1, data + size);
  const std::vector<uint8_t> next_header = {'P', 'K', 3, 4};
  const uint32_t refill = 1 + (select * 7919u) % 20000;
  uint64_t limit = uint64_t(select & 0x3F) * 8192 + (select & 7);
  if (TK_FUZZ_METHOD == 8 && (select & 0x40)) limit = kNoOutputLimit;

  test_host::start_entry(entry, next_header, refill, limit);
  decoder_entry.quiet = select & 1;
  decoder_entry.name = "fuzz";
#if TK_FUZZ_METHOD == 8
  inflate_entry(select & 0x80);
  if (select % 5 == 0) inflate_release();
#elif TK_FUZZ_METHOD == 6
  decoder_entry.flags = select & 6;
  explode_entry();
#elif TK_FUZZ_METHOD == 1
  unshrink_entry();
#elif TK_FUZZ_METHOD == 2
  unreduce_entry(2 + (select >> 6));
#else
#error "TK_FUZZ_METHOD: 8, 6, 1 or 2"
#endif

  const uint64_t produced = test_host::output().size();
  // Without a declared size: a match costs at least 2 bits (Deflate, 258
  // bytes) or, for Deflate64's 65,538 bytes, 1 + 16 + 1 bits.
  const uint64_t ratio = (select & 0x80) ? 65538 / 18 * 8 + 1 : 258 * 4 + 1;
  const uint64_t bound = limit != kNoOutputLimit ? limit : uint64_t(entry.size()) * ratio + 65538;
  if (produced > bound) abort();
#if !defined(TK_STUB_BUILD)
  if (test_host::bytes_consumed() > entry.size()) abort();
#endif
  return 0;
}

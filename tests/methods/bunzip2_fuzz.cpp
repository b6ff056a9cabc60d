// libFuzzer target over the bzip2 entry decompressor (engine build) and
// libbzip2, built natively by ppmd_fuzz.py under ASan and UBSan. The last
// input byte picks the refill size and the declared output size; the rest
// is the entry's data. Output must stay within the declared size, the
// decoder must not take bytes beyond the entry, and the result is 0, 2 or 4.
#include "bzip2.h"

#include "test_host.h"

#include <stdlib.h>

#include <vector>

extern "C" void bz_internal_error(int) { abort(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t select = data[size - 1];
  const std::vector<uint8_t> entry(data, data + size - 1);
  const uint32_t refill = 1 + (select * 7919u) % 20000;
  const uint64_t limit = uint64_t(select & 0x7F) * 16384 + (select >> 7);

  test_host::start_entry(entry, {'P', 'K', 3, 4}, refill, limit);
  int32_t r = bunzip2_entry();
  if (r != 0 && r != 2 && r != 4) abort();
  if (test_host::output().size() > limit) abort();
  if (test_host::bytes_consumed() > entry.size()) abort();
  return 0;
}

// A PPMd entry whose parameter word asks for more model memory than the
// process can get, run natively by ppmd_fuzz.py under an address-space
// limit: the engine's build fails the entry with result 4 and goes on; the
// stub's build ends in its "not enough memory" failure. Either way the next
// entry, with a small model, decodes. Exit code 0 when all of that holds.
#include "ppmd.h"

#include "test_host.h"

#include <stdio.h>

namespace {

int32_t decode(uint8_t memory_field) {
  // Order 4, restart 0; the coder's first four bytes, nothing after.
  const std::vector<uint8_t> entry = {uint8_t(0x03 | memory_field << 4), uint8_t(memory_field >> 4),
                                      0, 0, 0, 0};
  test_host::start_entry(entry, {'P', 'K'}, 16384, 1000);
  PpmdOutputSink sink;
  return ppmd_decode_entry(sink);
}

}  // namespace

int main() {
  int failures = 0;
#if defined(TK_STUB_BUILD)
  test_host::Failure f = test_host::expect_failure([] { decode(0xFF); });
  if (!f.happened || !f.out_of_memory) {
    printf("stub build: a 256 MiB model did not end in the out-of-memory failure\n");
    failures++;
  }
#else
  int32_t r = decode(0xFF);
  if (r != kPpmdNoMemory) {
    printf("engine build: a 256 MiB model gave %d, not %d\n", int(r), int(kPpmdNoMemory));
    failures++;
  }
#endif
  int32_t small = decode(0x00);
  if (small == kPpmdNoMemory) {
    printf("a 1 MiB model after the failed one gave %d\n", int(small));
    failures++;
  }
  printf("%s\n", failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}

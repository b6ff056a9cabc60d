// CRC-32 throughput against zlib's crc32 over the same buffers.
#include "bench_timer.h"
#include "crc32.h"

#include <zlib.h>

#include <stdint.h>
#include <stdlib.h>
#include <vector>

// Both CRC functions run over the same pseudo-random bytes, first in one call on 64 MiB, then in
// 200,000 chained calls on 61 bytes. Results go to a volatile variable so that the compiler cannot
// drop the work. Only the large case compares the values, and a mismatch ends the program before
// any rate is printed.
int main() {
  const size_t size = 64u << 20;
  std::vector<uint8_t> data(size);
  uint32_t x = 1;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 24);
  }

  volatile uint32_t sink = 0;
  double ours = bench_best_of(5, [&] { sink = update_crc32(0, data.data(), uint32_t(size)); });
  uint32_t ours_value = sink;
  double peer = bench_best_of(5, [&] { sink = uint32_t(crc32(0, data.data(), uInt(size))); });
  if (ours_value != sink) {
    printf("crc32_bench: values differ (%08x, %08x)\n", ours_value, (unsigned)sink);
    return 1;
  }
  const double mb = double(size) / 1e6;
  bench_report("crc32 64 MB", "MB/s", mb / ours, mb / peer);

  // Short buffers, as the stub's and the ciphers' small updates see them.
  const int reps = 200000;
  double ours_small = bench_best_of(5, [&] {
    uint32_t c = 0;
    // The start moves through offsets 0 to 255, which varies the alignment; the last byte read is
    // at index 315.
    for (int i = 0; i < reps; i++) c = update_crc32(c, data.data() + (i & 255), 61);
    sink = c;
  });
  double peer_small = bench_best_of(5, [&] {
    uLong c = 0;
    for (int i = 0; i < reps; i++) c = crc32(c, data.data() + (i & 255), 61);
    sink = uint32_t(c);
  });
  const double small_mb = double(reps) * 61 / 1e6;
  bench_report("crc32 61-byte pieces", "MB/s", small_mb / ours_small, small_mb / peer_small);
  return 0;
}

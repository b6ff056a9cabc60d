// Speed of the entry ciphers: AES-CTR with HMAC-SHA1 (the AES entry
// format), the traditional cipher, and the key derivation of one AES entry.
// The peer, 7-Zip's encryption of the same amount of data, is timed by
// bench/run.sh from outside (7-Zip is a Linux program here).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "aes_file.h"
#include "bench_timer.h"
#include "zipcrypt.h"

int main(int argc, char** argv) {
  const size_t size = argc > 1 ? size_t(atol(argv[1])) << 20 : size_t(64) << 20;
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; i++)
    data[i] = uint8_t(i * 2654435761u >> 24);
  const uint8_t password[] = "benchmark password";
  const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const double mb = double(size) / 1048576.0;

  for (int mode = 1; mode <= 3; mode += 2) {
    AesFileContext ctx;
    uint16_t v;
    double t = bench_best_of(5, [&] {
      aes_file_init(mode, password, sizeof password - 1, salt, &v, &ctx);
      aes_file_encrypt(data.data(), uint32_t(size), &ctx);
      uint8_t mac[10];
      aes_file_end(mac, &ctx);
    });
    printf("AES-%d CTR + HMAC-SHA1      %8.1f MB/s\n", 64 * mode + 64, mb / t);
    double k = bench_best_of(20, [&] { aes_file_init(mode, password, sizeof password - 1, salt, &v, &ctx); });
    printf("AES-%d key derivation       %8.3f ms per entry\n", 64 * mode + 64, k * 1000);
  }
  double t = bench_best_of(5, [&] {
    traditional_init_encrypt_keys("benchmark password");
    traditional_encrypt_buffer(data.data(), size);
  });
  printf("traditional cipher          %8.1f MB/s\n", mb / t);
  return 0;
}

// Compresses and decompresses raw PPMd and bzip2 entry data through the
// engine's glue, for the oracle tests. Every line of a manifest is one job:
//
//   ppmd-encode LEVEL ORDER MEMORY RESTART INPUT OUTPUT
//       (ORDER 0: no "PPMd" settings, the level's parameters)
//       prints CRC32 BYTES_READ BYTES_WRITTEN TEXT
//   bzip2-encode LEVEL INPUT OUTPUT
//       prints CRC32 BYTES_READ BYTES_WRITTEN TEXT
//   ppmd-decode SIZE INPUT OUTPUT    (SIZE -1: no declared size)
//   bzip2-decode SIZE INPUT OUTPUT
//       print RESULT CRC32 BYTES
#include "bzip2.h"
#include "encoder_host.h"
#include "ppmd.h"

#include "test_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

std::vector<uint8_t> read_file(const char* path) {
  std::vector<uint8_t> data;
  FILE* f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "cannot open %s\n", path);
    exit(2);
  }
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

void write_file(const char* path, const std::vector<uint8_t>& data) {
  FILE* f = fopen(path, "wb");
  if (!f || fwrite(data.data(), 1, data.size(), f) != data.size()) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(2);
  }
  fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: entry_codec MANIFEST\n");
    return 2;
  }
  FILE* manifest = fopen(argv[1], "r");
  if (!manifest) return 2;
  char line[1024];
  while (fgets(line, sizeof line, manifest)) {
    char job[32], in[400], out[400];
    int level, order, memory, restart;
    long long size;
    encoder_host::reset();
    if (sscanf(line, "ppmd-encode %d %d %d %d %399s %399s", &level, &order, &memory, &restart, in,
               out) == 6) {
      if (order != 0) {
        encoder_host::set_setting("SetPPMdOptions", 1);
        encoder_host::set_setting("MaxModelOrder", order);
        encoder_host::set_setting("SubAlloc", memory);
        encoder_host::set_setting("ModelRestartMethod", restart);
      }
      encoder_host::Encoded e = encoder_host::encode(read_file(in), level);
      write_file(out, e.entry);
      printf("%08x %llu %llu %d\n", unsigned(e.crc), (unsigned long long)e.bytes_read,
             (unsigned long long)e.bytes_written, int(e.looks_like_text));
    } else if (sscanf(line, "bzip2-encode %d %399s %399s", &level, in, out) == 3) {
      encoder_host::Encoded e = encoder_host::bzip2(read_file(in), level);
      write_file(out, e.entry);
      printf("%08x %llu %llu %d\n", unsigned(e.crc), (unsigned long long)e.bytes_read,
             (unsigned long long)e.bytes_written, int(e.looks_like_text));
    } else if (sscanf(line, "%31s %lld %399s %399s", job, &size, in, out) == 4) {
      test_host::start_entry(read_file(in), {}, 16384,
                             size < 0 ? kNoOutputLimit : uint64_t(size));
      int32_t result;
      if (strcmp(job, "ppmd-decode") == 0) {
        PpmdOutputSink sink;
        result = ppmd_decode_entry(sink);
      } else if (strcmp(job, "bzip2-decode") == 0) {
        result = bunzip2_entry();
      } else {
        fprintf(stderr, "unknown job: %s", line);
        return 2;
      }
      write_file(out, test_host::output());
      printf("%d %08x %llu\n", int(result), unsigned(test_host::output_crc()),
             (unsigned long long)test_host::output().size());
    } else {
      fprintf(stderr, "bad line: %s", line);
      return 2;
    }
    fflush(stdout);
  }
  fclose(manifest);
  return 0;
}

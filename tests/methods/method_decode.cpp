// Decodes raw entry data with one build of the methods, for the oracle
// tests: the data of every line of a manifest is decoded through the test
// host and the output written to a file.
//
//   method_decode MANIFEST
//   manifest line: METHOD FLAGS SIZE INPUT OUTPUT
//     METHOD 1 Shrink, 2-5 Reduce, 6 Implode, 8 Deflate, 9 Deflate64;
//     FLAGS the general-purpose flags; SIZE the declared uncompressed size
//     (-1: none); OUTPUT "-" to write nothing.
//   prints per line: RESULT CRC32 BYTES USED (compressed bytes Explode
//   used, when it reports bytes left over)
#include "inflate.h"
#if !defined(TK_STUB_BUILD)
#include "explode.h"
#include "unreduce.h"
#include "unshrink.h"
#endif

#include "test_host.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

namespace {

bool read_file(const char* path, std::vector<uint8_t>* data) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + n);
  fclose(f);
  return true;
}

int32_t decode(int method) {
  switch (method) {
    case 8: return inflate_entry(false);
    case 9: return inflate_entry(true);
#if !defined(TK_STUB_BUILD)
    case 6: return explode_entry();
    case 1: return unshrink_entry();
    case 2: case 3: case 4: case 5: unreduce_entry(method); return 0;
#endif
    default: return -1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: method_decode MANIFEST\n");
    return 2;
  }
  FILE* manifest = fopen(argv[1], "r");
  if (!manifest) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  int method;
  unsigned flags;
  long long size;
  char in[1024], out[1024];
  while (fscanf(manifest, "%d %u %lld %1023s %1023s", &method, &flags, &size, in, out) == 5) {
    std::vector<uint8_t> data;
    if (!read_file(in, &data)) {
      fprintf(stderr, "cannot read %s\n", in);
      return 2;
    }
    test_host::start_entry(data, {}, 16384, size < 0 ? kNoOutputLimit : uint64_t(size));
    decoder_entry.flags = uint16_t(flags);
    decoder_entry.compressed_size = data.size();
    const int32_t result = decode(method);
    const std::vector<uint8_t>& output = test_host::output();
    if (out[0] != '-' || out[1]) {
      FILE* f = fopen(out, "wb");
      if (!f || fwrite(output.data(), 1, output.size(), f) != output.size() || fclose(f)) {
        fprintf(stderr, "cannot write %s\n", out);
        return 2;
      }
    }
    printf("%d %08x %llu %llu\n", int(result), unsigned(test_host::output_crc()),
           (unsigned long long)output.size(), (unsigned long long)decoder_entry.used_compressed);
  }
  fclose(manifest);
  inflate_release();
  return 0;
}

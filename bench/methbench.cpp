// methbench: the entry methods from the command line, so that anyone can
// check them from outside, and their speed beside zlib's in one process.
//
//   methbench compress METHOD LEVEL IN OUT
//       writes IN compressed exactly as a Zip entry's data of METHOD (the
//       encoder is told that its output cannot be rewritten, so the data is
//       always of METHOD, never turned into a stored entry);
//   methbench decompress METHOD IN OUT SIZE [FLAGS]
//       decodes such data to SIZE bytes (FLAGS: the entry's general-purpose
//       flags);
//   methbench speed METHOD LEVEL IN
//       prints the compressed size and the compress and decompress speeds,
//       and for Deflate zlib's figures at the same level.
//
// Methods 12 (bzip2) and 98 (PPMd) go through the engine's glue; PPMd data
// begins with its 2-byte parameter word, as in a Zip entry (level 9: order
// 8, 50 MB; other levels: order 4, 10 MB). Their peers, the bzip2 tool and
// 7-Zip, are timed by run.sh.
//
// The methods run on the test hosts of tests/methods (input, output and
// failures in memory). Exit code 0 on success, 1 with a message on bad
// input or a failed method.
#include "bench_timer.h"
#include "bzip2.h"
#include "crc32.h"
#include "deflate.h"
#include "deflate_host.h"
#include "explode.h"
#include "inflate.h"
#include "ppmd.h"
#include "test_host.h"
#include "unreduce.h"
#include "unshrink.h"

#include <zlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const char* format, const char* detail = "") {
  fprintf(stderr, "methbench: ");
  fprintf(stderr, format, detail);
  fprintf(stderr, "\n");
  exit(1);
}

Bytes read_file(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) fail("cannot read %s", path);
  Bytes data;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) != 0) data.insert(data.end(), buf, buf + n);
  bool bad = ferror(f) != 0;
  fclose(f);
  if (bad) fail("cannot read %s", path);
  return data;
}

void write_file(const char* path, const Bytes& data) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) fail("cannot write %s", path);
  bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = fclose(f) == 0 && ok;
  if (!ok) fail("cannot write %s", path);
}

long parse_number(const char* text, const char* what) {
  char* end = nullptr;
  long v = strtol(text, &end, 0);
  if (end == text || *end != '\0' || v < 0) fail("bad %s", what);
  return v;
}

bool is_encoder_method(long method) {
  return method == 8 || method == 9 || method == 12 || method == 98;
}

}  // namespace

// The source file of the bzip2 and PPMd compressors, and the zip side's
// running CRC, as the engine supplies them.
struct EngineFile {
  const std::vector<uint8_t>* data;
  size_t position;
};

int32_t read_with_progress(EngineFile* file, uint8_t* buffer, uint32_t size) {
  size_t n = std::min(size_t(size), file->data->size() - file->position);
  if (n != 0) memcpy(buffer, file->data->data() + file->position, n);
  file->position += n;
  return int32_t(n);
}

namespace {
uint32_t zip_crc;
}

uint32_t update_zip_crc(const uint8_t* buffer, uint64_t size) {
  if (buffer == nullptr) return zip_crc = 0;
  return zip_crc = update_crc32(zip_crc, buffer, uint32_t(size));
}

namespace {

Bytes compress(long method, long level, const Bytes& in) {
  deflate_host::Settings settings;
  settings.spanned = true;
  deflate_host::start(in, settings);
  uint16_t m = uint16_t(method), flags = 0, text = 0xFFFF;
  EngineFile file{&in, 0};
  try {
    if (method == 98) {
      PpmdEncoderStream stream(&file, deflate_host::output_file(), int32_t(level));
      stream.Encode();
    } else if (method == 12) {
      uint32_t crc;
      uint64_t size;
      bzip2_compress_entry(&file, int32_t(level), deflate_host::output_file(), &text, &crc, &size);
    } else {
      deflate_host::compress_entry(int32_t(level), &m, &flags, &text);
    }
  } catch (int code) {
    fail("engine error %s", std::to_string(code).c_str());
  }
  return deflate_host::written();
}

// Decodes data of the method to at most size bytes; false on a failure.
bool decompress(long method, const Bytes& in, uint64_t size, uint16_t flags, Bytes* out) {
  test_host::start_entry(in, {}, 16384, size);
  decoder_entry.flags = flags;
  decoder_entry.quiet = 1;
  int32_t result;
  switch (method) {
    case 8:
    case 9:
      result = inflate_entry(method == 9);
      break;
    case 6:
      decoder_entry.compressed_size = in.size();
      result = explode_entry();
      break;
    case 1:
      result = unshrink_entry();
      break;
    case 12:
      result = bunzip2_entry();
      break;
    case 98: {
      PpmdOutputSink sink;
      result = ppmd_decode_entry(sink);
      break;
    }
    case 2:
    case 3:
    case 4:
    case 5:
      unreduce_entry(int32_t(method));
      result = test_host::output().size() == size ? 0 : 1;
      break;
    default:
      fail("method %s cannot be decoded", std::to_string(method).c_str());
  }
  *out = test_host::output();
  return result == 0;
}

Bytes zlib_compress(int level, const Bytes& in) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    fail("zlib deflateInit2 failed");
  Bytes out(deflateBound(&z, uLong(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) fail("zlib deflate failed");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes zlib_decompress(const Bytes& in, size_t size) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) fail("zlib inflateInit2 failed");
  Bytes out(size);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (rc != Z_STREAM_END) fail("zlib cannot inflate");
  return out;
}

int speed(long method, long level, const Bytes& in) {
  const double mb = double(in.size()) / 1e6;
  const int runs = in.size() > (8u << 20) ? 2 : 4;
  Bytes packed;
  double t_compress = bench_best_of(runs, [&] { packed = compress(method, level, in); });
  Bytes unpacked;
  bool ok = true;
  double t_decompress =
      bench_best_of(runs, [&] { ok = decompress(method, packed, in.size(), 0, &unpacked); });
  if (!ok || unpacked != in) fail("round trip failed");
  printf("method %ld level %ld: %lu -> %lu bytes (%.2f%%)\n", method, level,
         (unsigned long)in.size(), (unsigned long)packed.size(), in.empty() ? 0.0 : 100.0 * double(packed.size()) / double(in.size()));
  printf("  ours  compress %8.1f MB/s   decompress %8.1f MB/s\n", mb / t_compress,
         mb / t_decompress);
  if (method == 8 || method == 9) {
    int zlevel = int(level);
    Bytes zpacked;
    double z_compress = bench_best_of(runs, [&] { zpacked = zlib_compress(zlevel, in); });
    Bytes zout;
    double z_decompress = bench_best_of(runs, [&] { zout = zlib_decompress(zpacked, in.size()); });
    if (zout != in) fail("zlib round trip failed");
    printf("  zlib  %lu bytes (%.2f%%), compress %8.1f MB/s   decompress %8.1f MB/s\n",
           (unsigned long)zpacked.size(), in.empty() ? 0.0 : 100.0 * double(zpacked.size()) / double(in.size()),
           mb / z_compress, mb / z_decompress);
    printf("  size ours/zlib %.4f   compress speed ours/zlib %.2f   decompress %.2f\n",
           zpacked.empty() ? 0.0 : double(packed.size()) / double(zpacked.size()),
           z_compress / t_compress, z_decompress / t_decompress);
  }
  return 0;
}

void usage() {
  fail("usage: methbench compress METHOD LEVEL IN OUT | decompress METHOD IN OUT SIZE [FLAGS] | "
       "speed METHOD LEVEL IN%s");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage();
  std::string command = argv[1];
  if (command == "compress" && argc == 6) {
    long method = parse_number(argv[2], "method");
    long level = parse_number(argv[3], "level");
    if (!is_encoder_method(method)) fail("method %s cannot be encoded", argv[2]);
    write_file(argv[5], compress(method, level, read_file(argv[4])));
    return 0;
  }
  if (command == "decompress" && (argc == 6 || argc == 7)) {
    long method = parse_number(argv[2], "method");
    long size = parse_number(argv[5], "size");
    long flags = argc == 7 ? parse_number(argv[6], "flags") : 0;
    Bytes out;
    bool ok = decompress(method, read_file(argv[3]), uint64_t(size), uint16_t(flags), &out);
    if (!ok || out.size() != size_t(size)) fail("data error in %s", argv[3]);
    write_file(argv[4], out);
    return 0;
  }
  if (command == "speed" && argc == 5) {
    long method = parse_number(argv[2], "method");
    long level = parse_number(argv[3], "level");
    if (!is_encoder_method(method)) fail("method %s cannot be encoded", argv[2]);
    return speed(method, level, read_file(argv[4]));
  }
  usage();
}

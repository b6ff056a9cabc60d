// methbench: the entry methods from the command line, so that anyone can
// check them from outside, and their speed beside their peers' in one
// process.
//
//   methbench compress METHOD LEVEL IN OUT
//       writes IN compressed exactly as a Zip entry's data of METHOD (the
//       encoder is told that its output cannot be rewritten, so the data is
//       always of METHOD, never turned into a stored entry);
//   methbench decompress METHOD IN OUT SIZE [FLAGS]
//       decodes such data to SIZE bytes (FLAGS: the entry's general-purpose
//       flags);
//   methbench speed METHOD LEVEL IN [RUNS]
//       prints the compressed size and the compress and decode speeds (best
//       of RUNS, default 9), for Deflate beside zlib's and libdeflate's.
//
// A fair race: every decoder, ours included, gets its input, its output
// buffer and its state made (and the buffer's pages touched) before its
// clock starts, decodes the same stream, and the decoders take turns, round
// after round, so that a disturbance on a busy machine falls on all of them.
// Ours delivers its output as the engine's flush does, copied out of its
// window, here into the buffer (no CRC: neither peer computes one). Deflate
// is decoded from two streams at each level, ours and zlib's; Deflate64
// (method 9) is decoded beside Deflate from our encoder at the same level.
//
// Methods 12 (bzip2) and 98 (PPMd) go through the engine's glue; PPMd data
// begins with its 2-byte parameter word, as in a Zip entry (level 9: order
// 8, 50 MB; other levels: order 4, 10 MB). Their peers, the bzip2 tool and
// 7-Zip, are timed by run.sh.
//
// The methods run on the test hosts of tests/methods (input, output and
// failures in memory). The program builds for Windows (under Wine, zlib for
// Windows and libdeflate from Debian's source) and natively (bench/native,
// Debian's zlib and libdeflate). Exit code 0 on success, 1 with a message on
// bad input or a failed method.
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
#if defined(TK_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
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

// Sets up the test host for an entry of the method (nothing decoded yet).
void start_decoding(const Bytes& in, uint64_t size, uint16_t flags) {
  test_host::start_entry(in, {}, 16384, size);
  decoder_entry.flags = flags;
  decoder_entry.quiet = 1;
  decoder_entry.compressed_size = in.size();
}

// Decodes the entry that start_decoding set up; false on a failure.
bool run_decoder(long method, uint64_t size) {
  switch (method) {
    case 8:
    case 9:
      return inflate_entry(method == 9) == kInflateOk;
    case 6:
      return explode_entry() == 0;
    case 1:
      return unshrink_entry() == 0;
    case 12:
      return bunzip2_entry() == 0;
    case 98: {
      PpmdOutputSink sink;
      return ppmd_decode_entry(sink) == kPpmdOk;
    }
    case 2:
    case 3:
    case 4:
    case 5:
      unreduce_entry(int32_t(method));
      return test_host::output().size() == size;
    default:
      fail("method %s cannot be decoded", std::to_string(method).c_str());
  }
}

bool decompress(long method, const Bytes& in, uint64_t size, uint16_t flags, Bytes* out) {
  start_decoding(in, size, flags);
  const bool ok = run_decoder(method, size);
  *out = test_host::output();
  return ok;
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

// A decoder in the race: prepare (outside the clock) and run (timed) one
// decoding of the stream into its own buffer, which check then compares.
struct Racer {
  const char* name;
  std::function<void()> prepare;
  std::function<bool()> run;
  Bytes output;
  double best = 1e30;
};

// Runs the racers in turns, `rounds` times; fails when one decodes wrongly.
void race(std::vector<Racer*>& racers, int rounds, const Bytes& expected) {
  for (int round = 0; round < rounds; ++round)
    for (Racer* r : racers) {
      r->prepare();
      const double start = bench_seconds();
      const bool ok = r->run();
      const double t = bench_seconds() - start;
      if (!ok || r->output != expected) fail("%s decoded the stream wrongly", r->name);
      r->best = std::min(r->best, t);
    }
}

// A buffer of n bytes whose pages are in place before any clock starts.
Bytes touched(size_t n) { return Bytes(n, 0x55); }

struct Ours : Racer {
  Ours(long method, const Bytes& stream, size_t size) {
    name = "ours";
    output = touched(size);
    prepare = [this, &stream, size] {
      start_decoding(stream, size, 0);
      test_host::capture_into(output.data(), output.size());
    };
    run = [this, method, size] {
      return run_decoder(method, size) && test_host::captured() == size;
    };
  }
};

struct Zlib : Racer {
  z_stream z{};
  Zlib(const Bytes& stream, size_t size) {
    name = "zlib";
    output = touched(size);
    if (inflateInit2(&z, -15) != Z_OK) fail("zlib inflateInit2 failed");
    prepare = [this, &stream] {
      inflateReset(&z);
      z.next_in = const_cast<Bytef*>(stream.data());
      z.avail_in = uInt(stream.size());
      z.next_out = output.data();
      z.avail_out = uInt(output.size());
    };
    run = [this] { return inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_out == 0; };
  }
  ~Zlib() { inflateEnd(&z); }
};

#if defined(TK_HAVE_LIBDEFLATE)
struct Libdeflate : Racer {
  libdeflate_decompressor* d;
  Libdeflate(const Bytes& stream, size_t size) {
    name = "libdeflate";
    output = touched(size);
    d = libdeflate_alloc_decompressor();
    if (d == nullptr) fail("libdeflate_alloc_decompressor failed");
    prepare = [] {};
    run = [this, &stream, size] {
      size_t got = 0;
      return libdeflate_deflate_decompress(d, stream.data(), stream.size(), output.data(), size,
                                           &got) == LIBDEFLATE_SUCCESS &&
             got == size;
    };
  }
  ~Libdeflate() { libdeflate_free_decompressor(d); }
};
#endif

double ratio(double ours_time, double peer_time) { return peer_time / ours_time; }

// Decoding of one Deflate stream by ours and the peers, one line.
void race_deflate(const char* maker, const Bytes& stream, const Bytes& in, int rounds) {
  const double mb = double(in.size()) / 1e6;
  Ours ours(8, stream, in.size());
  Zlib zlib(stream, in.size());
  std::vector<Racer*> racers = {&ours, &zlib};
#if defined(TK_HAVE_LIBDEFLATE)
  Libdeflate libdeflate(stream, in.size());
  racers.push_back(&libdeflate);
#endif
  race(racers, rounds, in);
  printf("  decode %-6s stream  ours %7.1f MB/s   zlib %7.1f MB/s", maker, mb / ours.best,
         mb / zlib.best);
#if defined(TK_HAVE_LIBDEFLATE)
  printf("   libdeflate %7.1f MB/s   ours/zlib %.2f   ours/libdeflate %.2f\n", mb / libdeflate.best,
         ratio(ours.best, zlib.best), ratio(ours.best, libdeflate.best));
#else
  printf("   ours/zlib %.2f   (libdeflate: not in this build)\n", ratio(ours.best, zlib.best));
#endif
}

int speed(long method, long level, const Bytes& in, int rounds) {
  const double mb = double(in.size()) / 1e6;
  const int compress_runs = in.size() > (8u << 20) ? 2 : 4;
  Bytes packed;
  const double t_compress = bench_best_of(compress_runs, [&] { packed = compress(method, level, in); });
  const auto percent = [&](size_t n) { return in.empty() ? 0.0 : 100.0 * double(n) / double(in.size()); };
  printf("method %ld level %ld: %lu -> %lu bytes (%.2f%%), compress %.1f MB/s\n", method, level,
         (unsigned long)in.size(), (unsigned long)packed.size(), percent(packed.size()),
         mb / t_compress);

  if (method == 8) {
    Bytes zpacked;
    const double z_compress = bench_best_of(compress_runs, [&] { zpacked = zlib_compress(int(level), in); });
    printf("  zlib %s: %lu bytes (%.2f%%), compress %.1f MB/s   size ours/zlib %.4f   compress "
           "speed ours/zlib %.2f\n",
           zlibVersion(), (unsigned long)zpacked.size(), percent(zpacked.size()), mb / z_compress,
           zpacked.empty() ? 0.0 : double(packed.size()) / double(zpacked.size()),
           z_compress / t_compress);
#if defined(TK_HAVE_LIBDEFLATE)
    printf("  decoders: ours, zlib %s, libdeflate %s; best of %d in turns\n", zlibVersion(),
           LIBDEFLATE_VERSION_STRING, rounds);
#endif
    race_deflate("ours'", packed, in, rounds);
    race_deflate("zlib's", zpacked, in, rounds);
    return 0;
  }
  if (method == 9) {
    // Deflate64 beside Deflate from the same encoder at the same level.
    const Bytes deflate = compress(8, level, in);
    Ours d64(9, packed, in.size());
    Ours d(8, deflate, in.size());
    std::vector<Racer*> racers = {&d64, &d};
    race(racers, rounds, in);
    printf("  decode Deflate64 %7.1f MB/s   Deflate %7.1f MB/s (%lu bytes)   Deflate64/Deflate %.2f\n",
           mb / d64.best, mb / d.best, (unsigned long)deflate.size(), ratio(d64.best, d.best));
    return 0;
  }
  Ours ours(method, packed, in.size());
  std::vector<Racer*> racers = {&ours};
  race(racers, rounds, in);
  printf("  decode %7.1f MB/s\n", mb / ours.best);
  return 0;
}

void usage() {
  fail("usage: methbench compress METHOD LEVEL IN OUT | decompress METHOD IN OUT SIZE [FLAGS] | "
       "speed METHOD LEVEL IN [RUNS]%s");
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
  if (command == "speed" && (argc == 5 || argc == 6)) {
    long method = parse_number(argv[2], "method");
    long level = parse_number(argv[3], "level");
    long rounds = argc == 6 ? parse_number(argv[5], "runs") : 9;
    if (!is_encoder_method(method)) fail("method %s cannot be encoded", argv[2]);
    if (rounds < 1) fail("bad runs");
    return speed(method, level, read_file(argv[4]), int(rounds));
  }
  usage();
}

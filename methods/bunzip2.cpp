// bzip2 entry decompressor (method 12), engine build only.
//
// The library is fed the entry's compressed data in chunks and writes into
// decoder_window. It cannot tell a cut-off stream from one still arriving,
// so once the entry's data is used up a step that makes no output and does
// not reach the stream's end means the data was cut short.
#include "bzip2.h"

#include <bzlib.h>
#include <string.h>

namespace {

const char kSourceName[] = "bunzip2";
constexpr uint32_t kChunkSize = 0x20000;

uint8_t input_buffer[kChunkSize];
uint8_t input_ended;

enum Step { kStepMore, kStepEnd, kStepStop };

struct Decompressor {
  bz_stream stream;
  uint64_t produced;
  Bunzip2Result result;  // when a step says stop
};

uint32_t bunzip2_read_chunk() {
  uint32_t n = 0;
  while (!input_ended && n < kChunkSize) {
    int32_t b = take_input_byte();
    if (b < 0) {
      input_ended = 1;
      break;
    }
    input_buffer[n++] = uint8_t(b);
  }
  return n;
}

// One call of the library with the whole window; hands on what it made.
Step bunzip2_decompress_step(Decompressor& d, uint32_t* made) {
  d.stream.next_out = reinterpret_cast<char*>(decoder_window);
  d.stream.avail_out = kDecoderWindowSize;
  int r = BZ2_bzDecompress(&d.stream);
  if (r == BZ_PARAM_ERROR) report_assert_failure(kSourceName, __LINE__);
  if (r != BZ_OK && r != BZ_STREAM_END) {
    d.result = r == BZ_MEM_ERROR ? kBunzip2NoMemory : kBunzip2DataError;
    return kStepStop;
  }
  *made = kDecoderWindowSize - d.stream.avail_out;
  if (*made != 0) {
    d.produced += *made;
    if (d.produced > decoder_entry.output_limit) {
      d.result = kBunzip2DataError;
      return kStepStop;
    }
    if (flush_output(decoder_window, *made, 0) != 0) {
      // The host has recorded the write failure and ends the run itself.
      d.result = kBunzip2Ok;
      return kStepStop;
    }
  }
  return r == BZ_STREAM_END ? kStepEnd : kStepMore;
}

Step bunzip2_decompress_chunk(Decompressor& d, uint32_t size) {
  d.stream.next_in = reinterpret_cast<char*>(input_buffer);
  d.stream.avail_in = size;
  Step s = kStepMore;
  uint32_t made;
  while (d.stream.avail_in != 0 && (s = bunzip2_decompress_step(d, &made)) == kStepMore) {
  }
  return s;
}

Bunzip2Result bunzip2_run(Decompressor& d) {
  for (;;) {
    uint32_t n = bunzip2_read_chunk();
    Step s = bunzip2_decompress_chunk(d, n);
    if (s == kStepEnd) return kBunzip2Ok;
    if (s == kStepStop) return d.result;
    if (input_ended) break;
  }
  for (;;) {
    uint32_t made = 0;
    Step s = bunzip2_decompress_step(d, &made);
    if (s == kStepEnd) return kBunzip2Ok;
    if (s == kStepStop) return d.result;
    if (made == 0) return kBunzip2DataError;
  }
}

}  // namespace

Bunzip2Result bunzip2_entry() {
  input_ended = 0;
  Decompressor d;
  memset(&d, 0, sizeof d);
  int r = BZ2_bzDecompressInit(&d.stream, 0, 0);
  if (r == BZ_CONFIG_ERROR || r == BZ_PARAM_ERROR) report_assert_failure(kSourceName, __LINE__);
  if (r != BZ_OK) return kBunzip2NoMemory;

  Bunzip2Result result;
  try {
    result = bunzip2_run(d);
  } catch (int) {
    BZ2_bzDecompressEnd(&d.stream);
    throw 0;
  } catch (...) {
    BZ2_bzDecompressEnd(&d.stream);
    throw;
  }
  if (BZ2_bzDecompressEnd(&d.stream) != BZ_OK) report_assert_failure(kSourceName, __LINE__);
  return result;
}

// bzip2 entry compressor (method 12) and libbzip2's internal-error callback.
#include "bzip2.h"

#include "zipcrypt.h"

#include <bzlib.h>
#include <string.h>

namespace {

const char kSourceName[] = "bzip2";
constexpr uint32_t kChunkSize = 0x20000;

// Both buffers are shared by the whole process, so only one entry can be compressed at a time.
uint8_t input_buffer[kChunkSize];
uint8_t output_buffer[kChunkSize];

struct Compressor {
  bz_stream stream;
  SpanFile* output;
  // Bytes below 7 or above 127 count here and the rest in text_count. With 1,000 bytes of which
  // 200 are binary, 200 <= 800 / 4 holds and the entry is marked as text; one more binary byte
  // gives 201 <= 199 and it is not. An empty source is marked as text.
  uint64_t binary_count;
  uint64_t text_count;
};

// Reads the next chunk of the source: its size, 0 at the end.
uint32_t bzip2_read_chunk(Compressor& c, EngineFile* input, uint32_t* crc, uint64_t* size) {
  int32_t n = read_with_progress(input, input_buffer, kChunkSize);
  if (n < 0) raise_zip_error(ZipError::kReadError, nullptr);
  uint64_t binary = 0;
  for (int32_t i = 0; i < n; i++) binary += input_buffer[i] < 7 || input_buffer[i] > 127;
  c.binary_count += binary;
  c.text_count += uint64_t(n) - binary;
  *crc = update_zip_crc(input_buffer, uint64_t(n));
  *size += uint64_t(n);
  return uint32_t(n);
}

// One call of the library with the whole output buffer; writes what it made.
int bzip2_compress_step(Compressor& c, int action) {
  c.stream.next_out = reinterpret_cast<char*>(output_buffer);
  c.stream.avail_out = kChunkSize;
  int r = BZ2_bzCompress(&c.stream, action);
  // Running, finishing and finished are the only good answers.
  if (r != BZ_RUN_OK && r != BZ_FINISH_OK && r != BZ_STREAM_END)
    raise_zip_error(ZipError::kInternalLogic, nullptr);
  uint32_t produced = kChunkSize - c.stream.avail_out;
  if (produced != 0 && !write_encrypted(output_buffer, 1, produced, c.output))
    raise_zip_error(ZipError::kWriteError, nullptr);
  return r;
}

void bzip2_compress_chunk(Compressor& c, uint32_t size) {
  c.stream.next_in = reinterpret_cast<char*>(input_buffer);
  c.stream.avail_in = size;
  // One call may fill the output buffer before it has taken all the input, so the step repeats
  // until the chunk is used up. Only then may input_buffer be refilled.
  while (c.stream.avail_in != 0 && bzip2_compress_step(c, BZ_RUN) == BZ_RUN_OK) {
  }
}

}  // namespace

uint64_t bzip2_compress_entry(EngineFile* input, int32_t level, SpanFile* output,
                              uint16_t* text_attribute, uint32_t* crc,
                              uint64_t* uncompressed_size) {
  if (level < 1 || level > 9) report_assert_failure(kSourceName, __LINE__);
  if (output == nullptr) report_assert_failure(kSourceName, __LINE__);

  Compressor c;
  // Zeroed allocator pointers make the library use malloc and free, and the byte counts start from
  // 0.
  memset(&c, 0, sizeof c);
  c.output = output;
  int r = BZ2_bzCompressInit(&c.stream, level, 0, 0);
  if (r == BZ_CONFIG_ERROR || r == BZ_PARAM_ERROR) report_assert_failure(kSourceName, __LINE__);
  // Raised before the guard below exists, as a failed start leaves no stream to end.
  if (r != BZ_OK) raise_zip_error(ZipError::kOutOfMemory, nullptr);

  // The stream is ended however the entry ends; an engine error passes on.
  struct End {
    Compressor& c;
    bool armed = true;
    ~End() {
      if (armed) BZ2_bzCompressEnd(&c.stream);
    }
  } end{c};

  *crc = update_zip_crc(nullptr, 0);
  *uncompressed_size = 0;
  for (uint32_t n; (n = bzip2_read_chunk(c, input, crc, uncompressed_size)) != 0;)
    bzip2_compress_chunk(c, n);
  // Each call yields at most one buffer of the remaining output, so finishing may take several. It
  // also runs for an empty source, which still gets a valid stream.
  while (bzip2_compress_step(c, BZ_FINISH) != BZ_STREAM_END) {
  }
  *text_attribute = c.binary_count <= c.text_count / 4 ? 1 : 0;

  uint64_t total = uint64_t(c.stream.total_out_hi32) << 32 | c.stream.total_out_lo32;
  // Disarmed first, so that the destructor does not end the stream a second time and this call's
  // result can be checked.
  end.armed = false;
  if (BZ2_bzCompressEnd(&c.stream) != BZ_OK) report_assert_failure(kSourceName, __LINE__);
  return total;
}

void report_bzip2_internal_error(int errcode) {
  report_assert_failure("BZIP2 Library Error", errcode);
}

void bz_internal_error(int errcode) { report_bzip2_internal_error(errcode); }

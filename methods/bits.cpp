// The Deflate encoder's bit writer.
//
// Bits are collected from the low end of a 64-bit accumulator and put out
// four bytes at a time, least significant first (RFC 1951's bit order), so
// the byte stream is the same as a writer that puts out every 16 bits.
// Output goes to a buffer: the 1,024-byte file buffer, written through
// write_encrypted each time it fills, or the caller's target for memory
// output, where running out of room is a failure reported at the byte that
// does not fit (so a target of exactly the output's size suffices).
#include "deflate_internal.h"

namespace {

const char kSourceName[] = "bits";

#if !defined(TK_BUILDER_BUILD)
constexpr uint32_t kFileBufferSize = 1024;
uint8_t file_buffer[kFileBufferSize];
// Stored blocks of the file output are copied here before writing, since
// encryption works in place and the window must stay as it is.
constexpr uint32_t kScratchSize = kWindowArraySize;
uint8_t scratch[kScratchSize];

[[noreturn]] void raise_write_failure() {
  raise_zip_error(ZipError::kWriteError, zip_archive_name());
}

void write_to_file(uint8_t* data, uint32_t count) {
  if (!write_encrypted(data, count, 1, bit_output.file) || span_write_failed(bit_output.file))
    raise_write_failure();
}

void write_file_buffer() {
  if (bit_output.size != kFileBufferSize)
    report_assert_failure(kSourceName, __LINE__);
  if (bit_output.used != 0)
    write_to_file(file_buffer, bit_output.used);
  bit_output.used = 0;
}
#endif

// Hands out the memory source in order; 0 at its end.
int32_t read_memory_source(uint8_t* buffer, uint32_t size) {
  uint32_t left = bit_output.source_size - bit_output.source_position;
  uint32_t n = size < left ? size : left;
  if (n != 0)
    memcpy(buffer, bit_output.source + bit_output.source_position, n);
  bit_output.source_position += n;
  return int32_t(n);
}

[[noreturn]] void target_too_small() {
#if defined(TK_BUILDER_BUILD)
  show_error_box("output buffer too small for in-memory compression");
  throw DeflateAbort();
#else
  raise_internal_error(message_text(752));
#endif
}

// Makes room for one byte.
void make_room() {
#if !defined(TK_BUILDER_BUILD)
  if (bit_output.file != nullptr) {
    write_file_buffer();
    return;
  }
#endif
  target_too_small();
}

}  // namespace

BitOutput bit_output;

void put_bytes_slow(uint32_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; i++) {
    if (bit_output.used == bit_output.size)
      make_room();
    bit_output.buffer[bit_output.used++] = uint8_t(value >> (8 * i));
  }
}

uint32_t reverse_bits(uint32_t code, uint32_t len) {
  uint32_t result = 0;
  for (uint32_t i = 0; i < len; i++) {
    result = (result << 1) | (code & 1);
    code >>= 1;
  }
  return result;
}

void flush_bits() {
  uint32_t bytes = (bit_output.count + 7) / 8;
  put_bytes_slow(uint32_t(bit_output.bits), bytes);
  bit_output.bits = 0;
  bit_output.count = 0;
#if !defined(TK_BUILDER_BUILD)
  if (bit_output.file != nullptr)
    write_file_buffer();
#endif
}

void copy_stored_bytes(const uint8_t* block, uint32_t length, bool header) {
  flush_bits();
  if (header) {
    uint32_t len = length & 0xFFFF;
    put_bytes_slow(len | (~len << 16), 4);
  }
#if !defined(TK_BUILDER_BUILD)
  if (bit_output.file != nullptr) {
    write_file_buffer();
    if (length > kScratchSize)
      report_assert_failure(kSourceName, __LINE__);
    if (length != 0) {
      memcpy(scratch, block, length);
      write_to_file(scratch, length);
    }
    return;
  }
#endif
  if (bit_output.size - bit_output.used < length)
    target_too_small();
  if (length != 0)
    memcpy(bit_output.buffer + bit_output.used, block, length);
  bit_output.used += length;
}

void bit_output_memory(uint8_t* target, uint32_t size, const uint8_t* source,
                       uint32_t source_size) {
  bit_output.bits = 0;
  bit_output.count = 0;
  bit_output.buffer = target;
  bit_output.size = size;
  bit_output.used = 0;
#if !defined(TK_BUILDER_BUILD)
  bit_output.file = nullptr;
#endif
  bit_output.source = source;
  bit_output.source_size = source_size;
  bit_output.source_position = 0;
  encoder.read_input = read_memory_source;
}

#if !defined(TK_BUILDER_BUILD)
void bit_output_init(SpanFile* output) {
  bit_output.bits = 0;
  bit_output.count = 0;
  bit_output.file = output;
  bit_output.buffer = file_buffer;
  bit_output.size = kFileBufferSize;
  bit_output.used = 0;
  encoder.read_input = read_entry_source;
}

bool output_is_seekable() {
  if (bit_output.file == nullptr)
    return true;
  if (span_is_not_seekable(bit_output.file) != 0 || force_extended_local_headers != 0)
    return false;
  const uint64_t failed = ~uint64_t(0);
  return span_seek(bit_output.file, -1, 1) != failed && span_seek(bit_output.file, 1, 1) != failed;
}
#endif

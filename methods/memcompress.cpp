// In-memory compression: the whole Deflate encoder over a memory block,
// written as the in-memory block (16-bit method, 32-bit CRC-32, data).
#include "deflate_internal.h"

#include "byte_order.h"
#include "crc32.h"

namespace {

constexpr uint32_t kHeaderSize = 6;

void write_header(uint8_t* target, uint16_t method, uint32_t crc) {
  write_u16_le(target, method);
  write_u32_le(target + 2, crc);
}

// Compresses the source behind the header's room at the level; returns the
// method the entry ended with.
uint16_t deflate_into_memory(uint8_t* target, uint32_t target_size, const uint8_t* source,
                             uint32_t source_size, int32_t level) {
  // The output starts at offset 6 of the target, so bit_output.used leaves the header out and both
  // callers add kHeaderSize to it.
  bit_output_memory(target + kHeaderSize, target_size - kHeaderSize, source, source_size);
  deflate_rebuild_tables = true;
  uint16_t text_attribute = 0xFFFF;
  uint16_t method = 8;
  uint16_t flags = 0;
  // Takes the addresses of both locals, so method is passed on and returned by value only
  // afterwards, with whatever was stored through the pointer.
  trees_init(&text_attribute, &method);
  init_match_state(level, &flags, method);
  deflate_entry();
  return method;
}

}  // namespace

#if defined(TK_BUILDER_BUILD)

uint32_t compress_to_memory(uint8_t* target, uint32_t target_size, const uint8_t* source,
                            uint32_t source_size) {
  // The smallest target accepted is 7 bytes: the header and one byte of data.
  if (target_size < kHeaderSize + 1) {
    show_error_box("target buffer too small");
    return 0;
  }
  write_header(target, 8, 0);
  try {
    deflate_into_memory(target, target_size, source, source_size, 9);
  } catch (const DeflateAbort&) {
    // An aborted run reports 6, the bare header written above with method 8 and CRC 0.
    return kHeaderSize;
  }
  return kHeaderSize + bit_output.used;
}

#else

uint32_t compress_to_memory(uint8_t* target, uint32_t target_size, const uint8_t* source,
                            uint32_t source_size) {
  if (target_size < kHeaderSize + 1)
    raise_internal_error("target buffer too small");
  const uint32_t crc = update_crc32(0, source, source_size);
  // The argument is evaluated before the call, so the header is written last, with the final
  // method; an exception from the encoder leaves those six bytes unwritten.
  write_header(target, deflate_into_memory(target, target_size, source, source_size, 5), crc);
  return kHeaderSize + bit_output.used;
}

uint32_t compress_to_memory_caught(uint8_t* target, uint32_t target_size, const uint8_t* source,
                                   uint32_t source_size) {
  try {
    return compress_to_memory(target, target_size, source, source_size);
  } catch (int) {
    // Cannot be mistaken for a success, which returns at least 6. Exceptions of types other than
    // int pass through to the caller.
    return 0;
  }
}

#endif

// Numbers stored in byte order: little-endian as the Zip format stores
// them, big-endian as SHA-1 and AES read their words. Byte by byte, so
// alignment and the host's order do not matter (compilers make single
// loads and stores of them).
#pragma once

#include <stdint.h>

// Inlined even where the stub's build optimises for size: the inliner
// weighs the byte-wise body, which later folds into one load or store.
#define TK_BYTE_ORDER_INLINE __attribute__((always_inline)) inline

TK_BYTE_ORDER_INLINE uint16_t read_u16_le(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
TK_BYTE_ORDER_INLINE uint32_t read_u32_le(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
TK_BYTE_ORDER_INLINE uint64_t read_u64_le(const uint8_t* p) {
  return uint64_t(read_u32_le(p)) | uint64_t(read_u32_le(p + 4)) << 32;
}
TK_BYTE_ORDER_INLINE void write_u16_le(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
TK_BYTE_ORDER_INLINE void write_u32_le(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
TK_BYTE_ORDER_INLINE void write_u64_le(uint8_t* p, uint64_t v) {
  write_u32_le(p, uint32_t(v));
  write_u32_le(p + 4, uint32_t(v >> 32));
}
TK_BYTE_ORDER_INLINE uint32_t read_u32_be(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
TK_BYTE_ORDER_INLINE void write_u32_be(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

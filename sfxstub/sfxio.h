// The stub's archive input and file output for the decoders (sfxio.cpp).
#pragma once

#include "sfxstub.h"

#include "byte_order.h"

constexpr uint32_t kIoBlock = 0x7000;            // bytes per read and per write
constexpr uint32_t kIoBufferAllocation = 0x7014;

constexpr uint8_t kSfxPlain = 0;
constexpr uint8_t kSfxTraditional = 1;
constexpr uint8_t kSfxAes = 2;

// The entry being extracted, as the input and output services see it.
struct SfxEntryIo {
  uint64_t bytes_left;       // compressed bytes not yet taken from the file
  uint32_t crc;              // running CRC-32 of the output (update_crc32 form)
  uint64_t written;          // bytes of this entry written
  uint64_t bytes_done;       // bytes written in this run
  uint8_t decrypting;        // how refills are decrypted: kSfxPlain, ...
  HANDLE output_file;        // null when none is open
  const char* output_name;   // the output path, for messages
  wchar_t temporary_path[MAX_PATH + 16];  // where the output is written until it passes
};
extern SfxEntryIo sfx_io;

bool sfx_allocate_io_buffers();
void sfx_free_io_buffers();
void sfx_memory_io(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t room);
bool sfx_memory_io_end(uint32_t* out_length);
void sfx_start_entry_io(uint64_t compressed_size);
void sfx_flush_output_buffer();
void sfx_copy_stored();
// Compressed bytes of the entry still in the file (not yet read into the
// input buffer): what a walk skips to reach the next record.
uint64_t sfx_unread_entry_bytes();
// AES: decrypts the entry's bytes the decryptor's set-up left in the input
// buffer, then every refill.
void sfx_decrypt_buffered_input();
// Closes and deletes an output file that has not passed its checks.
void sfx_discard_output();

// Whether the four bytes read from the file are the given Zip signature.
// The stub's image holds no signature whole: a tool that finds Zip records
// by scanning a self-extracting file from its start would take the stub's
// code for archive data. So the bytes are compared by the three behind "P"
// alone, which the call keeps apart from the test for "P" (inlined, the
// compiler would join the two into one compare with the whole signature).
__attribute__((noinline, pure)) inline uint32_t sfx_signature_tail(const uint8_t* bytes) {
  return bytes[0] == 'P' ? read_u32_le(bytes) >> 8 : 0;
}
inline bool sfx_is_signature(const uint8_t* bytes, uint32_t signature) {
  return sfx_signature_tail(bytes) == signature >> 8;
}

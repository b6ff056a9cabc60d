// The stub's side of the decoders' host contract (methods/method_host.h):
// archive input in blocks of at most 0x7000 bytes, decoded output repacked
// into a 0x7000-byte buffer that is counted, summed (CRC-32) and written.
//
// The same decoder build also reads streams held in memory (the built-in
// texts, the text block): memory mode is on only for the length of one
// sfx_inflate_memory call, and its output goes to memory with no sum and
// no write.
#include "sfxio.h"
#include "sfxfile.h"
#include "sfxspan.h"

#include "crc32.h"
#include "method_host.h"
#include "zipcrypt.h"
#if SFX_AES
#include "aes_entry.h"
#endif

static const char kSourceName[] = "sfxio";

uint8_t sfx_end_of_input;
SfxEntryIo sfx_io;

static uint8_t* input_buffer;
static uint8_t* output_buffer;
static const uint8_t* input_pointer;
static uint32_t input_available;
static uint32_t output_fill;

static bool decryption_paused;
static bool memory_mode;
static const uint8_t* memory_in;
static uint32_t memory_in_left;
static uint8_t* memory_out;
static uint32_t memory_out_room;
static uint32_t memory_out_length;
static bool memory_overflow;

bool sfx_allocate_io_buffers() {
  input_buffer = static_cast<uint8_t*>(LocalAlloc(LPTR, kIoBufferAllocation));
  output_buffer = static_cast<uint8_t*>(LocalAlloc(LPTR, kIoBufferAllocation));
  return input_buffer && output_buffer;
}

void sfx_free_io_buffers() {
  if (input_buffer)
    LocalFree(input_buffer);
  if (output_buffer)
    LocalFree(output_buffer);
  input_buffer = output_buffer = nullptr;
}

void sfx_memory_io(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t room) {
  memory_mode = true;
  memory_in = in;
  memory_in_left = in_length;
  memory_out = out;
  memory_out_room = room;
  memory_out_length = 0;
  memory_overflow = false;
  sfx_end_of_input = 0;
}

bool sfx_memory_io_end(uint32_t* out_length) {
  memory_mode = false;
  *out_length = memory_out_length;
  return !memory_overflow;
}

void sfx_start_entry_io(uint64_t compressed_size) {
  sfx_io.bytes_left = compressed_size;
  sfx_io.decrypting = kSfxPlain;
  decryption_paused = false;
  sfx_io.crc = 0;
  sfx_io.written = 0;
  input_available = 0;
  output_fill = 0;
  sfx_end_of_input = 0;
}

// Reads the next block of the entry's compressed data; the count read.
static uint32_t refill() {
  uint32_t n = sfx_io.bytes_left < kIoBlock ? static_cast<uint32_t>(sfx_io.bytes_left) : kIoBlock;
  sfx_span_read(input_buffer, n, 2, 2);
  if (sfx_io.decrypting == kSfxTraditional)
    traditional_decrypt_buffer(input_buffer, n);
#if SFX_AES
  else if (sfx_io.decrypting == kSfxAes && !decryption_paused)
    aes_decryptor->Decrypt(input_buffer, static_cast<int32_t>(n));
#endif
  input_pointer = input_buffer;
  input_available = n;
  return n;
}

int32_t next_input_byte() {
  if (memory_mode) {
    if (memory_in_left == 0)
      return -1;
    --memory_in_left;
    return *memory_in++;
  }
  if (sfx_io.bytes_left == 0)
    return -1;
  if (input_available == 0 && refill() == 0)
    return -1;
  --sfx_io.bytes_left;
  --input_available;
  return *input_pointer++;
}

int32_t load_input_byte(uint16_t* cell) {
  int32_t byte = next_input_byte();
  if (byte < 0) {
    sfx_end_of_input = 1;
    return 0;
  }
  *cell = static_cast<uint16_t>(byte);
  return 8;
}

uint32_t take_input_run(const uint8_t** run) {
  uint32_t n;
  if (memory_mode) {
    n = memory_in_left;
    *run = memory_in;
    memory_in += n;
    memory_in_left = 0;
  } else {
    if (sfx_io.bytes_left != 0 && input_available == 0)
      refill();
    n = input_available;
    if (n > sfx_io.bytes_left)
      n = static_cast<uint32_t>(sfx_io.bytes_left);
    *run = input_pointer;
    input_pointer += n;
    input_available -= n;
    sfx_io.bytes_left -= n;
  }
  if (n == 0)
    sfx_end_of_input = 1;
  return n;
}

// Sums, counts and writes a run of decoded bytes of the current entry.
static void write_output(const uint8_t* buffer, uint32_t count) {
  uint64_t before = sfx_io.bytes_done;
  sfx_io.bytes_done += count;
  if ((before >> 16) != (sfx_io.bytes_done >> 16))
    sfx_meter_move();
  sfx_io.crc = update_crc32(sfx_io.crc, buffer, count);
  DWORD written = 0;
  if (!WriteFile(sfx_io.output_file, buffer, count, &written, nullptr) || written != count)
    sfx_fatal_message(MSG_WRITE_ERROR, sfx_io.output_name);
  sfx_io.written += count;
  if (sfx_ask_abort())
    sfx_return_to_recovery(2);
}

void sfx_flush_output_buffer() {
  if (memory_mode || output_fill == 0) {
    output_fill = 0;
    return;
  }
  write_output(output_buffer, output_fill);
  output_fill = 0;
}

// Copies decoded bytes into the output buffer, flushing it whenever it fills.
static void put_output(const uint8_t* bytes, uint32_t count) {
  while (count) {
    uint32_t room = kIoBlock - output_fill;
    uint32_t piece = count < room ? count : room;
    CopyMemory(output_buffer + output_fill, bytes, piece);
    output_fill += piece;
    bytes += piece;
    count -= piece;
    if (output_fill == kIoBlock)
      sfx_flush_output_buffer();
  }
}

void sfx_write_window(uint32_t count) {
  if (memory_mode) {
    uint32_t room = memory_out_room - memory_out_length;
    if (count > room) {
      memory_overflow = true;
      count = room;
    }
    CopyMemory(memory_out + memory_out_length, decoder_window, count);
    memory_out_length += count;
    return;
  }
  put_output(decoder_window, count);
}

uint64_t sfx_unread_entry_bytes() { return sfx_io.bytes_left - input_available; }

// A run of the input buffer at a time (refills decrypt it in place): stored
// entries are the already-compressed part of an archive, often most of it.
void sfx_copy_stored() {
  while (sfx_io.bytes_left != 0 && (input_available != 0 || refill() != 0)) {
    uint32_t n = input_available;
    if (n > sfx_io.bytes_left)
      n = static_cast<uint32_t>(sfx_io.bytes_left);
    put_output(input_pointer, n);
    input_pointer += n;
    input_available -= n;
    sfx_io.bytes_left -= n;
  }
  sfx_end_of_input = 1;
}

int32_t flush_output(const uint8_t* buffer, uint32_t count, int32_t) {
  SFX_CHECK(buffer != nullptr && count != 0);
  sfx_flush_output_buffer();
  write_output(buffer, count);
  return 0;
}

// The AES decryptor reads its salt, verifier and code in clear.
void pause_input_decryption() { decryption_paused = true; }
void resume_input_decryption() { decryption_paused = false; }

#if SFX_AES
void sfx_decrypt_buffered_input() {
  // The decryptor stops at the end of the entry's data by itself, so an
  // authentication code already in the buffer stays in clear.
  aes_decryptor->Decrypt(const_cast<uint8_t*>(input_pointer), static_cast<int32_t>(input_available));
  sfx_io.decrypting = kSfxAes;
}
#endif

void report_out_of_memory() { sfx_fatal_error(kNoMemoryText); }

void sfx_close_files() {
  if (sfx_archive_file != INVALID_HANDLE_VALUE && sfx_archive_file != nullptr)
    CloseHandle(sfx_archive_file);
  sfx_archive_file = INVALID_HANDLE_VALUE;
  sfx_discard_output();
}

void sfx_discard_output() {
  if (sfx_io.output_file) {
    CloseHandle(sfx_io.output_file);
    sfx_io.output_file = nullptr;
    sfx_delete_file(sfx_io.temporary_path);
  }
}

// The stub's side of the decoders' host contract (methods/method_host.h).
//
// The same decoder build reads two kinds of input: the archive behind the
// stub (an entry's compressed data) and, in memory mode, a stream held in
// memory (the built-in texts, the text block). Memory mode is on only for
// the length of one sfx_inflate_memory call.
#include "sfxstub.h"

#include "method_host.h"

uint8_t sfx_end_of_input;

static bool memory_mode;
static const uint8_t* memory_in;
static uint32_t memory_in_left;
static uint8_t* memory_out;
static uint32_t memory_out_room;
static uint32_t memory_out_length;
static bool memory_overflow;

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

// Ends memory mode; false when the output would not fit.
bool sfx_memory_io_end(uint32_t* out_length) {
  memory_mode = false;
  *out_length = memory_out_length;
  return !memory_overflow;
}

int32_t load_input_byte(uint16_t* cell) {
  if (memory_mode) {
    if (memory_in_left == 0) {
      sfx_end_of_input = 1;
      return 0;
    }
    --memory_in_left;
    *cell = *memory_in++;
    return 8;
  }
  int32_t byte = next_input_byte();
  if (byte < 0) {
    sfx_end_of_input = 1;
    return 0;
  }
  *cell = static_cast<uint16_t>(byte);
  return 8;
}

int32_t next_input_byte() {
  if (memory_mode) {
    if (memory_in_left == 0)
      return -1;
    --memory_in_left;
    return *memory_in++;
  }
  // Entry input from the archive belongs to the extraction.
  return -1;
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
  flush_output(decoder_window, count, 0);
}

int32_t flush_output(const uint8_t*, uint32_t, int32_t) { return 0; }

void pause_input_decryption() {}
void resume_input_decryption() {}

void report_out_of_memory() { sfx_fatal_error(kNoMemoryText); }

void sfx_close_files() {
  if (sfx_archive_file != INVALID_HANDLE_VALUE && sfx_archive_file != nullptr)
    CloseHandle(sfx_archive_file);
  sfx_archive_file = INVALID_HANDLE_VALUE;
}

// The PPMd variant I (revision 1) model and its range coder: the statistics
// behind Zip method 98. One model exists per process (the methods code one
// entry at a time); the entry glue in ppmdenc / ppmddec drives it.
//
// Life of one stream: ppmd_start_memory, then either
//   ppmd_encoder_begin, ppmd_encode_symbol for every byte and -1 for the end
//   marker, ppmd_encoder_flush; or
//   ppmd_decoder_begin, ppmd_decode_symbols until it meets the end marker
//   or data that cannot be what an encoder wrote;
// then ppmd_stop_memory, also when the stream fails half way.
//
// The coder's bytes travel through the two function pointers handed to the
// begin calls, so that the model serves the engine, the stub, the tests and
// the fuzzer alike.
#pragma once

#include <stdint.h>

// Largest model order and memory size the Zip parameter word can express.
constexpr unsigned kPpmdMaxOrder = 16;
constexpr unsigned kPpmdMinOrder = 2;
constexpr uint32_t kPpmdMaxMemoryMb = 256;

// What happens when the model memory runs out.
enum PpmdRestart : unsigned {
  kPpmdRestartModel = 0,  // start the model afresh
  kPpmdCutOff = 1,        // prune high orders (restart when half is free)
  kPpmdFreeze = 2,        // stop growing, keep coding with what exists
};

// A block of memory_mb MiB for the model; a block of the same size that is
// already there is kept. False when it cannot be allocated (nothing is held
// then).
bool ppmd_start_memory(uint32_t memory_mb);
void ppmd_stop_memory();

using PpmdPutByte = void (*)(void* context, uint8_t byte);
using PpmdGetByte = int (*)(void* context);  // a byte, or -1 past the end

// Starts the model (order 2..16, restart method 0..2) and the coder.
void ppmd_encoder_begin(unsigned order, unsigned restart, PpmdPutByte put, void* context);
void ppmd_encode_symbol(int symbol);  // 0..255, or -1: the end marker
void ppmd_encoder_flush();            // the coder's final four bytes

// Reads the coder's first four bytes, then starts the model.
void ppmd_decoder_begin(unsigned order, unsigned restart, PpmdGetByte get, void* context);
// Decodes up to room symbols into out and returns how many; *end is 0 when
// room ran out first, -1 after the end marker, -2 for data that no encoder
// wrote (the symbols before either count).
uint32_t ppmd_decode_symbols(uint8_t* out, uint32_t room, int* end);

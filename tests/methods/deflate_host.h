// The engine services that the Deflate encoder calls, supplied from memory
// for its tests and for bench/methbench: the source is a byte vector, the
// output file captures what write_encrypted receives, and engine errors are
// thrown as the engine throws them (an int), with the detail kept.
#pragma once

#include "method_host.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace deflate_host {

struct Settings {
  // The output file: spanned or split (span_is_not_seekable), whether a
  // move of its position succeeds, and the zip run's setting.
  bool spanned = false;
  bool seek_works = true;
  int32_t force_extended_local_headers = 0;
  // write_encrypted changes the buffer in place (as the ciphers do) by
  // XORing each byte with this value; 0 leaves it alone.
  uint8_t encrypt_xor = 0;
  // The source fails to read once this many bytes were handed out.
  uint64_t fail_read_at = UINT64_MAX;
  // The output fails once this many bytes were written.
  uint64_t fail_write_at = UINT64_MAX;
  // Hands the source out in pieces of at most this size.
  uint32_t read_piece = UINT32_MAX;
  int32_t no_match_p6_opt = 0;
  ProcessorFacts processor{true, 0, 6, 586};
};

// Starts an entry: the source that read_entry_source hands out; clears the
// output and the recorded error.
void start(const std::vector<uint8_t>& source, const Settings& settings = Settings());

// The bytes written to the output file so far (as written, encrypted or not),
// and the sizes of the writes.
const std::vector<uint8_t>& written();
const std::vector<uint32_t>& write_sizes();

// The detail text of the last engine error raised (empty when none).
const std::string& last_error_detail();

// The span file handed to bit_output_init.
SpanFile* output_file();

// Compresses the whole source as the zip side does (bit_output_init,
// trees_init, init_match_state, deflate_entry) and returns the compressed
// size; method, flags and text attribute come back through the pointers.
uint64_t compress_entry(int32_t level, uint16_t* method, uint16_t* flags,
                        uint16_t* text_attribute);

}  // namespace deflate_host

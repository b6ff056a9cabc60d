// Zip method 12: entries compressed with libbzip2 (built without its stdio
// layer). Engine build only; the stub carries no bzip2.
#pragma once

#include "method_host.h"

#include <stdint.h>

struct EngineFile;
struct SpanFile;

// Compresses the source file at level 1..9 (block size level x 100,000
// bytes) through write_encrypted. Sets the text attribute (1 when at most
// one byte in five is binary), the CRC-32 and the uncompressed size, and
// returns the compressed size. Engine errors: kOutOfMemory (for the
// stream), kInternalLogic (an unexpected library result), kReadError,
// kWriteError.
uint64_t bzip2_compress_entry(EngineFile* input, int32_t level, SpanFile* output,
                              uint16_t* text_attribute, uint32_t* crc,
                              uint64_t* uncompressed_size);

// Results of bunzip2_entry.
enum Bunzip2Result : int32_t {
  kBunzip2Ok = 0,         // also after a write failure, which the host has recorded
  kBunzip2DataError = 2,  // damaged or truncated data, or more output than
                          // the entry declares
  kBunzip2NoMemory = 4,   // no memory for the stream
};

// Decodes the current entry into flush_output. A host exception from
// flush_output ends the stream and is thrown on as the integer 0 (the
// engine's cancel code).
Bunzip2Result bunzip2_entry();

// libbzip2's internal-error callback, bound to the engine's
// report_bzip2_internal_error: an internal failure reported under the name
// "BZIP2 Library Error" with the library's error number as the line. Never
// returns.
extern "C" [[noreturn]] void bz_internal_error(int errcode);
[[noreturn]] void report_bzip2_internal_error(int errcode);

// Services of the engine that the encryption schemes call, beyond the
// decoders' seam (method_host.h). The engine supplies them (its span file,
// failure reporting and settings); the encryption tests supply doubles.
// Engine build only: the stub decrypts through method_host.h alone.
#pragma once

#include <stdint.h>

#include "zip_error.h"

#if !defined(TK_STUB_BUILD) && !defined(TK_BUILDER_BUILD)

// The zip side's output file of the archive being written.
struct SpanFile;

// Writes size bytes (must_fit 1: into the buffer without a flush); 1 on
// success, 0 on failure (the caller raises ZipError::kWriteError).
int32_t span_write(SpanFile* out, const uint8_t* data, uint64_t size, int32_t must_fit);
// span_write of one byte.
int32_t span_put_byte(SpanFile* out, uint8_t value, int32_t must_fit);
// Ends the record put into the buffer; keep_together 1: it must stand
// whole in one part or on one disk. 1 on success, 0 on failure.
int32_t span_end_record(SpanFile* out, int32_t keep_together);

// A Windows call failed (source name, line); the report adds the system's
// text for the last error. Never returns.
// (Declared as the common library declares it.)
extern "C" [[noreturn]] void report_api_failure(const char* source_name, int line);

// A setting of the engine's "tarlok32.ini", redirected to the registry.
int32_t profile_int(const char* section, const char* key, int32_t default_value,
                    const char* ini_file);

#endif

// The seam between the entry methods and the program that hosts them.
//
// The decoders, encoders and ciphers in methods/ do no input, output or
// failure reporting of their own. They call the services declared here,
// which every program that links a build of methods/ supplies under these
// names, bound when the program is linked: the engine (TKARC), the stub
// (one build of the decoders per configuration), the builder (its build of
// the Deflate encoder) and the test host in tests/methods/, which lets each
// method be tested with archive bytes, entry state and captured output in
// memory.
//
// Builds, chosen by a compile switch over the same sources:
//   (none)           the engine's build: 1 MiB shared window, messages, the
//                    Deflate decoder's fault guard;
//   TK_STUB_BUILD    the stub's build: 128 KiB window, input through
//                    load_input_byte and take_input_run, output through
//                    sfx_write_window, no messages, no guard;
//   TK_BUILDER_BUILD the builder's build of the Deflate encoder.
//
// What the methods rely on:
// - Input: the current entry's compressed data, a byte at a time, through
//   take_input_byte (an inline fast path over the host's buffer, below) and
//   next_input_byte (the refill), decrypted when the entry is encrypted; -1
//   once the entry's data is used up. The host sets archive_end_of_data from
//   the second byte asked for beyond the entry's data (or when the archive
//   ends) and archive_read_failed when a refill failed (having reported it).
//   The Deflate decoder takes the same bytes a buffer's run at a time
//   (take_input_run, in both builds).
// - Output: flush_output(buffer, count, target) receives each run of decoded
//   bytes; the host counts them, continues the entry's CRC-32, converts line
//   ends when asked and writes them unless it is only testing. Its result is
//   0, or 50 after a write failure, which the host remembers and acts on
//   itself; it may also throw the engine's cancel code (the engine's build
//   of the methods is exception-safe for that).
// - Failure: report_assert_failure and report_out_of_memory never return.
//   Allocations of the methods that fail call report_out_of_memory after
//   freeing what they hold.
// - Entry state: decoder_entry, filled by the host before each decoder call.
//
// This header includes no Windows header: methods/ also builds natively for
// fuzzing. Engineers of other methods add the services their methods need
// to the section of their build, with a line on who calls them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zip_error.h"

#if defined(TK_STUB_BUILD) && defined(TK_BUILDER_BUILD)
#error "one build of the methods at a time"
#endif

// ---------------------------------------------------------------------------
// Shared state of the methods (defined in methods/, one per build).

// The window the decoders fill before they hand runs of it to flush_output.
// One entry is decoded at a time, so the decoders of methods 1-6, 8, 9, 12
// and 98 share it; it keeps the previous entry's bytes between entries. The
// stub's is twice Deflate64's farthest distance: the Deflate decoder's word
// copies may write a little past a match, over history no distance reaches
// any more (methods/inflate_internal.h).
#if defined(TK_STUB_BUILD)
constexpr uint32_t kDecoderWindowSize = 0x20000;
#else
constexpr uint32_t kDecoderWindowSize = 0x100000;
#endif
extern uint8_t decoder_window[kDecoderWindowSize];

// What the host tells a decoder about the entry it is to decode.
struct DecoderEntry {
  // Compressed bytes of the entry still to be read (less an encryption
  // header already taken): Explode's lookup width and its spare-byte check.
  uint64_t compressed_size;
  // Declared uncompressed size. A decoder that would produce more stops the
  // entry with a data error; kNoOutputLimit when the size is not known.
  uint64_t output_limit;
  // General-purpose flag word of the entry (Explode: bits 1 and 2).
  uint16_t flags;
  // The run's quiet flag: the decoders print no warnings while it is set.
  uint8_t quiet;
  // The entry's name as the host shows it (the fault guard's message).
  const char* name;
  // Out: compressed bytes Explode actually used when it returns 5.
  uint64_t used_compressed;
};
constexpr uint64_t kNoOutputLimit = UINT64_MAX;
extern DecoderEntry decoder_entry;

// ---------------------------------------------------------------------------
// Services every program supplies.

// report_assert_failure (source file name, line), from the common library's
// failure services: a broken assumption; never returns. The engine shows its
// internal-failure report and ends the process with 999; the stub shows its
// fatal error; the test host records file and line and escapes.
#if __has_include("../common/failure.h")
#include "../common/failure.h"
#else
extern "C" [[noreturn]] void report_assert_failure(const char* source_name, int line);
#endif

// An allocation of the methods failed; never returns. The engine's handler
// ends the process with 1; the stub shows "not enough memory".
[[noreturn]] void report_out_of_memory();

// A run of decoded bytes. target 0: buffer lies anywhere; target 1: buffer
// is the host's conversion_buffer (the Shrink decoder), so a line-end
// conversion must go to a second buffer. Returns 0, or 50 after a write
// failure (the decoders other than PPMd do not look at it).
int32_t flush_output(const uint8_t* buffer, uint32_t count, int32_t target);

// The refill path of the input: the next byte of the entry's compressed data
// (decrypted), or -1 at its end or on a read error.
int32_t next_input_byte();

// The AES decryptor reads its salt, password verifier and authentication
// code in clear through the ordinary input path between these two calls.
// Engine: clears the entry's flags 0x100 and 0x1 and restores them; stub:
// sfx_pause_decryption / sfx_resume_decryption.
void pause_input_decryption();
void resume_input_decryption();

#if defined(TK_STUB_BUILD)
// ---------------------------------------------------------------------------
// The stub's services.

// The bit-buffer form of the input used by the stub's Deflate and PPMd
// builds: stores the next byte in *cell and returns 8; at the end of the
// entry's data sets sfx_end_of_input and returns 0.
int32_t load_input_byte(uint16_t* cell);
extern uint8_t sfx_end_of_input;

// The Deflate decoder's bulk form of the input: hands over every byte of
// the entry's data that the input buffer holds (refilling it first when it
// is empty) and counts them all as taken; the decoder reads them without a
// call per byte. Bytes it leaves unread are simply dropped: the entry's end
// is found from its compressed size, not from what the decoder used.
// Returns 0 and sets sfx_end_of_input at the end of the entry's data.
uint32_t take_input_run(const uint8_t** run);

// The Deflate build hands over count bytes from the start of decoder_window
// (a full window or the tail at the end). The stub repacks them into its
// 0x7000-byte output buffer, or, in its in-memory mode, into memory.
void sfx_write_window(uint32_t count);

inline int32_t take_input_byte() { return next_input_byte(); }

// The stub's reader ends the extraction itself on a read error.
inline bool input_read_failed() { return false; }
inline void write_decoder_window(uint32_t count) { sfx_write_window(count); }
// The stub shows no decoder warnings.
inline void report_decoder_warning(uint32_t) {}

#else
// ---------------------------------------------------------------------------
// The engine's services (the test host supplies the same).

// The host's input buffer: input_count bytes at input_pointer belong to the
// current entry. take_input_byte is the fast path every compressed byte
// takes; only when the buffer is used up does it call next_input_byte.
extern const uint8_t* input_pointer;
extern int32_t input_count;
// While input_counting is set (the gzip reader), bytes taken are counted in
// archive_bytes_read instead of the decoded bytes.
extern uint8_t input_counting;
extern uint64_t archive_bytes_read;

inline int32_t take_input_byte() {
  if (--input_count < 0) return next_input_byte();
  if (input_counting) ++archive_bytes_read;
  return *input_pointer++;
}

// The archive reader's flags that the decoders test after taking bytes.
extern int32_t archive_end_of_data;
extern int32_t archive_read_failed;

inline bool input_read_failed() { return archive_read_failed != 0; }

// The Deflate decoder's bulk form of the input: hands over every byte of
// the entry's data that the input buffer holds (refilling it first when it
// is empty) and counts them all as taken, in archive_bytes_read too while
// counting. Bytes the decoder leaves unread are dropped: the entry's end is
// found from its compressed size. 0 at the end of the entry's data or after
// a read error (next_input_byte's flags tell which).
inline uint32_t take_input_run(const uint8_t** run) {
  if (input_count <= 0) {
    if (next_input_byte() < 0) return 0;
    // The refill handed its first byte over as taken: it leads the run.
    --input_pointer;
    ++input_count;
    if (input_counting) --archive_bytes_read;
  }
  const uint32_t n = uint32_t(input_count);
  *run = input_pointer;
  input_pointer += n;
  input_count = 0;
  if (input_counting) archive_bytes_read += n;
  return n;
}

// The engine's message lookup: the text of a message number (one of three
// rotating 513-byte buffers).
const char* message_text(uint32_t number);

// Prints through the host's message output; the stream is ignored.
void host_printf(void* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A decoder's warning (message number), printed unless the run is quiet.
inline void report_decoder_warning(uint32_t message) {
  if (!decoder_entry.quiet) host_printf(nullptr, "%s", message_text(message));
}

inline void write_decoder_window(uint32_t count) { flush_output(decoder_window, count, 0); }

// Prints a coded notice through the host's coded-message output; returns code.
int32_t host_print_coded(int32_t code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The host's message box (owner window none): returns the button pressed.
int32_t host_message_box(const char* text, const char* caption, uint32_t flags);

// Compressed bytes of the entry not yet brought into the input buffer; the
// AES and other decryptors reduce it by their trailer and read headers in
// clear with the input beyond the entry held back.
extern int64_t entry_bytes_left;
void defer_input_beyond_entry();
void resume_deferred_input();
// Re-reads the input buffer from the entry's current position; -1 on failure.
int32_t reposition_archive_input();

// The run's output buffer of 2,097,153 bytes (allocated per run); the Shrink
// decoder collects its output there. shrink_conversion_buffer (4,194,304
// bytes) is the target of line-end conversion for such runs: prepared by
// prepare_shrink_conversion_buffer when the entry is extracted with
// conversion.
extern uint8_t* conversion_buffer;
void prepare_shrink_conversion_buffer();
#endif

#if !defined(TK_STUB_BUILD) && !defined(TK_BUILDER_BUILD)
// ---------------------------------------------------------------------------
// The engine's services that the Deflate encoder calls (deflate, trees,
// bits, match); the encoder's tests supply their own.

// The zip side's output file of the archive being written.
struct SpanFile;

// The encoder's source for a file entry: up to size bytes of the file being
// compressed (the host continues the entry's CRC-32 and its count of source
// bytes read over them); 0 at the end, -1 on a read error.
int32_t read_entry_source(uint8_t* buffer, uint32_t size);

// The PPMd and bzip2 compressors read their source file themselves:
// read_with_progress reads up to size bytes of the engine file and advances
// the run's progress (0 at the end, -1 on a read error); update_zip_crc
// continues the zip side's running CRC-32 over the bytes and returns it (a
// null buffer restarts it).
struct EngineFile;
int32_t read_with_progress(EngineFile* file, uint8_t* buffer, uint32_t size);
uint32_t update_zip_crc(const uint8_t* buffer, uint64_t size);

// The output file's failed-write flag; whether it is spanned or split (and so
// cannot be rewritten in place); a move of its position (origin 0 start,
// 1 current, 2 end) -> the new position, or all bits set on failure.
bool span_write_failed(SpanFile* file);
int32_t span_is_not_seekable(SpanFile* file);
uint64_t span_seek(SpanFile* file, int64_t offset, int32_t origin);

// The zip run's setting "ForceExtendedLocalHeaders" (section "Zip64"):
// nonzero makes the encoder treat its output as not rewritable.
extern int32_t force_extended_local_headers;

// Engine errors: raise_zip_error and raise_internal_error (zip_error.h).
// The archive being written, as narrow text (the detail of write errors).
const char* zip_archive_name();

// A setting of the engine's "tarlok32.ini", redirected to the registry.
int32_t profile_int(const char* section, const char* key, int32_t default_value,
                    const char* ini_file);

// What the system says about the processor (the choice of the encoder's
// match routine when the engine is loaded): Windows NT family or not, and
// the architecture (0 Intel), level and processor type (386, 486, 586...)
// of its system information.
struct ProcessorFacts {
  bool nt_family;
  uint16_t architecture;
  uint16_t level;
  uint32_t processor_type;
};
ProcessorFacts host_processor_facts();
#endif

#if defined(TK_BUILDER_BUILD)
// ---------------------------------------------------------------------------
// The builder's service that its build of the Deflate encoder calls.

// Formats the text (600-byte buffer) and shows it in a stop box owned by the
// builder's main window; returns the button. The encoder goes on after it.
int32_t show_error_box(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif

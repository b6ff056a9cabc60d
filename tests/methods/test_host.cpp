// The test host's services: see test_host.h.
#include "test_host.h"

#include "crc32.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

// Serves a decoder's input and output from memory and records what it does. start_entry lays out
// the archive bytes and resets the input globals, next_input_byte brings runs of them into a
// buffer, and flush_output collects the decoded bytes. One State object, reached through state(),
// links the test's side with the decoder's side, so start_entry has to come before each decode.
// Failure reports go through escape, which returns control to the innermost expect_failure or
// aborts when there is none. The engine's and the stub's builds share all of this but have their
// own input functions.
struct FailureEscape {};

// The stub's methods are built for Windows without unwind tables, so no
// exception may pass through their frames there: a failure goes back to
// expect_failure by a plain jump (nothing between has a destructor to run).
#if defined(TK_STUB_BUILD) && defined(_WIN32)
#define TK_ESCAPE_BY_JUMP 1
// The five words that __builtin_setjmp fills. There is one such buffer for all nesting levels, so
// expect_failure saves and restores it around its own use.
void* escape_jump[5];
#endif

// start_entry resets the fields that belong to one entry. The hooks, decrypt, echo and
// escape_depth outlive it, so a test that sets a hook has to clear it again.
struct State {
  std::vector<uint8_t> archive;  // the entry's data, then what follows it
  uint64_t entry_size = 0;
  uint64_t fed = 0;  // archive bytes brought into the buffer
  uint32_t refill = 16384;
  // An offset within a run makes that refill fail; UINT64_MAX lies in no run and so means no
  // planted failure.
  uint64_t fail_at = UINT64_MAX;
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> output;
  std::vector<test_host::Flush> flushes;
  uint32_t crc = 0;
  std::vector<std::string> printed;
  std::vector<int32_t> codes;
  bool fail_writes = false;
  int escape_depth = 0;
  test_host::Failure failure;
  // Held-back input (bytes beyond the entry already in the buffer).
  int32_t held_back_count = 0;
  // Points into buffer, so it is good only until the next refill, which may replace the vector's
  // storage.
  const uint8_t* held_back_pointer = nullptr;
  size_t stub_buffer_pos = 0;  // the stub's reader: next byte in buffer
  uint64_t reads = 0;          // archive bytes brought in, rereads included
  bool (*decrypt)() = nullptr;
  bool decryption_paused = false;
  void (*flush_hook)() = nullptr;
  void (*print_hook)() = nullptr;
  bool echo = false;
  uint8_t* capture = nullptr;  // capture_into's buffer
  size_t capture_size = 0;
  size_t captured = 0;
};

// A function-local static is built on first use, so static initialisers in other translation units
// can call the host too.
State& state() {
  static State s;
  return s;
}

[[maybe_unused]] void record_printed(const std::string& text, int32_t code) {
  State& s = state();
  s.printed.push_back(text);
  s.codes.push_back(code);
  if (s.echo) fprintf(stderr, "[%d] %s\n", int(code), text.c_str());
}

// Text longer than 4095 characters is cut off there; the terminator is still written.
[[maybe_unused]] std::string format_text(const char* format, va_list args) {
  char buf[4096];
  vsnprintf(buf, sizeof buf, format, args);
  return buf;
}

[[noreturn]] void escape(const char* kind, const char* file, int32_t line) {
  State& s = state();
  s.failure.happened = true;
  s.failure.kind = kind;
  s.failure.out_of_memory = s.failure.kind == "oom";
  s.failure.file = file ? file : "";
  s.failure.line = line;
  // The failure is recorded first, so the message below can use it. With no expect_failure
  // running, nothing would catch the throw or receive the jump.
  if (s.escape_depth == 0) {
    fprintf(stderr, "unexpected failure report (%s): %s line %d\n", kind, s.failure.file.c_str(),
            int(line));
    abort();
  }
#ifdef TK_ESCAPE_BY_JUMP
  __builtin_longjmp(escape_jump, 1);
#else
  throw FailureEscape();
#endif
}

// Brings the next run of archive bytes into the buffer: 0 at the end of the
// archive, -1 on a planted read failure, else the count.
[[maybe_unused]] int32_t refill_buffer() {
  State& s = state();
  uint64_t left = s.archive.size() - s.fed;
  uint32_t n = uint32_t(std::min<uint64_t>(left, s.refill));
  if (n == 0) return 0;
  // The run is the half-open range from fed to fed + n. With runs of 16384 and fail_at 20000, the
  // first run (0 to 16383) is delivered and the second (16384 to 32767) fails. fed stays put on
  // failure, so a retry fails as well.
  if (s.fail_at >= s.fed && s.fail_at < s.fed + n) return -1;
  // A buffer of exactly the run, so that the sanitizers see a read past it
  // (kept while runs keep their size: benchmarks refill through here too).
  if (s.buffer.size() == n)
    std::copy(s.archive.begin() + s.fed, s.archive.begin() + s.fed + n, s.buffer.begin());
  else
    s.buffer = std::vector<uint8_t>(s.archive.begin() + s.fed, s.archive.begin() + s.fed + n);
  s.fed += n;
  s.reads += n;
  return int32_t(n);
}

}  // namespace

namespace test_host {

void start_entry(const std::vector<uint8_t>& data, const std::vector<uint8_t>& after,
                 uint32_t refill, uint64_t output_limit) {
  State& s = state();
  s.archive = data;
  s.archive.insert(s.archive.end(), after.begin(), after.end());
  s.entry_size = data.size();
  s.fed = 0;
  // A refill size of 0 would make refill_buffer return 0, which its callers take for the end of
  // the archive.
  s.refill = refill ? refill : 1;
  s.fail_at = UINT64_MAX;
  s.buffer.clear();
  s.output.clear();
  s.flushes.clear();
  s.crc = 0;
  s.printed.clear();
  s.codes.clear();
  s.fail_writes = false;
  s.failure = Failure();
  s.held_back_count = 0;
  s.held_back_pointer = nullptr;
  s.stub_buffer_pos = 0;
  s.reads = 0;
  s.decryption_paused = false;
  s.capture = nullptr;
  s.captured = 0;
  decoder_entry.compressed_size = data.size();
  decoder_entry.output_limit = output_limit;
  decoder_entry.used_compressed = 0;
#if defined(TK_STUB_BUILD)
  sfx_end_of_input = 0;
#else
  input_pointer = nullptr;
  input_count = 0;
  input_counting = 0;
  archive_bytes_read = 0;
  archive_end_of_data = 0;
  archive_read_failed = 0;
  // Signed, because next_input_byte counts it below zero to tell the first request past the entry
  // from later ones.
  entry_bytes_left = int64_t(data.size());
#endif
}

void fail_read_at(uint64_t offset) { state().fail_at = offset; }
const std::vector<uint8_t>& output() { return state().output; }
const std::vector<Flush>& flushes() { return state().flushes; }
uint32_t output_crc() { return state().crc; }
const std::vector<std::string>& printed() { return state().printed; }
const std::vector<int32_t>& printed_codes() { return state().codes; }
void fail_writes(bool on) { state().fail_writes = on; }

// The stub never buffers bytes beyond the entry, so what was fed less what is unread is enough.
// The engine's runs may reach past the entry, so fed is capped at the entry's size first: with 100
// entry bytes and 4 following in one run, fed is 104, and after one byte is taken 99 remain,
// giving 100 - 99 = 1.
uint64_t bytes_consumed() {
  State& s = state();
#if defined(TK_STUB_BUILD)
  return s.fed - (s.buffer.size() - s.stub_buffer_pos);
#else
  uint64_t in_buffer = input_count > 0 ? uint64_t(input_count) : 0;
  uint64_t fed_entry = std::min<uint64_t>(s.fed, s.entry_size);
  return fed_entry - in_buffer;
#endif
}

void set_flush_hook(void (*hook)()) { state().flush_hook = hook; }
void set_print_hook(void (*hook)()) { state().print_hook = hook; }
void echo_printed(bool on) { state().echo = on; }

void capture_into(uint8_t* buffer, size_t size) {
  State& s = state();
  s.capture = buffer;
  s.capture_size = size;
  s.captured = 0;
}

size_t captured() { return state().captured; }

uint32_t bytes_held_back() { return uint32_t(state().held_back_count); }

// Calls may nest: escape_depth counts them and a failure ends only the innermost. Each call clears
// the shared record at the start and returns a copy, with happened still false when fn ran to its
// end.
Failure expect_failure(const std::function<void()>& fn) {
  State& s = state();
  s.failure = Failure();
  ++s.escape_depth;
#ifdef TK_ESCAPE_BY_JUMP
  void* outer[5];
  memcpy(outer, escape_jump, sizeof outer);
  if (__builtin_setjmp(escape_jump) == 0)
    fn();
  memcpy(escape_jump, outer, sizeof outer);
#else
  try {
    fn();
  } catch (const FailureEscape&) {
  }
#endif
  --s.escape_depth;
  return s.failure;
}

// The code is stored in Failure::line, and a kind of "oom" also sets out_of_memory.
void fail(const char* kind, const char* file, int32_t code) { escape(kind, file, code); }

#if !defined(TK_STUB_BUILD)
void set_input_decryption(bool (*decrypt)()) { state().decrypt = decrypt; }
uint64_t archive_reads() { return state().reads; }
#endif

}  // namespace test_host

// ---------------------------------------------------------------------------
// The services of method_host.h.

void report_assert_failure(const char* file, int line) { escape("assert", file, line); }

void report_out_of_memory() { escape("oom", "", 0); }

// The hook runs before anything is recorded, so it sees the state left by the previous flush. A
// planted write failure changes only the answer: the bytes are still recorded or captured.
int32_t flush_output(const uint8_t* buffer, uint32_t count, int32_t target) {
  State& s = state();
  if (s.flush_hook) s.flush_hook();
  if (s.capture) {
    // Keeps the unsigned subtraction from wrapping once the buffer is full. With size 10 and 8
    // captured, a flush of 5 copies 2 and raises captured to 13; later flushes copy nothing.
    if (s.captured < s.capture_size)
      memcpy(s.capture + s.captured, buffer, std::min<size_t>(count, s.capture_size - s.captured));
    s.captured += count;
    return s.fail_writes ? 50 : 0;
  }
  s.output.insert(s.output.end(), buffer, buffer + count);
  s.flushes.push_back({count, target});
  s.crc = update_crc32(s.crc, buffer, count);
  return s.fail_writes ? 50 : 0;
}

void pause_input_decryption() { state().decryption_paused = true; }
void resume_input_decryption() { state().decryption_paused = false; }

#if defined(TK_STUB_BUILD)

uint8_t sfx_end_of_input;

int32_t next_input_byte() {
  State& s = state();
  if (s.stub_buffer_pos >= s.buffer.size()) {
    if (s.fed >= s.entry_size) return -1;
    // The stub reads only the entry's own bytes.
    uint64_t left = s.entry_size - s.fed;
    uint32_t n = uint32_t(std::min<uint64_t>(left, s.refill));
    // A fresh allocation of exactly the run, so that the sanitizers see a
    // read past it (a reused vector's spare capacity would hide one).
    s.buffer = std::vector<uint8_t>(s.archive.begin() + s.fed, s.archive.begin() + s.fed + n);
    s.fed += n;
    s.stub_buffer_pos = 0;
  }
  return s.buffer[s.stub_buffer_pos++];
}

// Hands over all unread bytes of the buffer at once. The run lies in the buffer itself, so it must
// be used up before the next refill replaces it.
uint32_t take_input_run(const uint8_t** run) {
  State& s = state();
  // next_input_byte is called only to refill; it takes one byte, which the decrement puts back. At
  // the end of the entry it returns -1 and the position stays at the buffer's end, so n becomes 0.
  if (s.stub_buffer_pos >= s.buffer.size() && next_input_byte() >= 0) --s.stub_buffer_pos;
  uint32_t n = uint32_t(s.buffer.size() - s.stub_buffer_pos);
  *run = s.buffer.data() + s.stub_buffer_pos;
  s.stub_buffer_pos += n;
  if (n == 0) sfx_end_of_input = 1;
  return n;
}

// At the end of the entry the cell keeps its old value; the return of 0 and sfx_end_of_input tell
// the caller.
int32_t load_input_byte(uint16_t* cell) {
  int32_t b = next_input_byte();
  if (b < 0) {
    sfx_end_of_input = 1;
    return 0;
  }
  *cell = uint16_t(b);
  return 8;
}

void sfx_write_window(uint32_t count) { flush_output(decoder_window, count, 0); }

#else

const uint8_t* input_pointer;
int32_t input_count;
uint8_t input_counting;
uint64_t archive_bytes_read;
int32_t archive_end_of_data;
int32_t archive_read_failed;
int64_t entry_bytes_left;
uint8_t* conversion_buffer;

// Cuts the run at the entry's end and takes what remains off entry_bytes_left, which then counts
// entry bytes not yet buffered. With 40 left and a run of 44, 4 are held back, input_count becomes
// 40 and entry_bytes_left 0.
void defer_input_beyond_entry() {
  State& s = state();
  if (input_count > entry_bytes_left) {
    if (entry_bytes_left < 0) entry_bytes_left = 0;
    s.held_back_count = input_count - int32_t(entry_bytes_left);
    s.held_back_pointer = input_pointer + entry_bytes_left;
    input_count = int32_t(entry_bytes_left);
  }
  entry_bytes_left -= input_count;
}

// Undoes defer_input_beyond_entry for the unread part. With 10 entry bytes unread and 4 held back,
// entry_bytes_left goes from 0 to 10, input_count becomes 14 and the pointer moves to 10 bytes
// before the held-back ones.
void resume_deferred_input() {
  State& s = state();
  if (input_count > 0) entry_bytes_left += input_count;
  if (s.held_back_count) {
    input_count = s.held_back_count + int32_t(entry_bytes_left);
    input_pointer = s.held_back_pointer - entry_bytes_left;
    s.held_back_count = 0;
  } else if (input_count < 0) {
    input_count = 0;
  }
}

// fed includes held-back bytes, but only input_count is subtracted from it, so
// resume_deferred_input has to run first. The new run may again reach past the entry until
// defer_input_beyond_entry cuts it.
int32_t reposition_archive_input() {
  State& s = state();
  // The buffer shows the entry's unread bytes and what follows them, which
  // end where the last read ended: they are read again from there.
  s.fed -= uint64_t(input_count > 0 ? input_count : 0);
  s.held_back_count = 0;
  int32_t n = refill_buffer();
  if (n < 0)
    return -1;
  input_pointer = s.buffer.data();
  input_count = n;
  return 0;
}

int32_t next_input_byte() {
  State& s = state();
  if (entry_bytes_left <= 0) {
    // The first request past the entry finds exactly 0 here and only lowers it to -1; the second
    // finds it negative and sets the flag.
    if (entry_bytes_left < 0) archive_end_of_data = 1;
    --entry_bytes_left;
    input_count = 0;
    return -1;
  }
  int32_t n = refill_buffer();
  if (n < 0) {
    host_print_coded(3, "%s", message_text(927));
    archive_read_failed = 1;
    return -1;
  }
  if (n == 0) {
    input_count = 0;
    archive_end_of_data = 1;
    return -1;
  }
  // The held-back tail of the previous buffer is never delivered again: it
  // lies beyond the entry.
  s.held_back_count = 0;
  input_pointer = s.buffer.data();
  input_count = n;
  defer_input_beyond_entry();
  if (input_count <= 0) {
    input_count = 0;
    return -1;
  }
  // Decryption comes after the cut, so it sees entry bytes only, and before the first byte is
  // taken, since it may change both the bytes and the count.
  if (s.decrypt != nullptr && !s.decryption_paused && !s.decrypt()) {
    archive_end_of_data = 1;
    return -1;
  }
  --input_count;
  if (input_counting) ++archive_bytes_read;
  return *input_pointer++;
}

const char* message_text(uint32_t number) {
  switch (number) {
    case 781: return "(unvollst\xE4ndiger l-Baum)  ";
    case 782: return "(unvollst\xE4ndiger d-Baum)  ";
    case 927: return "\nE/A-Fehler: ZIP-Datei kann nicht gelesen werden.\n";
    case 969:
      // The literal is split after \xE4 because a hex escape takes in every hex digit that
      // follows, and the d of the next piece is one.
      return "Tarlok kann die Datei %s nicht extrahieren und nicht fortfahren.\n\n"
             "Wahrscheinlich ist das Archiv besch\xE4" "digt. Wenn diese Datei aus einer "
             "Onlinequelle stammt, versuchen Sie, diese erneut herunterzuladen.";
    // An unlisted number gives an empty string, not null, so the result can still be passed to the
    // printing functions.
    default: return "";
  }
}

void host_printf(void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  record_printed(format_text(format, args), 0);
  va_end(args);
}

// The hook runs before the text is recorded, so it finds only earlier texts in printed(). The code
// is returned unchanged.
int32_t host_print_coded(int32_t code, const char* format, ...) {
  if (state().print_hook) state().print_hook();
  va_list args;
  va_start(args, format);
  record_printed(format_text(format, args), code);
  va_end(args);
  return code;
}

int32_t host_message_box(const char* text, const char* caption, uint32_t) {
  record_printed(std::string(caption) + ": " + text, -1);
  return 1;
}

// Nothing to do: conversion_buffer_owner below sets up the buffer during static initialisation.
void prepare_shrink_conversion_buffer() {}

namespace {
// Owns the 2 * 1048576 + 1 bytes behind conversion_buffer. The vector is not resized afterwards,
// so the pointer stays good for the whole run.
struct ConversionBuffer {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(2097153);
  ConversionBuffer() { conversion_buffer = bytes.data(); }
} conversion_buffer_owner;
}  // namespace

#endif

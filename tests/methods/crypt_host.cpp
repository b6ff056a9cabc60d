// The encryption tests' host: see crypt_host.h.
#include "crypt_host.h"

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "crypt_host.h"
#include "method_host.h"
#include "zipcrypt.h"
#include "../../methods/crypt_host.h"

namespace {

struct FailureEscape {};

struct State {
  std::vector<uint8_t> archive;
  uint64_t pos = 0;  // next archive byte to read
  uint64_t reads = 0;
  uint32_t refill = 16384;
  std::vector<uint8_t> buffer;
  int32_t held_back_count = 0;
  const uint8_t* held_back_pointer = nullptr;
  bool paused = false;
  std::vector<uint8_t> written;
  std::vector<std::pair<size_t, size_t>> kept;
  size_t record_start = 0;
  int64_t fail_after = -1;
  int32_t use_cryptoapi = 0;
  int32_t profile_reads = 0;
  int depth = 0;
  crypt_host::Failure failure;
};

State& st() {
  static State s;
  return s;
}

[[noreturn]] void escape(const char* kind, const char* file, int32_t code) {
  State& s = st();
  s.failure.happened = true;
  s.failure.kind = kind;
  s.failure.file = file != nullptr ? file : "";
  s.failure.code = code;
  if (s.depth == 0) {
    fprintf(stderr, "unexpected %s failure: %s %d\n", kind, s.failure.file.c_str(), int(code));
    exit(3);
  }
  throw FailureEscape();
}

int32_t refill() {
  State& s = st();
  uint64_t n = std::min<uint64_t>(s.refill, s.archive.size() - s.pos);
  s.buffer.assign(s.archive.begin() + s.pos, s.archive.begin() + s.pos + n);
  s.buffer.resize(std::max<size_t>(s.buffer.size(), 1));
  s.pos += n;
  s.reads += n;
  input_pointer = s.buffer.data();
  input_count = int32_t(n);
  return int32_t(n);
}

}  // namespace

namespace crypt_host {

void start_entry(const std::vector<uint8_t>& archive, uint64_t offset, uint64_t size,
                 uint32_t refill_size) {
  State& s = st();
  s.archive = archive;
  s.pos = offset;
  s.reads = 0;
  s.refill = refill_size;
  s.buffer.clear();
  s.held_back_count = 0;
  s.paused = false;
  input_pointer = nullptr;
  input_count = 0;
  input_counting = 0;
  archive_bytes_read = 0;
  archive_end_of_data = 0;
  archive_read_failed = 0;
  entry_bytes_left = int64_t(size);
}

uint64_t archive_reads() { return st().reads; }

std::vector<uint8_t> read_entry_data() {
  defer_input_beyond_entry();
  std::vector<uint8_t> out;
  for (int32_t b; (b = take_input_byte()) >= 0;)
    out.push_back(uint8_t(b));
  return out;
}

void end_entry() { resume_deferred_input(); }

std::vector<uint8_t>& written() { return st().written; }
std::vector<std::pair<size_t, size_t>>& kept_records() { return st().kept; }
void fail_writes_after(int64_t bytes) { st().fail_after = bytes; }
void set_use_cryptoapi(int32_t value) { st().use_cryptoapi = value; }
int32_t profile_reads() { return st().profile_reads; }

Failure run_guarded(void (*fn)(void*), void* arg) {
  State& s = st();
  s.failure = Failure();
  ++s.depth;
  try {
    fn(arg);
  } catch (const FailureEscape&) {
  } catch (int code) {
    s.failure.happened = true;
    s.failure.kind = "zip";
    s.failure.code = code;
  }
  --s.depth;
  return s.failure;
}

}  // namespace crypt_host

// ---------------------------------------------------------------------------
// The services the ciphers call.

extern "C" void report_assert_failure(const char* file, int line) { escape("assert", file, line); }
extern "C" void report_api_failure(const char* file, int line) { escape("api", file, line); }
void report_out_of_memory() { escape("oom", "", 0); }
void raise_zip_error(int32_t code, const char*) { throw int(code); }

const uint8_t* input_pointer;
int32_t input_count;
uint8_t input_counting;
uint64_t archive_bytes_read;
int32_t archive_end_of_data;
int32_t archive_read_failed;
int64_t entry_bytes_left;

void pause_input_decryption() { st().paused = true; }
void resume_input_decryption() { st().paused = false; }

void defer_input_beyond_entry() {
  State& s = st();
  if (input_count > entry_bytes_left) {
    if (entry_bytes_left < 0)
      entry_bytes_left = 0;
    s.held_back_count = input_count - int32_t(entry_bytes_left);
    s.held_back_pointer = input_pointer + entry_bytes_left;
    input_count = int32_t(entry_bytes_left);
  }
  entry_bytes_left -= input_count;
}

void resume_deferred_input() {
  State& s = st();
  if (input_count > 0)
    entry_bytes_left += input_count;
  if (s.held_back_count) {
    input_count = s.held_back_count + int32_t(entry_bytes_left);
    input_pointer = s.held_back_pointer - entry_bytes_left;
    s.held_back_count = 0;
  } else if (input_count < 0) {
    input_count = 0;
  }
}

int32_t reposition_archive_input() {
  State& s = st();
  // The buffer shows the entry's unread bytes and what follows them, which
  // end where the last read ended.
  s.pos -= uint64_t(input_count > 0 ? input_count : 0);
  s.held_back_count = 0;
  refill();
  return 0;
}

int32_t next_input_byte() {
  State& s = st();
  if (entry_bytes_left <= 0) {
    if (entry_bytes_left < 0)
      archive_end_of_data = 1;
    --entry_bytes_left;
    input_count = 0;
    return -1;
  }
  s.held_back_count = 0;
  if (refill() == 0) {
    input_count = 0;
    archive_end_of_data = 1;
    return -1;
  }
  defer_input_beyond_entry();
  const uint32_t flags = crypt_entry.flags;
  if (!s.paused && input_count > 0) {
    uint8_t* p = s.buffer.data();
    if (flags & (kEntryFlagAes | kEntryFlagStrong | kEntryFlagCryptoApi)) {
      uint32_t size = uint32_t(input_count);
      decrypt_buffer(p, &size);
      input_count = int32_t(size);
      if (size == 0) {
        archive_end_of_data = 1;
        return -1;
      }
    } else if (flags & kEntryFlagEncrypted) {
      traditional_decrypt_buffer(p, uint32_t(input_count));
    }
  }
  if (--input_count < 0)
    return -1;
  return *input_pointer++;
}

int32_t span_write(SpanFile*, const uint8_t* data, uint64_t size, int32_t) {
  State& s = st();
  for (uint64_t i = 0; i < size; i++) {
    if (s.fail_after >= 0 && int64_t(s.written.size()) >= s.fail_after)
      return 0;
    s.written.push_back(data[i]);
  }
  return 1;
}

int32_t span_put_byte(SpanFile* out, uint8_t value, int32_t must_fit) {
  return span_write(out, &value, 1, must_fit);
}

int32_t span_end_record(SpanFile*, int32_t keep_together) {
  State& s = st();
  if (s.fail_after >= 0 && int64_t(s.written.size()) >= s.fail_after)
    return 0;
  if (keep_together && s.written.size() > s.record_start)
    s.kept.push_back({s.record_start, s.written.size() - s.record_start});
  s.record_start = s.written.size();
  return 1;
}

int32_t profile_int(const char* section, const char* key, int32_t default_value, const char*) {
  State& s = st();
  if (strcmp(section, "Tarlok") == 0 && strcmp(key, "UseCryptoAPI") == 0) {
    s.profile_reads++;
    return s.use_cryptoapi;
  }
  return default_value;
}

HMODULE load_system_library(const char* name) { return LoadLibraryA(name); }

// The encryption tests' host: see crypt_host.h. The input, the reader's
// globals and the failure services are the methods' test host's; this adds
// the engine's refill decryption, the span file and the settings.
#include "crypt_host.h"

#include <windows.h>

#include <string.h>

#include "method_host.h"
#include "test_host.h"
#include "zipcrypt.h"
#include "../../methods/crypt_host.h"

namespace {

struct State {
  std::vector<uint8_t> written;
  std::vector<std::pair<size_t, size_t>> kept;
  // Offset in written where the open record begins; span_end_record moves it on.
  size_t record_start = 0;
  // Limit on the total size of written, not on a single call; negative means no limit.
  int64_t fail_after = -1;
  int32_t use_cryptoapi = 0;
  int32_t profile_reads = 0;
};

State& st() {
  static State s;
  return s;
}

// The refill decryption of the engine: the scheme's context for AES,
// CryptoAPI and strong encryption, the traditional cipher otherwise.
bool decrypt_refill() {
  // The refill is decrypted in place, so the reader's const pointer has to be made writable.
  uint8_t* p = const_cast<uint8_t*>(input_pointer);
  const uint32_t flags = crypt_entry.flags;
  // These flags are tested before kEntryFlagEncrypted because an entry can carry both, and the
  // traditional cipher must not run on such data.
  if (flags & (kEntryFlagAes | kEntryFlagStrong | kEntryFlagCryptoApi)) {
    uint32_t size = uint32_t(input_count);
    decrypt_buffer(p, &size);
    // decrypt_buffer reports through size how many bytes are usable, and the reader must see that
    // count. Zero is returned as false.
    input_count = int32_t(size);
    return size != 0;
  }
  if (flags & kEntryFlagEncrypted)
    traditional_decrypt_buffer(p, uint32_t(input_count));
  return true;
}

}  // namespace

namespace crypt_host {

// Splits the archive at offset + size: the first part is the entry, and the rest is handed over
// separately as the bytes that follow it. Both offset and size must lie within the archive, since
// the iterators are not checked.
void start_entry(const std::vector<uint8_t>& archive, uint64_t offset, uint64_t size,
                 uint32_t refill_size) {
  const auto data = archive.begin() + ptrdiff_t(offset);
  test_host::start_entry(std::vector<uint8_t>(data, data + ptrdiff_t(size)),
                         std::vector<uint8_t>(data + ptrdiff_t(size), archive.end()),
                         refill_size);
  test_host::set_input_decryption(decrypt_refill);
}

uint64_t archive_reads() { return test_host::archive_reads(); }

std::vector<uint8_t> read_entry_data() {
  defer_input_beyond_entry();
  std::vector<uint8_t> out;
  // A negative value marks the end of the input, so the result must stay a signed int until it has
  // been tested.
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

// Takes a plain function and an argument so that the expect_failure template can pass any callable
// through it. The host's line field becomes code, which holds a line number for "api" failures and
// the engine error for "zip" ones, as raise_zip_error passes it in that place.
Failure run_guarded(void (*fn)(void*), void* arg) {
  const test_host::Failure f = test_host::expect_failure([&] { fn(arg); });
  Failure result;
  result.happened = f.happened;
  result.kind = f.kind;
  result.file = f.file;
  result.code = f.line;
  return result;
}

}  // namespace crypt_host

// ---------------------------------------------------------------------------
// The services the ciphers call.

extern "C" void report_api_failure(const char* file, int line) {
  test_host::fail("api", file, line);
}
void raise_zip_error(ZipError code, const char*) { test_host::fail("zip", "", int(code)); }

// Stores byte by byte so that a failing write leaves its first part behind: with a limit of 5, a
// 12-byte write into an empty buffer stores 5 bytes and returns 0.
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

// Fails once the limit is reached, even if the last write just fitted, and then leaves the record
// open. An empty record adds no pair.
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
  // Only this setting is counted; other keys get their default without changing profile_reads.
  if (strcmp(section, "Tarlok") == 0 && strcmp(key, "UseCryptoAPI") == 0) {
    s.profile_reads++;
    return s.use_cryptoapi;
  }
  return default_value;
}

HMODULE load_system_library(const char* name) { return LoadLibraryA(name); }

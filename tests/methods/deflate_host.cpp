// The encoder's engine services from memory: see deflate_host.h.
#include "deflate_host.h"

#include "deflate.h"

#include <string.h>

// The services below ignore the SpanFile pointer they are given and work on the shared State, so
// an address is all this type has to supply.
struct SpanFile {
  int unused;
};

namespace {

struct State {
  std::vector<uint8_t> source;
  uint64_t source_position = 0;
  deflate_host::Settings settings;
  std::vector<uint8_t> written;
  std::vector<uint32_t> write_sizes;
  bool write_failed = false;
  std::string detail;
  SpanFile file{};
};

// One State serves every function here, without a lock, so entries must run one after another.
State& state() {
  static State s;
  return s;
}

}  // namespace

namespace deflate_host {

// Must run before each compress_entry: the read position, captured output and write_failed flag
// otherwise carry over from the previous entry. The source is copied, so the caller's vector may
// go away.
void start(const std::vector<uint8_t>& source, const Settings& settings) {
  State& s = state();
  s.source = source;
  s.source_position = 0;
  s.settings = settings;
  s.written.clear();
  s.write_sizes.clear();
  s.write_failed = false;
  s.detail.clear();
  force_extended_local_headers = settings.force_extended_local_headers;
}

// This and write_sizes return references to live storage, which the next start() clears; copy what
// must outlast it.
const std::vector<uint8_t>& written() { return state().written; }
const std::vector<uint32_t>& write_sizes() { return state().write_sizes; }
const std::string& last_error_detail() { return state().detail; }
SpanFile* output_file() { return &state().file; }

uint64_t compress_entry(int32_t level, uint16_t* method, uint16_t* flags,
                        uint16_t* text_attribute) {
  bit_output_init(output_file());
  trees_init(text_attribute, method);
  init_match_state(level, flags, *method);
  return deflate_entry();
}

}  // namespace deflate_host

int32_t force_extended_local_headers = 0;

// Returns the number of bytes handed out, 0 at the end of the source and -1 on failure. A piece
// that would cross fail_read_at fails whole: at position 90 with a limit of 100, a 20-byte piece
// returns -1 and the position stays 90.
int32_t read_entry_source(uint8_t* buffer, uint32_t size) {
  State& s = state();
  uint64_t left = s.source.size() - s.source_position;
  uint64_t n = size;
  if (n > left) n = left;
  if (n > s.settings.read_piece) n = s.settings.read_piece;
  if (s.source_position + n > s.settings.fail_read_at) return -1;
  if (n != 0) memcpy(buffer, s.source.data() + s.source_position, size_t(n));
  s.source_position += n;
  return int32_t(n);
}

// The XOR runs before the limit check, so the caller's buffer is changed even when the write is
// refused. A refused write stores nothing.
bool write_encrypted(uint8_t* buffer, uint64_t size, uint64_t count, SpanFile*) {
  State& s = state();
  uint64_t n = size * count;
  if (s.settings.encrypt_xor != 0)
    for (uint64_t i = 0; i < n; i++) buffer[i] ^= s.settings.encrypt_xor;
  if (s.written.size() + n > s.settings.fail_write_at) {
    s.write_failed = true;
    return false;
  }
  s.written.insert(s.written.end(), buffer, buffer + n);
  s.write_sizes.push_back(uint32_t(n));
  return true;
}

bool span_write_failed(SpanFile*) { return state().write_failed; }
int32_t span_is_not_seekable(SpanFile*) { return state().settings.spanned ? 1 : 0; }

uint64_t span_seek(SpanFile*, int64_t offset, int32_t origin) {
  State& s = state();
  // Nothing moves here; only the result matters. With no output yet and an offset of -30 it is 70,
  // not the all-ones failure value.
  if (!s.settings.seek_works || origin != 1) return ~uint64_t(0);
  // The entry's data follows its local header, so a step back is possible.
  return uint64_t(int64_t(s.written.size()) + 100 + offset);
}

void raise_zip_error(ZipError code, const char* detail) {
  // Stored before the throw, so a test that catches the int can still read the text.
  state().detail = detail ? detail : "";
  throw int(code);
}

void raise_internal_error(const char* detail) {
  raise_zip_error(ZipError::kInternalLogic, detail);
}

const char* zip_archive_name() { return "C:\\test\\archive.zip"; }

int32_t profile_int(const char* section, const char* key, int32_t default_value, const char*) {
  if (strcmp(section, "Tarlok") == 0 && strcmp(key, "NoMatchP6Opt") == 0)
    return state().settings.no_match_p6_opt;
  return default_value;
}

ProcessorFacts host_processor_facts() { return state().settings.processor; }

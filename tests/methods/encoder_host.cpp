// The compressors' services from memory: see encoder_host.h.
#include "encoder_host.h"

#include "crc32.h"
#include "method_host.h"
#include "bzip2.h"
#include "ppmd.h"
#include "zipcrypt.h"

#include <algorithm>
#include <map>

// Supplies from memory the services the compressors call: source reads, a running CRC, an output
// sink, settings and error raising. One State object behind state() holds the planted settings and
// failures as well as the recorded reads and output. encode and bzip2 clear only the recorded
// reads and output, so settings and planted failures last until reset. An error leaves the
// compressor as a thrown int, which encode_error and bzip2_error turn into a return value.
struct EngineFile {
  const std::vector<uint8_t>* data;
  size_t pos;
};

namespace {

struct State {
  std::map<std::string, int32_t> settings;
  std::string ini_file;
  bool fail_read = false;
  int write_budget = -1;  // writes that still succeed; -1: all
  uint32_t read_size = 0x7FFFFFFF;
  std::vector<uint32_t> reads;
  std::vector<uint8_t> output;
  uint32_t running_crc = 0;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

int32_t read_with_progress(EngineFile* file, uint8_t* buffer, uint32_t size) {
  State& s = state();
  if (s.fail_read) return -1;
  // With 10 bytes of data, a read_size of 4 and requests of 8, successive reads deliver 4, 4, 2
  // and then 0, so pos never passes the end.
  size_t n = std::min<size_t>({size_t(size), size_t(s.read_size), file->data->size() - file->pos});
  std::copy_n(file->data->begin() + file->pos, n, buffer);
  file->pos += n;
  s.reads.push_back(uint32_t(n));
  return int32_t(n);
}

uint32_t update_zip_crc(const uint8_t* buffer, uint64_t size) {
  State& s = state();
  // A null buffer restarts the running CRC at 0, whatever the size.
  if (buffer == nullptr) return s.running_crc = 0;
  return s.running_crc = update_crc32(s.running_crc, buffer, uint32_t(size));
}

bool write_encrypted(uint8_t* buffer, uint64_t size, uint64_t count, SpanFile*) {
  State& s = state();
  // The budget stays at 0 once used up, so later writes fail too. After fail_write_after(2), two
  // writes succeed and the third fails.
  if (s.write_budget == 0) return false;
  if (s.write_budget > 0) s.write_budget--;
  s.output.insert(s.output.end(), buffer, buffer + size * count);
  return true;
}

int32_t profile_int(const char*, const char* key, int32_t default_value, const char* ini_file) {
  State& s = state();
  // Recorded before the lookup, so the name is kept even when the key has no setting.
  s.ini_file = ini_file;
  auto it = s.settings.find(key);
  return it == s.settings.end() ? default_value : it->second;
}

void raise_zip_error(ZipError code, const char*) { throw int(code); }

namespace encoder_host {

void reset() { state() = State(); }
void set_setting(const std::string& key, int32_t value) { state().settings[key] = value; }
std::string settings_read_from() { return state().ini_file; }
void fail_read() { state().fail_read = true; }
void fail_write_after(int calls) { state().write_budget = calls; }
void set_read_size(uint32_t bytes) { state().read_size = bytes; }
// Refers to the live list, which the next encode or bzip2 call empties.
const std::vector<uint32_t>& reads() { return state().reads; }

namespace {
// Only a non-null token: write_encrypted ignores its stream argument, and the pointer must not be
// dereferenced.
SpanFile* const kOutput = reinterpret_cast<SpanFile*>(&state);
}

Encoded encode(const std::vector<uint8_t>& data, int32_t level) {
  state().output.clear();
  state().reads.clear();
  EngineFile file{&data, 0};
  PpmdEncoderStream stream(&file, kOutput, level);
  stream.Encode();
  Encoded e;
  e.entry = state().output;
  e.crc = stream.crc();
  e.bytes_read = stream.bytes_read();
  e.bytes_written = stream.bytes_written();
  e.looks_like_text = stream.LooksLikeText();
  return e;
}

int32_t encode_error(const std::vector<uint8_t>& data, int32_t level) {
  try {
    encode(data, level);
  } catch (int code) {
    return code;
  }
  return 0;
}

Encoded bzip2(const std::vector<uint8_t>& data, int32_t level) {
  state().output.clear();
  state().reads.clear();
  EngineFile file{&data, 0};
  Encoded e;
  // Starts at a value other than 1, so looks_like_text is true only if the compressor stores 1
  // here.
  uint16_t text = 0xFFFF;
  e.bytes_written = bzip2_compress_entry(&file, level, kOutput, &text, &e.crc, &e.bytes_read);
  e.entry = state().output;
  e.looks_like_text = text == 1;
  return e;
}

int32_t bzip2_error(const std::vector<uint8_t>& data, int32_t level) {
  try {
    bzip2(data, level);
  } catch (int code) {
    return code;
  }
  return 0;
}

}  // namespace encoder_host

// The zip side's services that the PPMd and bzip2 compressors call (source
// file, running CRC, output, settings, engine errors), supplied from memory
// for their tests. Links with the test host, which supplies the decoders'
// side and the failure services.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace encoder_host {

// Forgets settings and planted failures.
void reset();
// A setting of "tarlok32.ini" (any section) that profile_int returns.
void set_setting(const std::string& key, int32_t value);
// The INI file name of the last profile_int call.
std::string settings_read_from();
// The source read fails; write number n + 1 (and every later) fails.
void fail_read();
void fail_write_after(int calls);
// Reads of the source deliver at most this many bytes at a time.
void set_read_size(uint32_t bytes);
// Source reads so far, with their sizes.
const std::vector<uint32_t>& reads();

struct Encoded {
  std::vector<uint8_t> entry;
  uint32_t crc = 0;
  uint64_t bytes_read = 0;
  uint64_t bytes_written = 0;
  bool looks_like_text = false;
};

// PpmdEncoderStream over data at the level.
Encoded encode(const std::vector<uint8_t>& data, int32_t level);
// The same, expecting an engine error: returns its code.
int32_t encode_error(const std::vector<uint8_t>& data, int32_t level);

// bzip2_compress_entry over data at the level (text attribute in
// looks_like_text, the returned size in bytes_written); bzip2_error returns
// the engine error it raises.
Encoded bzip2(const std::vector<uint8_t>& data, int32_t level);
int32_t bzip2_error(const std::vector<uint8_t>& data, int32_t level);

}  // namespace encoder_host

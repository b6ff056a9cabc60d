// The unzip side's output sink (unzip_output.h).
#include "unzip/unzip_output.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "io/engine_file.h"
#include "unzip/unzip_records.h"

#include "check.h"
#include "crc32.h"
#include "method_host.h"

#include <string.h>

namespace {

const char kSourceName[] = "unzip_output.cpp";

constexpr int32_t kCodeWriteFailed = 50;
constexpr int32_t kAbortRun = 2;
constexpr int32_t kRunModeExtract = 0;
constexpr uint32_t kShrinkConversionBufferSize = 4194304;

bool cr_pending;
bool first_run;

bool output_to_host() {
  return unzip_shared.request != nullptr && unzip_shared.request->output_to_host != 0;
}

void write_run(const uint8_t* buffer, uint32_t count) {
  if (count == 0) return;
  if (output_to_host()) {
    unzip_host.write_output_data(buffer, count);
    return;
  }
  if (file_write(buffer, 1, count, unzip_shared.output_file) != count) report_write_failure();
}

// CR and LF and CR LF to CR LF into target (room for 2 count bytes).
uint32_t convert_line_ends(const uint8_t* in, uint32_t count, uint8_t* target) {
  uint32_t i = 0;
  uint8_t* out = target;
  if (first_run) cr_pending = false;
  first_run = false;
  if (count > 0 && in[0] == '\n' && cr_pending) i = 1;
  cr_pending = false;
  for (; i < count; i++) {
    // Eight bytes at a time up to the first one that is CR or below: in the
    // word test (little-endian) the lowest byte below 14 is the first to set
    // its top bit; bytes after it may set theirs falsely, bytes before never.
    while (i + 8 <= count) {
      uint64_t word;
      memcpy(&word, in + i, 8);
      uint64_t low = (word - 0x0E0E0E0E0E0E0E0Eull) & ~word & 0x8080808080808080ull;
      memcpy(out, &word, 8);
      uint32_t plain = low == 0 ? 8 : uint32_t(__builtin_ctzll(low)) / 8;
      out += plain;
      i += plain;
      if (plain < 8) break;
    }
    if (i == count) break;
    uint8_t c = in[i];
    if (c == '\r') {
      *out++ = '\r';
      *out++ = '\n';
      if (i + 1 < count && in[i + 1] == '\n') i++;
      else if (i + 1 == count) cr_pending = true;
    } else if (c == '\n') {
      *out++ = '\r';
      *out++ = '\n';
    } else {
      *out++ = c;
    }
  }
  return uint32_t(out - target);
}

}  // namespace

void start_entry_output() {
  unzip_shared.output_crc = 0;
  unzip_shared.output_byte_count = 0;
  first_run = true;
}

void prepare_shrink_conversion_buffer() {
  if (unzip_shared.shrink_conversion_buffer == nullptr)
    unzip_shared.shrink_conversion_buffer = new uint8_t[kShrinkConversionBufferSize];
}

int32_t flush_output(const uint8_t* buffer, uint32_t count, int32_t target) {
  unzip_shared.output_byte_count += count;
  if (!input_counting) archive_bytes_read += count;
  if (unzip_host.report_extract_progress(archive_bytes_read) == 0) raise_interruption();
  unzip_shared.output_crc = update_crc32(unzip_shared.output_crc, buffer, count);
  // Testing and the structure report decode without writing.
  if (unzip_shared.run_mode != kRunModeExtract || count == 0) return 0;
  if (unzip_shared.entry_abort != 0) raise_interruption();
  if (!(unzip_shared.entry_info_record.flags & kEntryConvertText)) {
    write_run(buffer, count);
  } else {
    uint8_t* converted = target == 0 ? conversion_buffer : unzip_shared.shrink_conversion_buffer;
    TK_ASSERT(converted != nullptr &&
              uint64_t(count) * 2 <=
                  (target == 0 ? kConversionBufferSize : kShrinkConversionBufferSize));
    write_run(converted, convert_line_ends(buffer, count, converted));
  }
  return unzip_shared.entry_abort != 0 ? kCodeWriteFailed : 0;
}

int32_t report_write_failure() {
  host_print_coded(kCodeWriteFailed, message_text(kMessageWriteFailed),
                   unzip_shared.output_name.GetAnsi());
  host_printf(nullptr, "\n");
  unzip_shared.entry_abort = kAbortRun;
  return kCodeWriteFailed;
}

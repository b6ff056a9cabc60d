// The gzip reader (gzip.h).
//
// The Deflate decoder takes its input a run at a time through the unzip
// side's input (take_input_run) and says how much of the last run its
// stream left unused (inflate_unused_input); the member's trailer begins
// right after the stream's last byte. Two earlier places are tried too, as
// a decoder that counts a table lookup's lookahead as used would leave it
// there: the trailer is the one whose eight bytes hold the CRC-32 and size
// just decoded. When none does, the member is damaged (718); the decoder
// has read through its whole stream, so no other place could hold it.
#include "formats/gzip.h"

#include "formats/compress.h"
#include "formats/uncompress_output.h"
#include "formats/uncompress_run_state.h"

#include "frame/host_callbacks.h"
#include "frame/messages.h"
#include "frame/unzip_run_scope.h"
#include "io/archive_reader.h"
#include "unzip/unzip_output.h"
#include "unzip/unzip_records.h"

#include "byte_order.h"
#include "check.h"
#include "fileinfo.h"
#include "inflate.h"
#include "method_host.h"

#include <string.h>

#include <string>

namespace {

const char kSourceName[] = "gzip.cpp";

constexpr int32_t kClassFiles = 7004;
constexpr int32_t kClassDamaged = 7007;

constexpr uint8_t kMagic1 = 0x1F;
constexpr uint8_t kMagic2 = 0x8B;
// Accepted for a later member, as the header between members is read.
constexpr uint8_t kMagic2Old = 0x9E;
constexpr uint8_t kMethodDeflate = 8;
constexpr uint8_t kFlagMultiPart = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagEncrypted = 0x20;
constexpr uint8_t kFlagsReserved = 0xC0;
// Modification time, extra flags, operating system.
constexpr uint32_t kHeaderSkipped = 6;
constexpr uint32_t kTrailerSize = 8;
constexpr uint32_t kDecoderLookahead = 2;

// The output's bytes left the disk short (flush_output has told the host
// through its own line): the run ends.
[[noreturn]] void fail_write() {
  fail_uncompress(kUncompressFailed, kClassFiles, kMessageWriteFailed,
                  unzip_shared.output_name.GetAnsi());
}

InflateResult decode_member() {
  InflateResult result;
  try {
    result = inflate_entry(false);
  } catch (int) {
    // A cancel, or every flush after a failed write: the latter is the
    // write's failure.
    if (unzip_shared.entry_abort != 0) fail_write();
    throw;
  }
  if (unzip_shared.entry_abort != 0) fail_write();
  return result;
}

// Where the source's next byte is for the decoder: the input is read from
// offset on.
void restart_input(uint64_t offset) {
  UncompressRun& run = *uncompress_run;
  seek_source(offset);
  input_pointer = unzip_shared.input_buffer;
  input_count = 0;
  entry_bytes_left = offset < run.source_size ? int64_t(run.source_size - offset) : 0;
  archive_end_of_data = 0;
  archive_read_failed = 0;
  archive_bytes_read = offset - run.start_offset;
}

uint64_t input_position() { return uncompress_run->start_offset + archive_bytes_read; }

// The member's trailer, compared with the decoded data: false when it is
// cut off (the data then counts as damaged); a mismatch ends the run (718).
bool check_trailer(uint64_t* after) {
  uint64_t taken = input_position() - inflate_unused_input();
  uint64_t first = taken >= kDecoderLookahead ? taken - kDecoderLookahead : 0;
  uint8_t bytes[kDecoderLookahead + kTrailerSize];
  int32_t got = seek_source(first) ? read_source(bytes, sizeof bytes) : -1;
  if (got < 0) fail_source_read();
  uint32_t crc = unzip_shared.output_crc;
  uint32_t size = uint32_t(unzip_shared.output_byte_count);
  uint32_t stored_crc = 0;
  bool complete = false;
  for (uint64_t back = 0; back <= taken - first; back++) {
    uint32_t index = uint32_t(taken - back - first);
    if (index + kTrailerSize > uint32_t(got)) continue;
    if (!complete) stored_crc = read_u32_le(bytes + index);
    complete = true;
    if (read_u32_le(bytes + index) == crc && read_u32_le(bytes + index + 4) == size) {
      *after = taken - back + kTrailerSize;
      return true;
    }
  }
  if (!complete) return false;
  fail_uncompress(kUncompressFailed, kClassFiles, kMessageBadCrc,
                  unzip_shared.output_name.GetAnsi(), static_cast<unsigned long>(crc),
                  static_cast<unsigned long>(stored_crc));
}

// A byte of a member header; -1 at the source's end.
int32_t header_byte() { return take_input_byte(); }

bool skip_header_bytes(uint32_t count) {
  for (uint32_t i = 0; i < count; i++)
    if (header_byte() < 0) return false;
  return true;
}

bool skip_header_text() {
  for (;;) {
    int32_t c = header_byte();
    if (c <= 0) return c == 0;
  }
}

// After a member: its trailer, then the next member's header. True when
// another member follows, its data next in the input.
bool next_gzip_member() {
  uint64_t after = 0;
  if (!check_trailer(&after)) {
    report_uncompress_error(kClassDamaged, kMessageBadCompressedData);
    return false;
  }
  restart_input(after);
  if (after >= uncompress_run->source_size) return false;
  int32_t magic1 = header_byte();
  int32_t magic2 = header_byte();
  if (magic1 != kMagic1 || (magic2 != kMagic2 && magic2 != kMagic2Old)) {
    report_uncompress_error(kClassDamaged, kMessageGzipTrailingData);
    return false;
  }
  int32_t method = header_byte();
  int32_t flags = header_byte();
  uint32_t refused = method < 0 || flags < 0    ? kMessageBadCompressedData
                     : method != kMethodDeflate ? kMessageGzipMethod
                     : flags & kFlagEncrypted   ? kMessageGzipEncrypted
                     : flags & kFlagMultiPart   ? kMessageGzipMultiPart
                     : flags & kFlagsReserved   ? kMessageGzipReservedFlags
                                                : 0;
  if (refused != 0) {
    report_uncompress_error(kClassDamaged, refused);
    return false;
  }
  bool complete = skip_header_bytes(kHeaderSkipped);
  if (complete && (flags & kFlagExtra)) {
    int32_t low = header_byte();
    int32_t high = header_byte();
    complete = high >= 0 && skip_header_bytes(uint32_t(low | high << 8));
  }
  if (complete && (flags & kFlagName)) complete = skip_header_text();
  if (complete && (flags & kFlagComment)) complete = skip_header_text();
  if (!complete) report_uncompress_error(kClassDamaged, kMessageBadCompressedData);
  return complete;
}

void inflate_gzip(const FidString& name) {
  UncompressRun& run = *uncompress_run;
  unzip_shared.entry_info_record = {};
  unzip_shared.entry_info = &unzip_shared.entry_info_record;
  unzip_shared.entry_abort = 0;
  start_entry_output();
  if (!run.test_run) create_uncompress_output();
  show_member_status();
  if (unzip_shared.input_buffer == nullptr)
    unzip_shared.input_buffer = new uint8_t[kInputBufferAllocation]();
  restart_input(run.start_offset);
  std::string shown = name.GetAnsi();
  decoder_entry = {};
  decoder_entry.output_limit = kNoOutputLimit;
  decoder_entry.name = shown.c_str();
  for (;;) {
    decoder_entry.compressed_size = uint64_t(entry_bytes_left);
    if (decode_member() != kInflateOk) {
      report_uncompress_error(kClassDamaged, kMessageBadCompressedData);
      break;
    }
    if (!next_gzip_member()) break;
    start_entry_output();
  }
  inflate_release();
  close_uncompress_output(nullptr, false);
}

FidString output_name() {
  wchar_t** names = uncompress_run->request->include_patterns;
  return names != nullptr && names[0] != nullptr ? FidString(names[0]) : FidString();
}

}  // namespace

void unpack_gzip_or_compress() {
  UncompressRun& run = *uncompress_run;
  FileInfoRecord info;
  if (!FillFileInfo(run.source_path, &info, 0)) return;
  uint64_t compressed = run.source_size > run.start_offset ? run.source_size - run.start_offset : 0;
  unzip_shared.local_header = {};
  unzip_shared.local_header.method = kMethodDeflate;
  unzip_shared.local_header.dos_time = uint16_t(run.request->dos_date_time);
  unzip_shared.local_header.dos_date = uint16_t(run.request->dos_date_time >> 16);
  unzip_shared.local_header.compressed_size = compressed;
  unzip_shared.local_header.uncompressed_size = UINT64_MAX;
  input_counting = 1;
  FidString name = output_name();
  if (!name.HasText() || !prepare_uncompress_output(name, nullptr, UINT64_MAX)) return;
  uint8_t start[3];
  int32_t got = seek_source(0) ? read_source(start, sizeof start) : -1;
  if (got < 0) return;
  if (got >= 2 && start[0] == kMagic1 && start[1] == kMagic2) {
    inflate_gzip(name);
    return;
  }
  if (got < 3) fail_unix_compress(kMessageCompressBadInput);
  show_member_status();
  if (!run.test_run) create_uncompress_output();
  decode_unix_compress(start[2]);
}

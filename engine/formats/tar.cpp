// The TAR reader (tar.h).
#include "formats/tar.h"

#include "formats/uncompress_output.h"
#include "formats/uncompress_run_state.h"

#include "frame/host_callbacks.h"
#include "frame/messages.h"
#include "frame/texts.h"
#include "unzip/output_paths.h"
#include "unzip/unzip_records.h"
#include "zip/entry_names.h"

#include "check.h"
#include "fileid.h"

#include <string.h>

#include <algorithm>
#include <memory>

namespace {

const char kSourceName[] = "tar.cpp";

// The header's fields that the reader uses.
constexpr size_t kNameOffset = 0;
constexpr size_t kNameSize = 100;
constexpr size_t kModeOffset = 100;
constexpr size_t kModeSize = 8;
constexpr size_t kSizeOffset = 124;
constexpr size_t kSizeSize = 12;
constexpr size_t kMtimeOffset = 136;
constexpr size_t kMtimeSize = 12;
constexpr size_t kTypeOffset = 156;
constexpr size_t kMagicOffset = 257;
constexpr size_t kPrefixOffset = 345;
constexpr size_t kPrefixSize = 155;
// POSIX's magic with its NUL; GNU tar's own format writes "ustar  " and
// keeps other fields where the prefix would stand.
constexpr char kPosixMagic[] = "ustar";

// Records that describe the header after them.
constexpr uint8_t kTypeLongName = 'L';
constexpr uint8_t kTypeLongLink = 'K';
constexpr uint8_t kTypePax = 'x';
constexpr uint8_t kTypePaxGlobal = 'g';
// The long-name and pax records the reader takes; larger ones are taken as
// damage (a crafted size must not make it allocate what it likes).
constexpr uint64_t kMaxLongName = 65536;
constexpr uint64_t kMaxPaxRecords = 1048576;

constexpr uint64_t kInvalid = UINT64_MAX;

bool is_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The source from the walk's start on: headers through a buffer of its
// own, member data in pieces as large as the caller takes.
class TarInput {
 public:
  explicit TarInput(uint64_t position) : position_(position) {}

  // The bytes copied, short only at the source's end; a read error ends
  // the run (725).
  uint32_t take(uint8_t* out, uint32_t count) {
    uint32_t copied = 0;
    while (copied < count) {
      if (next_ == filled_) {
        uint32_t wanted = count - copied;
        if (wanted >= kUncompressReadSize) {
          int32_t got = read_source(out + copied, wanted);
          if (got < 0) fail_source_read();
          copied += uint32_t(got);
          position_ += uint32_t(got);
          if (uint32_t(got) < wanted) break;
          continue;
        }
        int32_t got = read_source(buffer_.get(), kUncompressReadSize);
        if (got < 0) fail_source_read();
        next_ = 0;
        filled_ = uint32_t(got);
        if (got == 0) break;
      }
      uint32_t n = std::min(count - copied, filled_ - next_);
      memcpy(out + copied, buffer_.get() + next_, n);
      next_ += n;
      copied += n;
      position_ += n;
    }
    return copied;
  }

  // False when count passes the source's end.
  bool skip(uint64_t count) {
    if (count <= filled_ - next_) {
      next_ += uint32_t(count);
      position_ += count;
      return true;
    }
    uint64_t size = uncompress_run->source_size;
    if (position_ > size || count > size - position_ || !seek_source(position_ + count))
      return false;
    position_ += count;
    next_ = filled_ = 0;
    return true;
  }

 private:
  std::unique_ptr<uint8_t[]> buffer_{new uint8_t[kUncompressReadSize]};
  uint32_t next_ = 0;
  uint32_t filled_ = 0;
  uint64_t position_;  // the source's offset of the next byte taken
};

FidString ansi_field(const uint8_t* field, size_t width) {
  const char* text = reinterpret_cast<const char*>(field);
  return FidString(text, int(strnlen(text, width)), CodePage::kAnsi);
}

// What the records before a member say about it.
struct MemberRecords {
  bool has_long_name = false;
  FidString long_name;  // 'L' or the pax path
  uint64_t pax_size = kInvalid;
  bool has_pax_size = false;
};

// A record of size bytes after its header, whole blocks, and a NUL after
// it; null when the source ends first. A size over the limit (an invalid
// field among them) ends the run (725).
std::unique_ptr<uint8_t[]> read_record(TarInput& input, uint64_t size, uint64_t limit) {
  if (size > limit) fail_source_read();
  uint64_t blocks = (size + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize;
  std::unique_ptr<uint8_t[]> record(new uint8_t[blocks + 1]);
  if (input.take(record.get(), uint32_t(blocks)) != blocks) return nullptr;
  record[size] = 0;
  return record;
}

// 'L': the name and its NUL, exactly; an empty record or a NUL inside the
// name ends the run (725).
bool read_tar_long_name(TarInput& input, uint64_t size, MemberRecords* records) {
  if (size == 0) fail_source_read();
  std::unique_ptr<uint8_t[]> record = read_record(input, size, kMaxLongName);
  if (record == nullptr) return false;
  record[size - 1] = 0;
  if (strlen(reinterpret_cast<char*>(record.get())) != size - 1) fail_source_read();
  records->long_name = ansi_field(record.get(), size);
  records->has_long_name = true;
  return true;
}

uint64_t parse_decimal(const char* text, size_t length) {
  if (length == 0) return kInvalid;
  uint64_t value = 0;
  for (size_t i = 0; i < length; i++) {
    if (text[i] < '0' || text[i] > '9' || value > (UINT64_MAX - 9) / 10) return kInvalid;
    value = value * 10 + uint64_t(text[i] - '0');
  }
  return value;
}

// pax records "LENGTH KEY=VALUE\n"; a malformed one ends the list. The
// path is UTF-8, as pax prescribes.
bool read_pax_records(TarInput& input, uint64_t size, MemberRecords* records) {
  std::unique_ptr<uint8_t[]> record = read_record(input, size, kMaxPaxRecords);
  if (record == nullptr) return false;
  const char* text = reinterpret_cast<const char*>(record.get());
  size_t at = 0;
  while (at < size) {
    const char* blank = static_cast<const char*>(memchr(text + at, ' ', size_t(size - at)));
    if (blank == nullptr) break;
    uint64_t length = parse_decimal(text + at, size_t(blank - text) - at);
    if (length == kInvalid || length > size - at || length < size_t(blank - text) - at + 3 ||
        text[at + length - 1] != '\n')
      break;
    const char* key = blank + 1;
    const char* end = text + at + length - 1;
    const char* equals = static_cast<const char*>(memchr(key, '=', size_t(end - key)));
    if (equals == nullptr) break;
    const char* value = equals + 1;
    size_t key_length = size_t(equals - key);
    if (key_length == 4 && memcmp(key, "path", 4) == 0) {
      records->long_name = utf8_text(value, int(end - value));
      records->has_long_name = true;
    } else if (key_length == 4 && memcmp(key, "size", 4) == 0) {
      records->pax_size = parse_decimal(value, size_t(end - value));
      records->has_pax_size = true;
    }
    at += size_t(length);
  }
  return true;
}

struct TarMember {
  uint8_t type = 0;
  uint64_t size = 0;
  DateTimeValue time;
  FidString name;
};

// The member's header, after the records that describe it; false when the
// source ends before it.
bool parse_tar_header(TarInput& input, uint8_t* header, TarMember* member) {
  MemberRecords records;
  for (;;) {
    uint8_t type = header[kTypeOffset];
    if (type != kTypeLongName && type != kTypeLongLink && type != kTypePax &&
        type != kTypePaxGlobal)
      break;
    uint64_t size = parse_octal_u64(header + kSizeOffset, kSizeSize);
    bool read = true;
    if (type == kTypeLongName) {
      read = read_tar_long_name(input, size, &records);
    } else if (type == kTypePax) {
      read = read_pax_records(input, size, &records);
    } else {
      // A long link name names the target of a link, which is never
      // written; global pax records say nothing the reader uses.
      MemberRecords ignored;
      read = type == kTypeLongLink ? read_tar_long_name(input, size, &ignored)
                                   : read_pax_records(input, size, &ignored);
    }
    if (!read || input.take(header, kTarBlockSize) != kTarBlockSize) return false;
  }
  member->type = header[kTypeOffset];
  member->size =
      records.has_pax_size ? records.pax_size : parse_octal_u64(header + kSizeOffset, kSizeSize);
  parse_octal_u32(header + kModeOffset, kModeSize);
  time_t seconds = time_t(parse_octal_u32(header + kMtimeOffset, kMtimeSize));
  member->time = DateTimeValue(&seconds);
  if (records.has_long_name) {
    member->name = records.long_name;
  } else {
    member->name = ansi_field(header + kNameOffset, kNameSize);
    if (memcmp(header + kMagicOffset, kPosixMagic, sizeof kPosixMagic) == 0 &&
        header[kPrefixOffset] != 0)
      member->name = ansi_field(header + kPrefixOffset, kPrefixSize) + L"/" + member->name;
  }
  return true;
}

bool is_regular_file(uint8_t type) { return type == '0' || type == 0; }

// One output's bytes, through the run's output buffer.
class MemberWriter {
 public:
  explicit MemberWriter(bool convert) : convert_(convert) {}

  uint8_t* room() { return buffer() + filled_; }
  uint32_t room_size() const { return kUncompressWriteSize - filled_; }
  void added(uint32_t count) {
    filled_ += count;
    if (filled_ >= kUncompressWriteSize) flush();
  }

  void add_plain(const uint8_t* in, uint32_t count) {
    if (count > room_size()) flush();
    memcpy(room(), in, count);
    added(count);
  }

  // CR LF for LF and for a CR followed by anything else, across pieces.
  void add_converted(const uint8_t* in, uint32_t count) {
    if (filled_ + 2 * count > kUncompressWriteSize) flush();
    uint8_t* out = room();
    for (uint32_t i = 0; i < count; i++) {
      uint8_t c = in[i];
      if (cr_pending_ && c != '\n') *out++ = '\n';
      if (c == '\n' && !cr_pending_) *out++ = '\r';
      *out++ = c;
      cr_pending_ = c == '\r';
    }
    filled_ = uint32_t(out - buffer());
  }

  void flush() {
    update_uncompress_crc(buffer(), filled_);
    write_uncompress_output(buffer(), filled_, true);
    filled_ = 0;
  }

 private:
  static uint8_t* buffer() { return uncompress_run->output_buffer.get(); }

  bool convert_;
  bool cr_pending_ = false;
  uint32_t filled_ = 0;
};

void unpack_member_data(TarInput& input, const TarMember& member, bool convert) {
  uncompress_run->crc = 0;
  if (!uncompress_run->test_run) create_uncompress_output();
  show_member_status();
  MemberWriter writer(convert);
  uint64_t left = member.size;
  bool first = true;
  uint8_t piece[kUncompressReadSize];
  while (left > 0) {
    if (!convert) {
      uint32_t n = uint32_t(std::min<uint64_t>(left, writer.room_size()));
      if (input.take(writer.room(), n) != n) fail_source_read();
      left -= n;
      writer.added(n);
      continue;
    }
    uint32_t n = uint32_t(std::min<uint64_t>(left, kUncompressReadSize));
    if (input.take(piece, n) != n) fail_source_read();
    left -= n;
    if (first) convert = looks_like_text(piece, n);
    first = false;
    if (convert) {
      writer.add_converted(piece, n);
    } else {
      writer.add_plain(piece, n);
    }
  }
  writer.flush();
  close_uncompress_output(&member.time, false);
}

uint32_t count_request_names() {
  const UnzipRequest* request = uncompress_run->request;
  if (request->all_entries || request->include_patterns == nullptr) return 0;
  uint32_t count = 0;
  while (request->include_patterns[count] != nullptr) count++;
  return count;
}

}  // namespace

uint64_t parse_octal_u64(const uint8_t* field, size_t width) {
  if (width > 0 && (field[0] & 0x80)) {
    if (field[0] != 0x80) return kInvalid;
    uint64_t value = 0;
    for (size_t i = 1; i < width; i++) {
      if (value >> 56) return kInvalid;
      value = value << 8 | field[i];
    }
    return value;
  }
  size_t i = 0;
  while (i < width && is_space(field[i])) i++;
  if (i == width) return kInvalid;
  uint64_t value = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; i++) {
    if (value >> 61) return kInvalid;
    value = value * 8 + uint64_t(field[i] - '0');
  }
  if (i == width || field[i] == 0 || is_space(field[i])) return value;
  return kInvalid;
}

uint32_t parse_octal_u32(const uint8_t* field, size_t width) {
  uint64_t value = parse_octal_u64(field, width);
  return value == kInvalid ? UINT32_MAX : uint32_t(value);
}

FidString clean_tar_member_name(FidString name) {
  name.SlashesToBackslashes();
  FileId path(name);
  if (path.IsValid()) {
    FidString folder = path.GetDirectory();
    if (folder.HasText()) folder.EnsureTrailingSeparator();
    name = folder + path.GetFileName();
  } else if (name.ContainsPart(FidString(L"\\\\."), PartPosition::kStart)) {
    name = name.MidFrom(2);
    int end = 0;
    while (end < name.GetLength() && name[end] == L'.') end++;
    if (end > 0 && (end == name.GetLength() || IsPathSeparator(name[end])))
      name = name.MidFrom(end);
  } else {
    name.ReplaceChar(L':', L'_');
  }
  while (name.HasText() && IsPathSeparator(name.GetFirstChar())) name.DropFirstChar();
  return name;
}

bool looks_like_text(const uint8_t* block, uint32_t count) {
  if (count > 6 && (memcmp(block, "%PDF-", 5) == 0 || memcmp(block, "{\\rtf1", 6) == 0))
    return false;
  for (uint32_t i = 0; i < count && i < 80; i++) {
    uint8_t c = block[i];
    if (!IsCharAlphaNumericA(char(c)) && !(c >= 0x20 && c <= 0x7F) && c != '\n' && c != '\r' &&
        c != '\t' && c != '\f')
      return false;
  }
  return true;
}

void unpack_tar() {
  UncompressRun& run = *uncompress_run;
  const uint32_t limit = count_request_names();
  unzip_shared.local_header = {};
  TarInput input(run.start_offset);
  uint32_t written = 0;
  uint8_t header[kTarBlockSize];
  for (;;) {
    TarMember member;
    if (input.take(header, kTarBlockSize) != kTarBlockSize) return;
    if (!parse_tar_header(input, header, &member) || !member.name.HasText()) return;
    if (member.type == '1' || member.type == '2') member.size = 0;
    member.name = clean_tar_member_name(member.name);
    bool unpacked = false;
    if (is_regular_file(member.type) && member.name.HasText() &&
        !IsPathSeparator(member.name.GetLastChar()) &&
        (run.test_run || !has_dots_only_component(member.name)) &&
        prepare_uncompress_output(member.name, &member.time, member.size)) {
      unpack_member_data(input, member, run.request->dos_date_time != 0);
      unpacked = true;
      written++;
      if (limit != 0 && written >= limit) return;
      if (limit != 0) uncompress_host.show_uncompress_status(message_text(kMessageSearching));
    }
    if (!unpacked && !input.skip(member.size)) return;
    uint64_t rest = member.size % kTarBlockSize;
    if (rest != 0 && !input.skip(kTarBlockSize - rest)) return;
    if (zip_host.poll_cancel() != 0) throw int(kUncompressCancelled);
  }
}

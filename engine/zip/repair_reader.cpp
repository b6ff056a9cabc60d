// The repair of a damaged archive (repair_reader.h).
//
// The scan reads the archive through the directory reader's RecordInput:
// a local header is looked for at every byte, and a buffered input keeps
// that to few system calls. Positions and sizes taken from the file are
// never trusted: sums that would pass the file's end end the scan instead
// of wrapping, and an entry keeps no more compressed bytes than the file
// holds behind its header, so that the copy of every entry kept can be
// read.
#include "zip/repair_reader.h"

#include "frame/messages.h"
#include "frame/texts.h"
#include "frame/zip_run_state.h"
#include "frame/zip_errors.h"
#include "io/engine_file.h"
#include "zip/directory_headers.h"
#include "zip/directory_record_input.h"
#include "zip/directory_zip64_fields.h"
#include "zip/entry_copy.h"
#include "zip/entry_names.h"
#include "zip/header_writers.h"
#include "zip/written_entry_check.h"
#include "zip/zip_entry_list.h"

#include "byte_order.h"
#include "failure.h"
#include "zip_format.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace directory_reading;

constexpr uint32_t kLevelDirectoryFound = 8;
constexpr uint32_t kLevelLeadingBytes = 12;
constexpr uint32_t kLevelNothingFound = 16;

// The end records are looked for in this much of the archive's tail.
constexpr uint64_t kTailSize = 70000;
// A one-part marker may stand in front of the first entry unreported.
constexpr uint64_t kMarkerSize = 4;
constexpr uint16_t kLongestName = 260;
constexpr uint32_t kLongestComment = 0xFFFF;
constexpr uint8_t kRebuiltVersion = 20;

uint32_t note_level;

void raise_note_level(uint32_t at_least) {
  if (note_level < at_least) note_level = at_least;
}

uint32_t score(uint64_t value, uint64_t full, uint64_t partial) {
  return value <= full ? 100 : value <= partial ? 75 : 0;
}

// a + b, or the largest value when the sum would wrap.
uint64_t add_saturated(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint32_t descriptor_length(bool wide) {
  return wide ? kZip64DataDescriptorSize : kDataDescriptorSize;
}

uint64_t data_start_of(const ZipEntry* entry) {
  return entry->local_header_offset + kLocalHeaderSize + entry->old_local_name_length +
         entry->old_local_extra_length;
}

void clear_descriptor_flag(ZipEntry* entry) {
  entry->flags &= uint16_t(~kFlagDataDescriptor);
  entry->local_flags &= uint16_t(~kFlagDataDescriptor);
}

// What the scan keeps of the last entry it took, for the gap in front of
// the next one.
struct PreviousEntry {
  ZipEntry* entry = nullptr;
  uint64_t data_start = 0;
  bool descriptor_found = false;
  bool wide = false;
  bool passed = false;
};

// The descriptor of an entry with bit 3. Bit 3 is cleared, since the
// rebuilt header carries the sizes; a traditionally encrypted entry keeps
// it, since its encryption header's check byte was then made from the time
// and readers take it from there only while the bit is set. With sizes in
// the header the descriptor is taken to follow the data. Otherwise the
// first descriptor signature whose compressed size equals its distance from
// the data start gives CRC-32 and sizes, in the expected form (*wide) or
// else the other one, which *wide then tells. kOk when a descriptor counts
// as found, else the scan's code.
ZipError find_repair_data_descriptor(RecordInput& in, ZipEntry* entry, uint64_t data_start,
                                     bool* wide) {
  if (!traditionally_encrypted(entry->flags, entry->method)) clear_descriptor_flag(entry);
  if (entry->compressed_size != 0) return ZipError::kOk;
  entry->compressed_size = in.size() > data_start ? in.size() - data_start : 0;
  if (!in.seek(data_start)) return ZipError::kUnexpectedEnd;
  for (;;) {
    uint64_t at;
    uint32_t signature;
    ZipError code = scan_for_signature(kScanDataDescriptor, in, &at, &signature);
    if (code != ZipError::kOk) return code;
    uint8_t fields[kZip64DataDescriptorSize - kZipSignatureSize];
    const uint32_t available = uint32_t(std::min<uint64_t>(sizeof fields, in.left()));
    if (!in.read(fields, available)) return in.short_read();
    for (bool form : {*wide, !*wide}) {
      if (available < descriptor_length(form) - kZipSignatureSize) continue;
      const uint64_t compressed = form ? read_u64_le(fields + 4) : read_u32_le(fields + 4);
      if (at - data_start != compressed) continue;
      entry->crc32 = read_u32_le(fields);
      entry->compressed_size = compressed;
      entry->uncompressed_size = form ? read_u64_le(fields + 12) : read_u32_le(fields + 8);
      *wide = form;
      return ZipError::kOk;
    }
    if (!in.seek(at + kZipSignatureSize)) return ZipError::kUnexpectedEnd;
  }
}

// The gap between the previous entry's data and this header against the
// previous entry's compressed size.
void check_gap(const PreviousEntry& previous, uint64_t offset) {
  ZipEntry* before = previous.entry;
  uint64_t end = previous.data_start;
  if (previous.descriptor_found) end += descriptor_length(previous.wide);
  const int64_t gap = int64_t(offset - end);
  const uint64_t stored = before->compressed_size;
  if (previous.passed) {
    if (gap < 0 || uint64_t(gap) != stored)
      warn_formatted(kMessageStrayBytes, "", int64_t(uint64_t(gap) - stored));
  } else if (gap >= 0 && uint64_t(gap) > stored) {
    warn_formatted(kMessageSizeToGap, "", stored, gap);
    before->compressed_size = uint64_t(gap);
  } else if (gap < 0 || uint64_t(gap) < stored) {
    warn_formatted(kMessageSizeNotAsStored, "", stored);
  }
}

// The name behind the header; false when the entry keeps an invented name
// because the file ended inside it.
bool read_entry_name(RecordInput& in, ZipEntry* entry, uint64_t number, bool* scan_ends) {
  const uint16_t length = entry->old_local_name_length;
  if (length == 0) {
    make_usable_entry_name(kMessageEmptyName, entry, number);
    return true;
  }
  if (length > kLongestName) {
    make_usable_entry_name(kMessageNameUnusable, entry, number);
    *scan_ends = !in.seek(in.position() + length);
    return true;
  }
  std::vector<uint8_t> bytes(length);
  if (!in.read(bytes.data(), length)) {
    make_usable_entry_name(kMessageIncompleteName, entry, number);
    return false;
  }
  entry->name_bytes = entry_bytes(bytes.data(), length);
  make_usable_entry_name(0, entry, number);
  return true;
}

// The local extra fields without their Zip64 field (the writers put one
// back where the new archive needs it), in both lists; false when the file
// ended inside them. *wide: the entry counts as Zip64, so its descriptor
// is expected in the 24-byte form.
bool read_entry_extras(RecordInput& in, ZipEntry* entry, bool* wide) {
  if (entry->local_extra_length != 0) {
    std::vector<uint8_t> bytes(entry->local_extra_length);
    if (!in.read(bytes.data(), bytes.size())) {
      warn(kMessageBadExtraField, "");
      entry->local_extra_length = 0;
      return false;
    }
    entry->local_extras.Parse(bytes.data(), int32_t(bytes.size()));
    apply_local_zip64_extra(entry, entry->local_extras);
  }
  *wide = entry->uses_zip64 != 0 || version_byte(entry->version_needed) == kVersionZip64;
  entry->local_extras.RemoveById(kExtraZip64);
  entry->version_needed = version_field(kRebuiltVersion, host_byte(entry->version_needed));
  entry->version_made_by = version_field(kRebuiltVersion, host_byte(entry->version_made_by));
  entry->local_extra_length = uint16_t(entry->local_extras.TotalSize());
  entry->uses_zip64 = 0;
  entry->central_extras = entry->local_extras;
  entry->central_extra_length = entry->local_extra_length;
  return true;
}

// One entry per plausible local header; *counter ends where the scan
// stopped.
void rebuild_entries_from_local_headers(RecordInput& in, uint64_t* counter) {
  PreviousEntry previous;
  for (;;) {
    uint64_t at;
    uint32_t signature;
    if (!in.seek(*counter) ||
        scan_for_signature(kScanLocalHeader, in, &at, &signature) != ZipError::kOk)
      return;
    *counter = at;
    uint8_t header[kLocalHeaderSize - kZipSignatureSize];
    if (!in.read(header, sizeof header)) return;
    const uint64_t next_byte = at + kZipSignatureSize;

    ZipEntry* entry = new ZipEntry;
    parse_local_header(header, entry);
    entry->local_header_offset = at;
    entry->version_made_by = entry->version_needed;
    if (!local_header_is_plausible(entry)) {
      release_entry(entry);
      *counter = next_byte;
      continue;
    }
    append_entry(entry);
    if (previous.entry != nullptr) check_gap(previous, at);
    entry->old_local_name_length = entry->name_length;
    entry->old_local_extra_length = entry->local_extra_length;
    const uint64_t data_start = data_start_of(entry);
    previous = PreviousEntry{entry, data_start};

    bool scan_ends = false;
    if (!read_entry_name(in, entry, zip_side.entries.count, &scan_ends)) {
      clear_descriptor_flag(entry);
      *counter = next_byte;
      continue;
    }
    if (scan_ends) return;
    print_status_line(message_text(kMessageSearchingEntry), entry_display_name(entry).c_str());
    bool wide = false;
    if (!read_entry_extras(in, entry, &wide)) {
      clear_descriptor_flag(entry);
      *counter = next_byte;
      continue;
    }

    bool found = false;
    if (entry->flags & kFlagDataDescriptor)
      found = find_repair_data_descriptor(in, entry, data_start, &wide) == ZipError::kOk;
    set_entry_versions(entry, true);
    previous.descriptor_found = found;
    previous.wide = wide;

    uint64_t unread = 0;
    if (test_written_entry(*entry, data_start, &unread) != 0) {
      *counter = next_byte;
      continue;
    }
    previous.passed = true;
    if (unread != 0) {
      const uint64_t needed = entry->compressed_size - unread;
      warn_formatted(kMessageSizeShortened, "", entry->compressed_size, int64_t(needed));
      entry->compressed_size = needed;
    }
    *counter = add_saturated(data_start, entry->compressed_size);
    if (found) *counter = add_saturated(*counter, descriptor_length(wide));
  }
}

struct EndRecordFacts {
  uint64_t entries;
  uint64_t candidate;  // where the directory should start by its size
  bool candidate_valid;
  uint64_t recorded_offset;
};

// Takes the comment and judges the directory from the end records within
// the archive's tail.
void read_end_records_for_repair(RecordInput& in, uint64_t rebuilt) {
  const uint64_t tail_length = std::min(kTailSize, in.size());
  const uint64_t tail_start = in.size() - tail_length;
  std::vector<uint8_t> tail(tail_length);
  if (!in.seek(tail_start) || !in.read(tail.data(), tail_length)) return;
  uint64_t p = tail_length;
  for (uint64_t i = tail_length >= kZipSignatureSize ? tail_length - kZipSignatureSize + 1 : 0;
       i-- > 0;) {
    if (read_u32_le(&tail[i]) == kEndRecordSignature) {
      p = i;
      break;
    }
  }
  if (p == tail_length || tail_length - p < kEndRecordSize) {
    warn(kMessageEndRecordMissing, "");
    raise_note_level(kLevelNothingFound);
    return;
  }
  const uint8_t* end = &tail[p];
  const uint64_t record_at = tail_start + p;
  const uint32_t comment_length = uint32_t(
      std::min<uint64_t>(read_u16_le(end + kEndCommentLength), tail_length - p - kEndRecordSize));
  if (comment_length != 0) {
    zip_side.old_archive.comment = entry_bytes(end + kEndRecordSize, comment_length);
    zip_side.old_archive.comment_length = comment_length;
  }
  EndRecordFacts facts;
  facts.entries = read_u16_le(end + kEndTotalEntries);
  const uint64_t directory_size = read_u32_le(end + kEndDirectorySize);
  facts.recorded_offset = read_u32_le(end + kEndDirectoryOffset);
  facts.candidate_valid = directory_size <= record_at;
  facts.candidate = record_at - directory_size;

  if (p >= kZip64LocatorSize &&
      read_u32_le(&tail[p - kZip64LocatorSize]) == kZip64LocatorSignature) {
    const uint64_t at = read_u64_le(&tail[p - kZip64LocatorSize + kZip64LocatorEndOffset]);
    const bool inside = at >= tail_start && at - tail_start <= tail_length - kZip64EndRecordSize;
    if (!inside || read_u32_le(&tail[at - tail_start]) != kZip64EndRecordSignature) {
      warn(kMessageNoZip64EndRecord, "");
      raise_note_level(kLevelNothingFound);
      return;
    }
    const uint8_t* z = &tail[at - tail_start];
    facts.entries = read_u64_le(z + kZip64EndTotalEntries);
    facts.recorded_offset = read_u64_le(z + kZip64EndDirectoryOffset);
    const uint64_t length =
        std::max<uint64_t>(add_saturated(read_u64_le(z + kZip64EndRestSize), 12),
                           kZip64EndRecordSize);
    const uint64_t back = add_saturated(length, kZip64LocatorSize);
    facts.candidate_valid = facts.candidate_valid && back <= facts.candidate;
    facts.candidate -= facts.candidate_valid ? back : 0;
  }
  if (facts.entries != rebuilt)
    warn_formatted(kMessageEntryCount, "", int64_t(facts.entries), int64_t(rebuilt));

  auto central_header_at = [&in](uint64_t position) {
    uint32_t signature = 0;
    return in.seek(position) && read_signature(in, &signature) == ZipError::kOk &&
           signature == kCentralHeaderSignature;
  };
  if ((facts.candidate_valid && central_header_at(facts.candidate)) ||
      central_header_at(facts.recorded_offset)) {
    warn(kMessageCentralInfoLost, "");
    raise_note_level(kLevelDirectoryFound);
  } else {
    warn(kMessageNoCentralDirectory, "");
    raise_note_level(kLevelNothingFound);
  }
}

// The note in front of the archive comment, and the old comment behind
// three line feeds, within the comment's 16-bit length.
void prepend_repair_note() {
  std::string comment = message_text(kMessageRepairNote);
  if (zip_side.old_archive.comment_length != 0) {
    comment += "\n\n\n";
    comment.append(reinterpret_cast<const char*>(zip_side.old_archive.comment),
                   zip_side.old_archive.comment_length);
  }
  if (comment.size() > kLongestComment) comment.resize(kLongestComment);
  delete[] zip_side.old_archive.comment;
  zip_side.old_archive.comment = entry_bytes(comment.data(), comment.size());
  zip_side.old_archive.comment_length = uint32_t(comment.size());
}

// An entry keeps no more compressed bytes than stand behind its header.
void limit_to_file(uint64_t size) {
  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next) {
    const uint64_t data = data_start_of(entry);
    const uint64_t room = data < size ? size - data : 0;
    if (entry->compressed_size > room) entry->compressed_size = room;
  }
}

struct FileCloser {
  EngineFile* file;
  ~FileCloser() { file_close(file); }
};

}  // namespace

bool local_header_is_plausible(const ZipEntry* entry) {
  const uint16_t method = entry->method;
  const uint32_t method_score = method <= kMethodBzip2 || method == kMethodPpmd ||
                                        method == kMethodAes
                                    ? 100
                                    : score(method, 0, kMethodBzip2 + 2);
  const uint64_t expanded = entry->uncompressed_size;
  const uint32_t total = score(host_byte(entry->version_needed), 20, 25) +
                         score(version_byte(entry->version_needed), 50, 60) + method_score +
                         score(entry->compressed_size, expanded + 100, expanded + 1000) +
                         score(entry->name_length, kLongestName, 1040);
  const uint32_t average = total / 5;
  if (average > 100) report_assert_failure(kSourceName, __LINE__);
  return average >= 75;
}

ZipError read_zip_archive_for_repair() {
  reset_entry_list();
  EngineFile* file = file_open(zip_side.archive_path, "rb", 1);
  if (file == nullptr) return ZipError::kMissingArchive;
  FileCloser closer{file};
  const int64_t size = file_size(file);
  if (size < 0) return ZipError::kMissingArchive;
  RecordInput in(file, uint64_t(size));

  uint64_t counter = 0;
  rebuild_entries_from_local_headers(in, &counter);
  read_end_records_for_repair(in, zip_side.entries.count);
  prepend_repair_note();
  if (zip_side.entries.first != nullptr &&
      zip_side.entries.first->local_header_offset > kMarkerSize) {
    warn_formatted(kMessageLeadingBytes, "", int64_t(zip_side.entries.first->local_header_offset));
    raise_note_level(kLevelLeadingBytes);
  }
  limit_to_file(uint64_t(size));
  zip_side.old_archive.central_directory_start = counter;
  zip_side.old_archive.prefix_size = 0;
  build_sorted_index();
  return ZipError::kOk;
}

uint32_t repair_note_level() { return note_level; }

void reset_repair_note_level() { note_level = 0; }

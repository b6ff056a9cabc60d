// Reading an existing archive's directory (zip_directory_reader.h).
//
// The walk reads every record through RecordInput, a buffer over the
// archive file: the signature scan reads one byte at a time and the
// headers of small entries lie close together, so a buffer turns both
// into few system calls, and its position can never be moved outside the
// file.
#include "zip/zip_directory_reader.h"

#include "frame/messages.h"
#include "frame/regint.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/zip_call_frame.h"
#include "frame/zip_errors.h"
#include "io/disk_services.h"
#include "io/engine_file.h"
#include "io/file_ops.h"
#include "io/volume_probe.h"
#include "zip/entry_names.h"
#include "zip/zip_entry_list.h"

#include "byte_order.h"
#include "extra_fields.h"
#include "zip_format.h"

#include "datetime.h"
#include "failure.h"
#include "fileid.h"
#include "fileinfo.h"

#include <string.h>

#include <algorithm>
#include <memory>

int32_t run_spanning;

namespace {

constexpr const char* kSourceName = kReportZipRecords;

constexpr uint32_t kInputBufferSize = 64 * 1024;
// The record buffer holds the largest fixed part read behind a signature.
constexpr uint32_t kRecordBufferSize = kZip64EndRecordSize;
constexpr uint32_t kDiskFullAgain = IDOK;

// A buffered, bounded view of the archive file. Invariants: the buffer
// holds the file's bytes [start_, start_ + fill_); position_ never passes
// size_; failed_ records a read or seek error (as against the file's end).
class RecordInput {
 public:
  RecordInput(EngineFile* file, uint64_t size)
      : file_(file), size_(size), buffer_(new uint8_t[kInputBufferSize]) {}

  uint64_t position() const { return position_; }
  uint64_t size() const { return size_; }
  bool failed() const { return failed_; }
  // What a short read means: 11 after a read error, else 2.
  ZipError short_read() const { return failed_ ? ZipError::kReadError : ZipError::kUnexpectedEnd; }

  int getc() {
    if (!buffered() && !refill()) return -1;
    return buffer_[position_++ - start_];
  }
  bool read(void* out, uint64_t count) {
    uint8_t* to = static_cast<uint8_t*>(out);
    while (count != 0) {
      if (!buffered() && !refill()) return false;
      uint64_t piece = start_ + fill_ - position_;
      if (piece > count) piece = count;
      memcpy(to, buffer_.get() + (position_ - start_), size_t(piece));
      to += piece;
      position_ += piece;
      count -= piece;
    }
    return true;
  }
  // False, the position unchanged, for a position past the file's end.
  bool seek(uint64_t position) {
    if (position > size_) return false;
    position_ = position;
    return true;
  }
  // The bytes from here to the file's end.
  uint64_t left() const { return size_ - position_; }

 private:
  bool buffered() const { return position_ >= start_ && position_ < start_ + fill_; }
  bool refill() {
    start_ = position_;
    fill_ = 0;
    if (position_ >= size_) return false;
    if (file_seek(file_, 0, int64_t(position_)) != 0) {
      failed_ = true;
      return false;
    }
    fill_ = file_read(buffer_.get(), 1, kInputBufferSize, file_);
    if (fill_ == 0) failed_ = file_error(file_) != 0;
    return fill_ != 0;
  }

  EngineFile* file_;
  uint64_t size_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t start_ = 0;
  uint32_t fill_ = 0;
  uint64_t position_ = 0;
  bool failed_ = false;
};

// What a signature scan may stop at (scan_for_signature).
struct ScanTarget {
  uint32_t mask;
  uint32_t signature;
};
constexpr ScanTarget kScanTargets[] = {
    {kScanLocalHeader, kLocalHeaderSignature},     {kScanCentralHeader, kCentralHeaderSignature},
    {kScanDataDescriptor, kDataDescriptorSignature}, {kScanEndRecord, kEndRecordSignature},
    {kScanZip64EndRecord, kZip64EndRecordSignature}, {kScanZip64Locator, kZip64LocatorSignature},
};

bool signature_in_mask(uint32_t signature, uint32_t mask) {
  for (const ScanTarget& target : kScanTargets)
    if ((mask & target.mask) != 0 && signature == target.signature) return true;
  return false;
}

// The records that may follow an entry's data and its descriptor.
constexpr uint32_t kRecordAfterEntry = kScanLocalHeader | kScanCentralHeader;

// Finds the next enabled signature from the current position: kOk with
// *at at its first byte and the input just behind it, kUnexpectedEnd at the
// file's end, kReadError.
ZipError scan_for_signature(uint32_t mask, RecordInput& in, uint64_t* at, uint32_t* signature) {
  for (;;) {
    int c = in.getc();
    if (c < 0) return in.short_read();
    if (c != 'P') continue;
    uint8_t rest[3];
    uint64_t after_p = in.position();
    if (!in.read(rest, sizeof rest)) return in.short_read();
    uint32_t value = 'P' | uint32_t(rest[0]) << 8 | uint32_t(rest[1]) << 16 | uint32_t(rest[2]) << 24;
    if (signature_in_mask(value, mask)) {
      *at = after_p - 1;
      *signature = value;
      return ZipError::kOk;
    }
    in.seek(after_p);
  }
}

ZipError read_signature(RecordInput& in, uint32_t* signature) {
  uint8_t bytes[kZipSignatureSize];
  if (!in.read(bytes, sizeof bytes)) return in.short_read();
  *signature = read_u32_le(bytes);
  return ZipError::kOk;
}

// A header's field at its documented offset, in the bytes read behind the
// signature.
uint16_t field16(const uint8_t* behind, uint32_t offset) { return read_u16_le(behind + offset - kZipSignatureSize); }
uint32_t field32(const uint8_t* behind, uint32_t offset) { return read_u32_le(behind + offset - kZipSignatureSize); }
uint64_t field64(const uint8_t* behind, uint32_t offset) { return read_u64_le(behind + offset - kZipSignatureSize); }

void warn(uint32_t message, const char* detail) { report_warning_line(message_text(message), detail); }

// A message with printf fields, formatted, as the warning's first part.
template <typename... Args>
void warn_formatted(uint32_t message, const char* second, Args... args) {
  char text[1024];
  format_bounded(kSourceName, text, sizeof text, message_text(message), args...);
  report_warning_line(text, second);
}

void warn_entry_number(uint32_t message, uint64_t number) {
  char detail[32];
  format_bounded(kSourceName, detail, sizeof detail, "#%I64d", int64_t(number));
  warn(message, detail);
}

void warn_entry_offset(uint32_t message, uint64_t offset) {
  char detail[32];
  format_bounded(kSourceName, detail, sizeof detail, "(0x%.8I64x)", offset);
  warn(message, detail);
}

const char* name_text(const ZipEntry* entry) { return entry->name.GetAnsi(); }

bool is_zip64_version(uint16_t version) { return version_byte(version) >= kVersionZip64; }

// --- Header parsers: the bytes behind a signature into the entry.

void parse_local_header(const uint8_t* h, ZipEntry* entry) {
  entry->version_needed = field16(h, kLocalVersionNeeded);
  entry->flags = entry->local_flags = field16(h, kLocalFlags);
  entry->method = field16(h, kLocalMethod);
  entry->dos_time = field32(h, kLocalDosTime);
  entry->crc32 = field32(h, kLocalCrc32);
  entry->compressed_size = field32(h, kLocalCompressedSize);
  entry->uncompressed_size = field32(h, kLocalUncompressedSize);
  entry->name_length = field16(h, kLocalNameLength);
  entry->local_extra_length = field16(h, kLocalExtraLength);
}

void parse_central_header(const uint8_t* h, ZipEntry* entry) {
  entry->version_made_by = field16(h, kCentralVersionMadeBy);
  entry->version_needed = field16(h, kCentralVersionNeeded);
  entry->flags = field16(h, kCentralFlags);
  entry->method = field16(h, kCentralMethod);
  entry->dos_time = field32(h, kCentralDosTime);
  entry->crc32 = field32(h, kCentralCrc32);
  entry->compressed_size = field32(h, kCentralCompressedSize);
  entry->uncompressed_size = field32(h, kCentralUncompressedSize);
  entry->name_length = field16(h, kCentralNameLength);
  entry->central_extra_length = field16(h, kCentralExtraLength);
  entry->comment_length = field16(h, kCentralCommentLength);
  entry->disk = field16(h, kCentralDiskStart);
  entry->internal_attributes = field16(h, kCentralInternalAttributes);
  entry->external_attributes = field32(h, kCentralExternalAttributes);
  entry->local_header_offset = field32(h, kCentralLocalHeaderOffset);
}

// A descriptor's fields, its signature not included: CRC-32 and sizes of
// 32 bits, or of 64 bits (wide).
void parse_data_descriptor(const uint8_t* d, ZipEntry* entry, bool wide) {
  const uint8_t* fields = d - kZipSignatureSize;
  entry->crc32 = read_u32_le(fields + kDescriptorCrc32);
  if (wide) {
    entry->compressed_size = read_u64_le(fields + kDescriptorCompressedSize);
    entry->uncompressed_size = read_u64_le(fields + kZip64DescriptorUncompressedSize);
  } else {
    entry->compressed_size = read_u32_le(fields + kDescriptorCompressedSize);
    entry->uncompressed_size = read_u32_le(fields + kDescriptorUncompressedSize);
  }
}

// --- Zip64 extra fields. A field holds the values of the marked header
// fields in the order uncompressed size, compressed size, offset, then the
// disk. The version needed does not decide whether an entry is Zip64 (the
// writers of Zip64 entries disagree about it): the evidence is the markers
// and the values that stand for them.

// Calls apply with every Zip64 field of the list; a block of that id that
// is no Zip64 field is an internal failure.
template <typename Apply>
void for_each_zip64_field(ExtraFieldList& list, Apply apply) {
  for (TkExtraType* record = list.First(); record != nullptr; record = list.Next()) {
    if (record->headerId != kExtraZip64) continue;
    TkExtraZip64* field = dynamic_cast<TkExtraZip64*>(record);
    if (field == nullptr) report_assert_failure(kSourceName, __LINE__);
    apply(field);
  }
}

void apply_local_zip64_extra(ZipEntry* entry, ExtraFieldList& list) {
  for_each_zip64_field(list, [entry](TkExtraZip64* field) {
    entry->uses_zip64 = 1;
    if (field->GetValueCount() != 2) return;
    if (entry->uncompressed_size == kZip64Marker) entry->uncompressed_size = field->GetValue(0);
    if (entry->compressed_size == kZip64Marker) entry->compressed_size = field->GetValue(1);
  });
}

void apply_central_zip64_extra(ZipEntry* entry, ExtraFieldList& list) {
  for_each_zip64_field(list, [entry](TkExtraZip64* field) {
    uint64_t* marked[3] = {};
    int32_t markers = 0;
    if (entry->uncompressed_size == kZip64Marker) marked[markers++] = &entry->uncompressed_size;
    if (entry->compressed_size == kZip64Marker) marked[markers++] = &entry->compressed_size;
    if (entry->local_header_offset == kZip64Marker) marked[markers++] = &entry->local_header_offset;
    bool disk_marked = entry->disk == kZip64Marker16;
    int32_t values = field->GetValueCount() > 0 ? field->GetValueCount() : 0;
    if (!is_zip64_version(entry->version_needed)) {
      // A writer that raised no version: only a field whose values answer
      // the markers exactly is taken, and the versions become 45.
      if (markers == 0 || values != markers || disk_marked != field->HasDiskNumber()) return;
      entry->version_needed = version_field(kVersionZip64, host_byte(entry->version_needed));
      entry->version_made_by = version_field(kVersionZip64, host_byte(entry->version_made_by));
      entry->version_raised_on_read = 1;
    }
    for (int32_t i = 0; i < markers && i < values; ++i) *marked[i] = field->GetValue(i);
    if (disk_marked && field->HasDiskNumber()) entry->disk = field->GetDiskNumber();
    entry->uses_zip64 = 1;
  });
}

// --- Local headers.

struct LocalWalk {
  RecordInput& in;
  uint32_t signature;  // of the record the input stands behind
  uint64_t at;         // where that record starts
};

// Reads name_length bytes as the entry's stored name.
ZipError read_name(RecordInput& in, ZipEntry* entry) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[entry->name_length + 1]);
  if (!in.read(bytes.get(), entry->name_length)) return in.short_read();
  delete[] entry->name_bytes;
  entry->name_bytes = entry_bytes(bytes.get(), entry->name_length);
  return ZipError::kOk;
}

ZipError read_extras(RecordInput& in, uint16_t length, ExtraFieldList* list) {
  if (length == 0) return ZipError::kOk;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[length]);
  if (!in.read(bytes.get(), length)) return in.short_read();
  list->Parse(bytes.get(), length);
  return ZipError::kOk;
}

// A stored name of 1 to 260 bytes, else the warning: kBadStructure.
ZipError check_name_length(uint16_t length, void (*warn_with)(uint32_t, uint64_t), uint64_t detail) {
  if (length == 0) {
    warn_with(kMessageEmptyName, detail);
    return ZipError::kBadStructure;
  }
  if (length > kMaxReadNameLength) {
    warn_with(kMessageEntryNameTooLong, detail);
    return ZipError::kBadStructure;
  }
  return ZipError::kOk;
}

// --- Data descriptors. Their sizes are 64-bit when the local header
// carries a Zip64 extra field (uses_zip64 after the local header), else
// 32-bit: version needed 45 alone does not make them so (Info-ZIP's zip
// writing to a pipe stores 45 with a 16-byte descriptor), and some writers
// set no mark and still write 64-bit sizes. So both forms are tried: the
// expected one first, the other where it alone is followed by the next
// record's signature.

uint32_t descriptor_fields_size(bool wide) {
  return wide ? kBareZip64DataDescriptorSize : kBareDataDescriptorSize;
}

// The bytes behind a descriptor's start, enough for its longest form and
// the signature of the record behind it; available counts those that the
// file holds.
struct DescriptorBytes {
  uint8_t bytes[kZipSignatureSize + kBareZip64DataDescriptorSize + kZipSignatureSize] = {};
  uint32_t available = 0;

  bool Read(RecordInput& in) {
    available = uint32_t(std::min<uint64_t>(sizeof bytes, in.left()));
    return in.read(bytes, available);
  }
  // The next record's signature stands length bytes in.
  bool FollowedAt(uint32_t length) const {
    return length + kZipSignatureSize <= available &&
           signature_in_mask(read_u32_le(bytes + length), kRecordAfterEntry);
  }
};

void take_descriptor(const uint8_t* fields, bool wide, ZipEntry* entry) {
  parse_data_descriptor(fields, entry, wide);
  // 64-bit sizes without a local Zip64 field: the entry is Zip64 all the same.
  if (wide) entry->uses_zip64 = 1;
}

// The descriptor behind data whose size the local header left 0: the
// first candidate whose compressed size equals its distance from the data
// start (data may hold the signature's bytes by chance).
ZipError find_descriptor(RecordInput& in, ZipEntry* entry, uint64_t data_start,
                         uint32_t* descriptor_length) {
  const bool expected = entry->uses_zip64 != 0;
  for (;;) {
    uint64_t at;
    uint32_t signature;
    ZipError code = scan_for_signature(kScanDataDescriptor, in, &at, &signature);
    if (code == ZipError::kUnexpectedEnd) break;
    if (code != ZipError::kOk) return code;
    DescriptorBytes d;
    if (!d.Read(in)) break;
    const uint8_t* fields = d.bytes;  // behind the signature
    auto fits = [&](bool wide) {
      if (descriptor_fields_size(wide) > d.available) return false;
      uint64_t compressed = wide ? read_u64_le(fields + kDescriptorCompressedSize - kZipSignatureSize)
                                 : read_u32_le(fields + kDescriptorCompressedSize - kZipSignatureSize);
      return at >= data_start && at - data_start == compressed;
    };
    bool wide = expected;
    bool found = fits(expected) && d.FollowedAt(descriptor_fields_size(expected));
    if (!found && fits(!expected) && d.FollowedAt(descriptor_fields_size(!expected))) {
      wide = !expected;
      found = true;
    }
    if (found || fits(expected)) {
      take_descriptor(fields, wide, entry);
      *descriptor_length = kZipSignatureSize + descriptor_fields_size(wide);
      in.seek(at + *descriptor_length);
      return ZipError::kOk;
    }
    in.seek(at + 1);
  }
  if (in.failed()) return ZipError::kReadError;
  warn(kMessageBadDescriptor, name_text(entry));
  return ZipError::kBadStructure;
}

// The descriptor behind data of known size, with its signature or bare: of
// its forms the first that the next record's signature follows; a signed
// descriptor of the expected form stands also where none follows.
ZipError read_known_descriptor(RecordInput& in, ZipEntry* entry, uint32_t* descriptor_length) {
  const bool expected = entry->uses_zip64 != 0;
  const uint64_t data_end = in.position();
  DescriptorBytes d;
  if (!d.Read(in)) return in.short_read();
  const bool signed_form = d.available >= kZipSignatureSize &&
                           read_u32_le(d.bytes) == kDataDescriptorSignature;
  struct Form {
    bool with_signature;
    bool wide;
    uint32_t length() const {
      return (with_signature ? kZipSignatureSize : 0) + descriptor_fields_size(wide);
    }
  };
  const Form forms[] = {{true, expected}, {true, !expected}, {false, expected}, {false, !expected}};
  const Form* chosen = nullptr;
  for (const Form& form : forms) {
    if ((form.with_signature && !signed_form) || form.length() > d.available) continue;
    if (d.FollowedAt(form.length())) {
      chosen = &form;
      break;
    }
  }
  if (chosen == nullptr && signed_form && forms[0].length() <= d.available) chosen = &forms[0];
  if (chosen == nullptr) {
    if (in.failed()) return ZipError::kReadError;
    warn(kMessageNoDescriptor, name_text(entry));
    return ZipError::kBadStructure;
  }
  take_descriptor(d.bytes + (chosen->with_signature ? kZipSignatureSize : 0), chosen->wide, entry);
  *descriptor_length = chosen->length();
  in.seek(data_end + *descriptor_length);
  return ZipError::kOk;
}

ZipError read_one_local_header(LocalWalk& walk, ZipEntry* entry) {
  RecordInput& in = walk.in;
  uint8_t h[kLocalHeaderSize - kZipSignatureSize];
  if (!in.read(h, sizeof h)) return in.short_read();
  parse_local_header(h, entry);
  entry->old_local_name_length = entry->name_length;
  ZipError code = check_name_length(entry->name_length, warn_entry_number, zip_entry_count + 1);
  if (code != ZipError::kOk) return code;
  if ((code = read_name(in, entry)) != ZipError::kOk) return code;
  entry->name = decode_stored_name(entry->name_bytes, entry->name_length, entry->version_needed,
                                   entry->local_flags);
  entry->old_local_extra_length = entry->local_extra_length;
  if ((code = read_extras(in, entry->local_extra_length, &entry->local_extras)) != ZipError::kOk)
    return code;
  apply_local_zip64_extra(entry, entry->local_extras);

  entry->local_header_offset = walk.at;
  uint64_t data_start = in.position();
  if (entry->compressed_size > in.left()) return ZipError::kUnexpectedEnd;
  in.seek(data_start + entry->compressed_size);
  uint32_t descriptor_length = 0;
  if ((entry->local_flags & kFlagDataDescriptor) != 0) {
    code = entry->compressed_size == 0 ? find_descriptor(in, entry, data_start, &descriptor_length)
                                       : read_known_descriptor(in, entry, &descriptor_length);
    if (code != ZipError::kOk) return code;
  }
  entry->old_descriptor_length = uint8_t(descriptor_length);

  code = scan_for_signature(kRecordAfterEntry, in, &walk.at, &walk.signature);
  if (code != ZipError::kOk) return code;
  uint64_t measured = walk.at - data_start - descriptor_length;
  if (measured != entry->compressed_size)
    print_status_line(message_text(kMessageSizeMismatch), int64_t(entry->compressed_size),
                      int64_t(measured), name_text(entry));
  return ZipError::kOk;
}

ZipError read_local_headers(LocalWalk& walk) {
  while (walk.signature == kLocalHeaderSignature) {
    ZipEntry* entry = new ZipEntry;
    ZipError code = read_one_local_header(walk, entry);
    if (code != ZipError::kOk) {
      release_entry(entry);
      return code;
    }
    append_entry(entry);
  }
  return ZipError::kOk;
}

// --- The central directory.

// True when the two headers differ in a way that refuses the archive (the
// flags' low seven bits, the method, the time, the CRC-32); every
// difference is reported.
bool compare_local_and_central(const ZipEntry* central, const ZipEntry* local) {
  char detail[512];
  bool refused = false;
  // The headline is looked up only for a difference: a text from the
  // resources costs more than the rest of an entry's reading.
  auto report = [&](bool differs, bool refuses) {
    if (!differs) return;
    report_warning_line(message_text(kMessageHeadersDiffer), detail);
    refused |= refuses;
  };
  uint16_t local_flags = local->flags & kComparedFlagsMask;
  uint16_t central_flags = central->flags & kComparedFlagsMask;
  if (local_flags != central_flags)
    format_bounded(kSourceName, detail, sizeof detail, plain_message_text(kMessageFlagsDiffer),
                   local_flags, central_flags);
  report(local_flags != central_flags, true);
  if (local->method != central->method)
    format_bounded(kSourceName, detail, sizeof detail, plain_message_text(kMessageMethodDiffers),
                   local->method, central->method);
  report(local->method != central->method, true);
  if (local->dos_time != central->dos_time) {
    DosDateTime local_time(local->dos_time), central_time(central->dos_time);
    if (local_time.IsValid() && central_time.IsValid()) {
      char local_text[128], central_text[128];
      DateTimeValue(local_time).Format(local_text, sizeof local_text, 2, DATE_SHORTDATE, TIME_NOSECONDS);
      DateTimeValue(central_time).Format(central_text, sizeof central_text, 2, DATE_SHORTDATE,
                                         TIME_NOSECONDS);
      format_bounded(kSourceName, detail, sizeof detail, plain_message_text(kMessageTimeDiffers),
                     local_text, central_text);
    } else {
      format_bounded(kSourceName, detail, sizeof detail, plain_message_text(kMessageTimeDiffersHex),
                     local->dos_time, central->dos_time);
    }
  }
  report(local->dos_time != central->dos_time, true);
  if (local->crc32 != central->crc32)
    format_bounded(kSourceName, detail, sizeof detail, plain_message_text(kMessageCrcDiffers),
                   local->crc32, central->crc32);
  report(local->crc32 != central->crc32, true);
  if (local->compressed_size != central->compressed_size)
    format_bounded(kSourceName, detail, sizeof detail, plain_message_text(kMessageCompressedDiffers),
                   int64_t(local->compressed_size), int64_t(central->compressed_size));
  report(local->compressed_size != central->compressed_size, false);
  if (local->uncompressed_size != central->uncompressed_size)
    format_bounded(kSourceName, detail, sizeof detail,
                   plain_message_text(kMessageUncompressedDiffers),
                   int64_t(local->uncompressed_size), int64_t(central->uncompressed_size));
  report(local->uncompressed_size != central->uncompressed_size, false);
  return refused;
}

// Versions needed that differ refuse the archive unless one of them is at
// most 20 or the method is Deflate64, or the only difference is the raise
// to 45 of an entry with Zip64 fields (Python's zipfile writes 20 into the
// local header and 45 into the central one when only the offset needs
// Zip64).
bool versions_refused(const ZipEntry* central, const ZipEntry* local) {
  uint8_t local_version = version_byte(local->version_needed);
  uint8_t central_version = version_byte(central->version_needed);
  if (local_version == central_version) return false;
  if (local_version <= kVersionDeflate && central_version <= kVersionDeflate) return false;
  if (central->method == kMethodDeflate64) return false;
  bool zip64_raise = (central->uses_zip64 || local->uses_zip64) &&
                     (local_version == kVersionZip64 || central_version == kVersionZip64) &&
                     local_version <= kVersionZip64 && central_version <= kVersionZip64;
  return !zip64_raise;
}

void report_names_differ(const FidString& local_name, const FidString& central_name) {
  char text[1024];
  format_bounded(kSourceName, text, sizeof text, message_text(kMessageNamesDiffer),
                 local_name.GetAnsi(), central_name.GetAnsi());
  report_warning(text, 1);
}

// Moves the list entry whose local header stands at offset to *current.
bool bring_entry_to(ZipEntry* current, uint64_t offset) {
  for (ZipEntry* later = current->next; later != nullptr; later = later->next)
    if (later->local_header_offset == offset) {
      swap_entries(current, later);
      return true;
    }
  return false;
}

// The central header's values before they are taken; its name bytes are
// freed unless the list entry took them.
struct CentralHeader : ZipEntry {
  CentralHeader() = default;
  CentralHeader(const CentralHeader&) = delete;
  CentralHeader& operator=(const CentralHeader&) = delete;
  ~CentralHeader() { delete[] name_bytes; }
};

ZipError read_one_central_header(RecordInput& in, ZipEntry* current) {
  uint8_t h[kCentralHeaderSize - kZipSignatureSize];
  if (!in.read(h, sizeof h)) return in.short_read();
  CentralHeader central;
  parse_central_header(h, &central);
  ZipError code = check_name_length(central.name_length, warn_entry_offset, central.local_header_offset);
  if (code != ZipError::kOk) return code;
  if ((code = read_name(in, &central)) != ZipError::kOk) return code;
  if ((code = read_extras(in, central.central_extra_length, &central.central_extras)) != ZipError::kOk)
    return code;
  apply_central_zip64_extra(&central, central.central_extras);

  if (current->local_header_offset != central.local_header_offset &&
      !bring_entry_to(current, central.local_header_offset)) {
    warn_entry_offset(kMessageNoLocalEntry, central.local_header_offset);
    return ZipError::kBadStructure;
  }
  current->local_flags = current->flags;
  central.name = decode_stored_name(central.name_bytes, central.name_length, central.version_made_by,
                                    central.flags);
  if (versions_refused(&central, current)) {
    warn_formatted(kMessageVersionRefused, "", central.name.GetAnsi());
    return ZipError::kUnsupported;
  }
  if (compare_local_and_central(&central, current)) return ZipError::kBadStructure;

  // The local header's host byte is not the entry's (Info-ZIP writes
  // MS-DOS there for a Unix entry): its name bytes are read by the central
  // header's rule to tell whether they name the same file.
  FidString local_name = decode_stored_name(current->name_bytes, current->name_length,
                                            central.version_made_by, central.flags);
  if (CompareFidStrings(local_name, central.name) != 0) report_names_differ(local_name, central.name);
  parse_central_header(h, current);
  delete[] current->name_bytes;
  current->name_bytes = central.name_bytes;
  central.name_bytes = nullptr;
  current->name = central.name;
  current->name.SlashesToBackslashes();
  current->file_path = current->name;
  current->central_extras = central.central_extras;
  apply_central_zip64_extra(current, current->central_extras);
  if (current->comment_length != 0) {
    std::unique_ptr<uint8_t[]> comment(new uint8_t[current->comment_length]);
    if (!in.read(comment.get(), current->comment_length)) {
      current->comment_length = 0;
      return in.short_read();
    }
    current->comment = entry_bytes(comment.get(), current->comment_length);
  }
  current->source_selected = 0;
  current->source_up_to_date = 0;
  return ZipError::kOk;
}

ZipError read_central_directory(RecordInput& in, uint32_t* signature) {
  ZipEntry* current = zip_entries;
  ZipError code;
  while (*signature == kCentralHeaderSignature) {
    if (current == nullptr) {
      warn(kMessageStraySignature, "");
      return ZipError::kBadStructure;
    }
    if ((code = read_one_central_header(in, current)) != ZipError::kOk) return code;
    current = current->next;
    if ((code = read_signature(in, signature)) != ZipError::kOk) return code;
  }
  if (current != nullptr) {
    warn(kMessageNoEndSignature, "");
    return ZipError::kBadStructure;
  }
  if (*signature == kDigitalSignatureSignature) {
    uint8_t length[2];
    if (!in.read(length, sizeof length)) return in.short_read();
    if (read_u16_le(length) > in.left()) return ZipError::kUnexpectedEnd;
    in.seek(in.position() + read_u16_le(length));
    if ((code = read_signature(in, signature)) != ZipError::kOk) return code;
  }
  if (*signature != kZip64EndRecordSignature && *signature != kEndRecordSignature) {
    warn(kMessageNoEndSignature, "");
    return ZipError::kBadStructure;
  }
  return ZipError::kOk;
}

// --- End records.

void warn_count(uint64_t in_record, uint64_t found) {
  warn_formatted(kMessageEntryCount, "", int64_t(in_record), int64_t(found));
}

ZipError read_old_zip64_end_record(RecordInput& in, uint32_t* signature, uint64_t record_at,
                                   uint64_t directory_start) {
  if (*signature != kZip64EndRecordSignature) return ZipError::kBadStructure;
  uint8_t r[kZip64EndRecordSize - kZipSignatureSize];
  if (!in.read(r, sizeof r)) return in.short_read();
  uint64_t rest = field64(r, kZip64EndRestSize);
  if (rest < kZip64EndRestValue) return ZipError::kBadStructure;
  uint64_t extensible = rest - kZip64EndRestValue;
  if (extensible > in.left()) return ZipError::kUnexpectedEnd;
  in.seek(in.position() + extensible);
  if (field32(r, kZip64EndDisk) != 0 || field32(r, kZip64EndDirectoryDisk) != 0)
    warn(kMessageMultiDisk, "");
  if (field64(r, kZip64EndTotalEntries) != zip_entry_count) {
    warn_count(field64(r, kZip64EndTotalEntries), zip_entry_count);
    return ZipError::kBadStructure;
  }
  if (field64(r, kZip64EndDirectorySize) != record_at - directory_start) warn(kMessageDirectorySize, "");
  if (field64(r, kZip64EndDirectoryOffset) != directory_start) {
    warn(kMessageDirectoryStart, "");
    return ZipError::kBadStructure;
  }
  return read_signature(in, signature);
}

ZipError read_old_zip64_locator(RecordInput& in, uint32_t* signature, uint64_t zip64_at) {
  if (*signature != kZip64LocatorSignature) return ZipError::kBadStructure;
  uint8_t r[kZip64LocatorSize - kZipSignatureSize];
  if (!in.read(r, sizeof r)) return in.short_read();
  if (field32(r, kZip64LocatorEndDisk) != 0 || field32(r, kZip64LocatorTotalDisks) > 1)
    warn(kMessageMultiDisk, "");
  if (field64(r, kZip64LocatorEndOffset) != zip64_at) {
    warn(kMessageZip64EndOffset, "");
    return ZipError::kBadStructure;
  }
  return read_signature(in, signature);
}

ZipError read_old_end_record(RecordInput& in, uint32_t signature, uint64_t position,
                             uint64_t directory_start, bool zip64) {
  if (signature != kEndRecordSignature) return ZipError::kBadStructure;
  uint8_t r[kEndRecordSize - kZipSignatureSize];
  if (!in.read(r, sizeof r)) return in.short_read();
  uint16_t disk = field16(r, kEndDisk), directory_disk = field16(r, kEndDirectoryDisk);
  uint16_t on_disk = field16(r, kEndEntriesOnDisk), total = field16(r, kEndTotalEntries);
  uint32_t size = field32(r, kEndDirectorySize), offset = field32(r, kEndDirectoryOffset);
  uint16_t count = uint16_t(zip_entry_count);
  uint64_t measured_size = position - directory_start;
  if (zip64) {
    if ((disk != 0 && disk != kZip64Marker16) || (directory_disk != 0 && directory_disk != kZip64Marker16))
      warn(kMessageMultiDisk, "");
    if (on_disk != kZip64Marker16 && on_disk != count) {
      warn_count(on_disk, zip_entry_count);
      return ZipError::kBadStructure;
    }
    if (total < kZip64Marker16 - 1 && total != count) {
      warn_count(total, zip_entry_count);
      return ZipError::kBadStructure;
    }
    if (size != kZip64Marker && size != measured_size) warn(kMessageDirectorySize, "");
    if (offset != kZip64Marker && offset != directory_start) {
      warn(kMessageDirectoryStart, "");
      return ZipError::kBadStructure;
    }
  } else {
    if (disk != 0 || directory_disk != 0) warn(kMessageMultiDisk, "");
    if (on_disk != count || total != count) {
      warn_count(on_disk != count ? on_disk : total, zip_entry_count);
      return ZipError::kBadStructure;
    }
    if (size != measured_size) warn(kMessageDirectorySize, "");
    if (offset != directory_start || directory_start > UINT32_MAX) {
      warn(kMessageDirectoryStart, "");
      return ZipError::kBadStructure;
    }
  }
  uint16_t comment_length = field16(r, kEndCommentLength);
  if (comment_length != 0) {
    std::unique_ptr<uint8_t[]> comment(new uint8_t[comment_length]);
    if (!in.read(comment.get(), comment_length)) {
      warn(kMessageCommentMissing, "");
      return ZipError::kOk;
    }
    old_archive_comment = entry_bytes(comment.get(), comment_length);
    old_archive_comment_length = comment_length;
  }
  return ZipError::kOk;
}

// True when the end record at position is the archive's last: nothing
// follows it, or what follows is short and holds no complete end record
// (a signature inside the comment does not count).
bool end_record_is_last(RecordInput& in, uint64_t position) {
  uint64_t size = in.size();
  if (position + kEndRecordSize == size) return true;
  if (size - position > kEndRecordMaxTrailing) return false;
  in.seek(position + kZipSignatureSize);
  uint64_t at;
  uint32_t signature;
  ZipError code = scan_for_signature(kScanEndRecord, in, &at, &signature);
  if (code == ZipError::kUnexpectedEnd) return !in.failed();
  if (code != ZipError::kOk) return false;
  return at + kEndRecordSize > size;
}

// --- The walk.

// Whether the absent archive is a new archive spanned over removable
// disks: its drive's root, else empty.
FidString spanned_drive_root() {
  const ZipOptions* request = current_zip_options;
  if (request == nullptr || request->span_new_archive == 0 || request->action != 1)
    return FidString();
  FidString root = GetDriveRootPart(archive_path);
  if (!root.HasText()) return FidString();
  uint32_t type = volume_probe().drive_type(root.GetData());
  return type == DRIVE_REMOVABLE || type == DRIVE_CDROM ? root : FidString();
}

bool disk_is_full(const FidString& root) {
  uint64_t free_bytes = 0, total_bytes = 0;
  return volume_probe().space(root.GetData(), &free_bytes, &total_bytes) && free_bytes == 0;
}

// The archive as a file to read: false when there is none (an empty file
// is deleted and counts as none; a dry run deletes nothing).
bool archive_exists() {
  FileInfoRecord info;
  if (!archive_path.HasText() || !FillFileInfo(archive_path, &info, 0) ||
      (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  if (info.size != 0) return true;
  const ZipOptions* request = current_zip_options;
  if (request != nullptr && request->dry_run) return false;
  return delete_file(archive_path) != 0;
}

struct FileCloser {
  EngineFile* file;
  ~FileCloser() { file_close(file); }
};

ZipError read_archive_file() {
  EngineFile* file = file_open(archive_path, "rb", 1);
  if (file == nullptr) return ZipError::kCannotOpen;
  FileCloser closer{file};
  int64_t size = file_size(file);
  if (size < 0) return ZipError::kReadError;
  RecordInput in(file, uint64_t(size));

  LocalWalk walk{in, 0, 0};
  ZipError code = scan_for_signature(kScanLocalHeader | kScanEndRecord | kScanZip64EndRecord, in,
                                     &walk.at, &walk.signature);
  if (code != ZipError::kOk) return code;
  archive_prefix_size = walk.at;
  if ((code = read_local_headers(walk)) != ZipError::kOk) return code;
  central_directory_start = walk.at;
  uint32_t signature = walk.signature;
  if ((code = read_central_directory(in, &signature)) != ZipError::kOk) return code;

  uint64_t record_at = in.position() - kZipSignatureSize;
  if (signature == kZip64EndRecordSignature) {
    uint64_t zip64_at = record_at;
    if ((code = read_old_zip64_end_record(in, &signature, zip64_at, central_directory_start)) !=
            ZipError::kOk ||
        (code = read_old_zip64_locator(in, &signature, zip64_at)) != ZipError::kOk)
      return code;
    record_at = in.position() - kZipSignatureSize;
    code = read_old_end_record(in, signature, zip64_at, central_directory_start, true);
  } else {
    code = read_old_end_record(in, signature, record_at, central_directory_start, false);
  }
  if (code != ZipError::kOk) return code;
  if (in.left() != 0) warn(kMessageTrailingBytes, "");
  if (!end_record_is_last(in, record_at)) {
    warn(kMessageEndNotValid, "");
    return ZipError::kBadStructure;
  }
  build_sorted_index();
  return ZipError::kOk;
}

}  // namespace

ZipError read_zip_archive() {
  for (;;) {
    reset_entry_list();
    if (archive_exists()) break;
    FidString root = spanned_drive_root();
    if (!root.HasText()) return ZipError::kOk;
    if (profile_int("Tarlok", "NoDiskOnePrompt", 0, "tarlok32.ini") != 0 && disk_is_full(root)) {
      if (ask_disk_full() == kDiskFullAgain) continue;
      raise_zip_error(ZipError::kInterrupted, nullptr);
    }
    run_spanning = 1;
    return ZipError::kOk;
  }
  if (archive_path == L"-") return ZipError::kOk;
  return read_archive_file();
}

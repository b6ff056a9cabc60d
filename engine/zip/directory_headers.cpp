// Local and central headers of the directory reader (directory_headers.h).
#include "zip/directory_headers.h"

#include "frame/messages.h"
#include "frame/zip_errors.h"
#include "zip/directory_zip64_fields.h"
#include "zip/entry_names.h"
#include "zip/zip_entry_list.h"

#include "datetime.h"
#include "fidstring.h"

#include <algorithm>

namespace directory_reading {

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

namespace {

// --- Header parsers: the bytes behind a signature into the entry.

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

// --- Local headers.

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
  ZipError code =
      check_name_length(entry->name_length, warn_entry_number, zip_side.entries.count + 1);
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
  zip_host.report_warning(text, 1);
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

}  // namespace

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

ZipError read_central_directory(RecordInput& in, uint32_t* signature) {
  ZipEntry* current = zip_side.entries.first;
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

}  // namespace directory_reading

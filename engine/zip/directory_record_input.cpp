// The directory reader's input and shared helpers (directory_record_input.h).
//
// The walk reads every record through RecordInput, a buffer over the
// archive file: the signature scan reads one byte at a time and the
// headers of small entries lie close together, so a buffer turns both
// into few system calls, and its position can never be moved outside the
// file.
#include "zip/directory_record_input.h"

#include "zip/zip_entry_list.h"

namespace directory_reading {

namespace {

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

}  // namespace

bool signature_in_mask(uint32_t signature, uint32_t mask) {
  for (const ScanTarget& target : kScanTargets)
    if ((mask & target.mask) != 0 && signature == target.signature) return true;
  return false;
}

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

void warn(uint32_t message, const char* detail) { report_warning_line(message_text(message), detail); }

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

}  // namespace directory_reading

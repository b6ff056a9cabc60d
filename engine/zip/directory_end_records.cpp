// End records of the directory reader (directory_end_records.h).
#include "zip/directory_end_records.h"

#include "frame/messages.h"
#include "zip/zip_entry_list.h"

namespace directory_reading {

namespace {

void warn_count(uint64_t in_record, uint64_t found) {
  warn_formatted(kMessageEntryCount, "", int64_t(in_record), int64_t(found));
}

}  // namespace

// The record must agree with what reading the directory has already established, so
// zip_side.entries has to be complete before the call. A wrong entry count or directory offset
// refuses the archive, while foreign disk numbers or a wrong directory size only bring a warning.
ZipError read_old_zip64_end_record(RecordInput& in, uint32_t* signature, uint64_t record_at,
                                   uint64_t directory_start) {
  if (*signature != kZip64EndRecordSignature) return ZipError::kBadStructure;
  uint8_t r[kZip64EndRecordSize - kZipSignatureSize];
  if (!in.read(r, sizeof r)) return in.short_read();
  uint64_t rest = field64(r, kZip64EndRestSize);
  // The stored size leaves out the signature and the size field itself. Checking the minimum first
  // keeps the subtraction below from wrapping: with a fixed part of 44, a stored 60 means 16
  // extensible bytes to skip.
  if (rest < kZip64EndRestValue) return ZipError::kBadStructure;
  uint64_t extensible = rest - kZip64EndRestValue;
  if (extensible > in.left()) return ZipError::kUnexpectedEnd;
  // Without this skip the signature read at the end would come from the extensible data instead of
  // the next record.
  in.seek(in.position() + extensible);
  if (field32(r, kZip64EndDisk) != 0 || field32(r, kZip64EndDirectoryDisk) != 0)
    warn(kMessageMultiDisk, "");
  if (field64(r, kZip64EndTotalEntries) != zip_side.entries.count) {
    warn_count(field64(r, kZip64EndTotalEntries), zip_side.entries.count);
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
  // A total of 0 disks passes like 1; only more than one counts as a split archive.
  if (field32(r, kZip64LocatorEndDisk) != 0 || field32(r, kZip64LocatorTotalDisks) > 1)
    warn(kMessageMultiDisk, "");
  // zip64_at is where the Zip64 end record was met while reading, so a locator pointing anywhere
  // else refuses the archive.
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
  // Only the low 16 bits of the count are compared, as the record's fields hold no more: 65,537
  // entries match a stored 1. The warnings still show the full count.
  uint16_t count = uint16_t(zip_side.entries.count);
  uint64_t measured_size = position - directory_start;
  // With Zip64 records present, a field at its maximum (0xFFFF or 0xFFFFFFFF) is a marker that the
  // real value stands in the Zip64 end record, so it is not compared here.
  if (zip64) {
    if ((disk != 0 && disk != kZip64Marker16) || (directory_disk != 0 && directory_disk != kZip64Marker16))
      warn(kMessageMultiDisk, "");
    if (on_disk != kZip64Marker16 && on_disk != count) {
      warn_count(on_disk, zip_side.entries.count);
      return ZipError::kBadStructure;
    }
    if (total < kZip64Marker16 - 1 && total != count) {
      warn_count(total, zip_side.entries.count);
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
      // Names the field that disagrees, the count on this disk first.
      warn_count(on_disk != count ? on_disk : total, zip_side.entries.count);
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
    // A cut-off comment does not refuse the archive: the entries are already read, and the comment
    // and its length stay as they were.
    if (!in.read(comment.get(), comment_length)) {
      warn(kMessageCommentMissing, "");
      return ZipError::kOk;
    }
    zip_side.old_archive.comment = entry_bytes(comment.get(), comment_length);
    zip_side.old_archive.comment_length = comment_length;
  }
  return ZipError::kOk;
}

bool end_record_is_last(RecordInput& in, uint64_t position) {
  uint64_t size = in.size();
  if (position + kEndRecordSize == size) return true;
  // The distance runs from this record's signature, so the limit covers the record itself as well
  // as what follows it.
  if (size - position > kEndRecordMaxTrailing) return false;
  // Starting behind the signature keeps the scan from finding this same record again.
  in.seek(position + kZipSignatureSize);
  uint64_t at;
  uint32_t signature;
  ZipError code = scan_for_signature(kScanEndRecord, in, &at, &signature);
  // Running out of file means no further signature, unless the scan stopped on a failed read.
  if (code == ZipError::kUnexpectedEnd) return !in.failed();
  if (code != ZipError::kOk) return false;
  // With 1000 bytes and a 22-byte record, a signature at 985 cannot begin a complete record, but
  // one at 978 can. The first hit decides, since later ones have even less room.
  return at + kEndRecordSize > size;
}

}  // namespace directory_reading

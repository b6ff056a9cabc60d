/*
 * Writes a zip archive of stored entries through the span writer, which may spread it over several
 * pieces. Each record starts with span_end_record(out_, 0), and its place is read only once it is
 * closed, because a record can move whole to the next piece. Entry keeps each header's disk and
 * offset in entries_, and Directory turns that list into central headers and the end record, so it
 * must come after the last Entry.
 */
#include "record_writer.h"

#include "crc32.h"
#include "zip_format.h"

namespace {

constexpr uint16_t kStoredVersion = 10;
constexpr uint16_t kMadeBy = 20;
// A DOS date holds the day in bits 0-4, the month in bits 5-8 and the years since 1980 above: 1 <<
// 5 | 1 is 1 January 1980.
constexpr uint16_t kDosDate1980 = 0x21;

}  // namespace

bool RecordWriter::EndRecord(uint32_t size) {
  if (!span_end_record(out_, 1)) return false;
  last_disk_ = span_part_number(out_);
  // Counts back from the end of the record, so size must be its full length: a 35-byte record
  // ending at offset 135 began at 100.
  last_offset_ = out_->part_offset - size;
  return true;
}

bool RecordWriter::Marker() {
  return span_end_record(out_, 0) && span_put_u32(out_, kSpanningMarker, 1) && EndRecord(4);
}

bool RecordWriter::Entry(const std::string& name, const std::vector<uint8_t>& data) {
  Written w{name, update_crc32(0, data.data(), uint32_t(data.size())), uint32_t(data.size()), 0, 0};
  bool ok = span_end_record(out_, 0) && span_put_u32(out_, kLocalHeaderSignature, 1) &&
            span_put_u16(out_, kStoredVersion, 1) && span_put_u16(out_, 0, 1) &&
            span_put_u16(out_, 0, 1) && span_put_u16(out_, 0, 1) &&
            span_put_u16(out_, kDosDate1980, 1) && span_put_u32(out_, w.crc, 1) &&
            span_put_u32(out_, w.size, 1) && span_put_u32(out_, w.size, 1) &&
            span_put_u16(out_, uint16_t(name.size()), 1) && span_put_u16(out_, 0, 1) &&
            span_write(out_, reinterpret_cast<const uint8_t*>(name.data()), name.size(), 1) &&
            EndRecord(uint32_t(kLocalHeaderSize + name.size()));
  if (!ok) return false;
  // Taken before the data is written, while last_offset_ still describes the local header.
  w.offset = uint32_t(last_offset_);
  w.disk = uint16_t(last_disk_);
  entries_.push_back(w);
  return span_write(out_, data.data(), data.size(), 0) != 0;
}

bool RecordWriter::Directory() {
  uint32_t directory_disk = 0;
  uint64_t directory_offset = 0;
  uint64_t directory_size = 0;
  std::vector<uint32_t> central_disks;
  for (const Written& w : entries_) {
    uint32_t size = uint32_t(kCentralHeaderSize + w.name.size());
    bool ok = span_end_record(out_, 0) && span_put_u32(out_, kCentralHeaderSignature, 1) &&
              span_put_u16(out_, kMadeBy, 1) && span_put_u16(out_, kStoredVersion, 1) &&
              span_put_u16(out_, 0, 1) && span_put_u16(out_, 0, 1) && span_put_u16(out_, 0, 1) &&
              span_put_u16(out_, kDosDate1980, 1) && span_put_u32(out_, w.crc, 1) &&
              span_put_u32(out_, w.size, 1) && span_put_u32(out_, w.size, 1) &&
              span_put_u16(out_, uint16_t(w.name.size()), 1) && span_put_u16(out_, 0, 1) &&
              span_put_u16(out_, 0, 1) && span_put_u16(out_, w.disk, 1) &&
              span_put_u16(out_, 0, 1) && span_put_u32(out_, 0, 1) &&
              span_put_u32(out_, w.offset, 1) &&
              span_write(out_, reinterpret_cast<const uint8_t*>(w.name.data()), w.name.size(), 1) &&
              EndRecord(size);
    if (!ok) return false;
    // Still empty only at the first header, whose place becomes the directory's start; without
    // entries, disk, offset and size stay 0.
    if (central_disks.empty()) {
      directory_disk = last_disk_;
      directory_offset = last_offset_;
    }
    central_disks.push_back(last_disk_);
    directory_size += size;
  }
  // The end record names the disk it stands on: when it moved whole to the
  // next piece it is written again there.
  uint32_t disk = span_part_number(out_);
  for (int attempt = 0; attempt < 2; attempt++) {
    uint16_t here = 0;
    // With central headers on disks 1, 1 and 2 and the end record on 2, here is 1 while the total
    // stays 3.
    for (uint32_t d : central_disks) here += d == disk;
    bool ok = span_end_record(out_, 0) && span_put_u32(out_, kEndRecordSignature, 1) &&
              span_put_u16(out_, uint16_t(disk), 1) &&
              span_put_u16(out_, uint16_t(directory_disk), 1) && span_put_u16(out_, here, 1) &&
              span_put_u16(out_, uint16_t(entries_.size()), 1) &&
              span_put_u32(out_, uint32_t(directory_size), 1) &&
              span_put_u32(out_, uint32_t(directory_offset), 1) && span_put_u16(out_, 0, 1);
    if (!ok) return false;
    // Only the first attempt needs EndRecord, to learn where the record landed. If disk was 1 and
    // last_disk_ is now 2, the loop steps back over the record and writes it again with disk 2 and
    // a new count.
    if (attempt == 0 ? !EndRecord(kEndRecordSize) : !span_end_record(out_, 0)) return false;
    if (attempt == 1 || last_disk_ == disk) break;
    disk = last_disk_;
    span_seek(out_, -int64_t(kEndRecordSize), 1);
    set_part_counting(out_, 0);
  }
  set_part_counting(out_, 1);
  return true;
}

// The same size and seed give the same bytes, so a test can rebuild the expected data. Bits 23-30
// of the state are used because the low bits of such a generator repeat quickly; seed 0 starts
// with byte 131.
std::vector<uint8_t> test_bytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = uint8_t(state >> 23);
  }
  return bytes;
}

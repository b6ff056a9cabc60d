// The record writers: a golden table of written bytes (each header built
// here by hand, field by field), the Zip64 decisions with lowered limits
// so that they need no large files, and the archives that
// header_writers_oracles.py hands to the oracles (WrittenArchives).
#include "zip/header_writers.h"

#include "frame/zip_run_state.h"
#include "io/span_writer.h"
#include "zip/zip_limits.h"

#include "crc32.h"
#include "zip_format.h"

#include "failure_double.h"
#include "zip_host_recorder.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// The DOS date is in the high half and the time in the low half, with seconds counted in twos:
// 0x5A21 is 45 << 9 | 1 << 5 | 1 with years from 1980, and 0x5C4A is 11 << 11 | 34 << 5 | 10.
constexpr uint32_t kTime = 0x5A215C4A;    // 2025-01-01 11:34:20
constexpr uint32_t kOther = 0x4C217000;   // 2018-01-01 14:00:00

// Little-endian bytes of a record as the format describes it.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u16(uint32_t x) { return put(x, 2); }
  Bytes& u32(uint32_t x) { return put(x, 4); }
  Bytes& u64(uint64_t x) { return put(x, 8); }
  Bytes& text(const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& raw(const std::vector<uint8_t>& b) {
    v.insert(v.end(), b.begin(), b.end());
    return *this;
  }
  // Shifting puts the low byte first whatever the machine's own order: 0x0B14 in two bytes becomes
  // 14 0B. Higher bytes that do not fit are dropped. Returning the object allows the field by
  // field chains below.
  Bytes& put(uint64_t x, int n) {
    for (int i = 0; i < n; i++) v.push_back(uint8_t(x >> (8 * i)));
    return *this;
  }
};

// The line has 41 characters, so the text is 820 bytes long, the size that the golden headers
// name.
const std::vector<uint8_t> kText = [] {
  std::string line = "Tarlok writes this line again and again. ";
  std::string all;
  for (int i = 0; i < 20; i++) all += line;
  return std::vector<uint8_t>(all.begin(), all.end());
}();
// kText as raw Deflate (zlib level 9).
const std::vector<uint8_t> kDeflated = {
    0x0B, 0x49, 0x2C, 0xCA, 0xC9, 0xCF, 0x56, 0x28, 0x2F, 0xCA, 0x2C, 0x49, 0x2D, 0x56, 0x28, 0xC9,
    0xC8, 0x2C, 0x56, 0xC8, 0xC9, 0xCC, 0x4B, 0x55, 0x48, 0x4C, 0x4F, 0xCC, 0xCC, 0x53, 0x48, 0xCC,
    0x4B, 0x81, 0xB0, 0xF4, 0x14, 0x42, 0x46, 0x15, 0x8E, 0x2A, 0x1C, 0x55, 0x08, 0x52, 0x08, 0x00};

uint32_t crc_of(const std::vector<uint8_t>& data) {
  return update_crc32(0, data.data(), uint32_t(data.size()));
}

// A file that cannot be opened reads as empty, so a missing part shows up as a failed comparison.
std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
  fclose(f);
  return bytes;
}

// An entry of the archives written here: its record, its stored data.
struct Item {
  // Once added to items_, the entry belongs to the fixture, which releases it in TearDown. The
  // data is what follows the local header, so for a Deflate entry the compressed bytes.
  ZipEntry* entry;
  std::vector<uint8_t> data;
};

// The caller owns the entry and must hand it to release_entry or to add().
ZipEntry* new_entry(const std::string& name, uint16_t method, uint64_t size, uint64_t stored,
                    uint8_t host = kHostMsDos) {
  ZipEntry* e = new ZipEntry;
  e->name_bytes = entry_bytes(name.data(), name.size());
  e->name_length = uint16_t(name.size());
  e->name = FidString(name.c_str(), CodePage::kAnsi);
  e->method = method;
  e->uncompressed_size = size;
  e->compressed_size = stored;
  e->dos_time = kTime;
  // The version starts at 0 beside the host byte. The writers raise it, so a plain stored entry
  // comes out with 10 needed and 20 made by.
  e->version_made_by = version_field(0, host);
  e->version_needed = version_field(0, host);
  e->external_attributes = 0x20;
  return e;
}

Item stored_item(const std::string& name, const std::vector<uint8_t>& data) {
  Item item{new_entry(name, kMethodStored, data.size(), data.size()), data};
  item.entry->crc32 = crc_of(data);
  return item;
}

Item deflated_item(const std::string& name) {
  Item item{new_entry(name, kMethodDeflate, kText.size(), kDeflated.size()), kDeflated};
  // The CRC covers the plain text, not the 48 bytes that are stored for it.
  item.entry->crc32 = crc_of(kText);
  return item;
}

class HeaderWritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The limits and the archive time are global. They are reset both before and after a test, so
    // lowered limits do not reach other tests.
    zip_side.zip64_limits = Zip64Limits();
    zip_side.archive_time = DosDateTime();
  }
  void TearDown() override {
    for (Item& item : items_) release_entry(item.entry);
    zip_side.zip64_limits = Zip64Limits();
    zip_side.archive_time = DosDateTime();
  }

  std::string path(const char* name) const { return folder_.path() + name; }

  SpanFile* open(const char* name, uint64_t part_size = 0) {
    // A part size of 0 means one undivided file; any other value also switches splitting on.
    return open_span_file(FidString(path(name).c_str(), CodePage::kAnsi), 1, 0, 0, part_size != 0,
                          part_size);
  }

  ZipEntry* add(Item item) {
    // The entries are chained through next because prepare_central_headers is given just the first
    // of them.
    if (!items_.empty()) items_.back().entry->next = item.entry;
    items_.push_back(item);
    return item.entry;
  }

  // The entries so far as an archive: local headers and data, the central
  // directory, the end records. Returns the bytes of its last piece.
  std::vector<uint8_t> write(const char* name, uint64_t part_size = 0,
                             const std::string& comment = "") {
    SpanFile* out = open(name, part_size);
    EXPECT_NE(out, nullptr);
    // A split archive begins with a four byte marker, so its first entry starts at offset 4 and
    // not at 0.
    if (part_size != 0) {
      EXPECT_EQ(write_spanning_marker(out), 0);
    }
    for (Item& item : items_) {
      EXPECT_EQ(write_local_header(item.entry, out), 0);
      EXPECT_TRUE(span_write(out, item.data.data(), item.data.size(), 0));
    }
    EXPECT_TRUE(span_end_record(out, 0));
    // The total count is known from the start. The count on the last part, the size of the
    // directory and its place are worked out in the loop below.
    DirectoryEnd end{span_part_number(out), 0, items_.size(), 0, 0, out->part_offset,
                     uint32_t(comment.size()), reinterpret_cast<const uint8_t*>(comment.data())};
    prepare_central_headers(items_.empty() ? nullptr : items_.front().entry);
    for (Item& item : items_) {
      EXPECT_EQ(write_central_header(item.entry, out), 0);
      ZipEntry* e = item.entry;
      // Read after the header is written, when the length of its extra field is settled. In the
      // offset test b.txt takes 46 + 5 + 12 = 63 bytes.
      uint32_t size = kCentralHeaderSize + e->name_length + e->central_extra_length;
      end.directory_size += size;
      // Asked after the write, since a header that does not fit in the current part moves whole to
      // the next one.
      uint32_t part = span_part_number(out);
      // The directory starts where its first header landed, which may be
      // the next part.
      if (&item == &items_.front()) {
        end.directory_disk = part;
        // part_offset now stands behind the header, so taking off its size gives where it began.
        end.directory_offset = out->part_offset - size;
      }
      // The count starts again at 1 when a header lands on a new part, because the end record
      // names the entries on the last part apart from the total.
      end.entries_on_disk = part == end.this_disk ? end.entries_on_disk + 1 : 1;
      end.this_disk = part;
    }
    EXPECT_EQ(write_end_records(end, out), 0);
    EXPECT_EQ(close_span_file(0, out), 0);
    // The last piece bears the archive's own name; the earlier ones are in .z01, .z02 and so on,
    // which tests read for themselves.
    return read_all(path(name));
  }

  TempFolder folder_;
  ZipHostRecorder host_;
  std::vector<Item> items_;
};

// ---------------------------------------------------------------------------
// The golden table.

Bytes local(const ZipEntry* e, uint16_t version, uint32_t compressed, uint32_t size,
            uint16_t extra_length, uint32_t time = kTime) {
  // Builds the fixed fields and the name. extra_length is just the number written in the header;
  // the caller must append the extra field itself. The flags come from local_flags, while
  // central() takes them from flags.
  Bytes b;
  b.u32(kLocalHeaderSignature).u16(version).u16(e->local_flags).u16(e->method).u32(time);
  b.u32(e->crc32).u32(compressed).u32(size).u16(e->name_length).u16(extra_length);
  b.text(reinterpret_cast<const char*>(e->name_bytes));
  return b;
}

Bytes central(const ZipEntry* e, uint16_t made_by, uint16_t needed, uint32_t compressed,
              uint32_t size, uint16_t extra_length, uint32_t offset, uint32_t time = kTime) {
  Bytes b;
  b.u32(kCentralHeaderSignature).u16(made_by).u16(needed).u16(e->flags).u16(e->method);
  b.u32(time).u32(e->crc32).u32(compressed).u32(size).u16(e->name_length).u16(extra_length);
  // These are the comment length, the starting disk and the internal attributes, then the external
  // attributes that new_entry sets. With the disk fixed at 0 the helper suits entries that begin
  // on the first part.
  b.u16(0).u16(0).u16(0).u32(0x20).u32(offset);
  b.text(reinterpret_cast<const char*>(e->name_bytes));
  return b;
}

TEST_F(HeaderWritersTest, AStoredAndADeflatedEntryByteForByte) {
  std::vector<uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
  ZipEntry* a = add(stored_item("a.txt", hello));
  ZipEntry* b = add(deflated_item("b.txt"));
  // Host 11 goes in the high byte and version 20 in the low one, giving 0x0B14 in both headers.
  // Entry a keeps host 0.
  b->version_made_by = version_field(0, kHostNtfs);
  b->version_needed = version_field(0, kHostNtfs);
  Bytes want;
  want.raw(local(a, 10, 5, 5, 0).v).raw(hello);                        // at 0
  want.raw(local(b, 0x0B14, 48, 820, 0).v).raw(kDeflated);             // at 40
  want.raw(central(a, 20, 10, 5, 5, 0, 0).v);                          // at 123
  want.raw(central(b, 0x0B14, 0x0B14, 48, 820, 0, 40).v);
  // The offsets add up from the sizes: 30 + 5 + 5 = 40, then 40 + 30 + 5 + 48 = 123, and two
  // central headers of 51 bytes make the directory 102.
  want.u32(kEndRecordSignature).u16(0).u16(0).u16(2).u16(2).u32(102).u32(123).u16(3).text("hey");
  EXPECT_EQ(write("two.zip", 0, "hey"), want.v);
}

// A Deflate entry whose compressed size is not known yet gets the Zip64
// local header once its data could grow past 4 GiB by the 7 percent
// threshold: 0xFFFFFFFF - 300,647,710 = 3,994,319,585 bytes and more.
TEST_F(HeaderWritersTest, AnUnknownCompressedSizeNearTheLimitTakesZip64) {
  // The two sizes are one byte to either side of the boundary: the larger takes Zip64, the smaller
  // does not.
  for (uint64_t size : {3994319586, 3994319585}) {
    SCOPED_TRACE(size);
    ZipEntry* e = new_entry("big.bin", kMethodDeflate, size, 0);
    SpanFile* out = open("big.zip");
    ASSERT_EQ(write_local_header(e, out), 0);
    EXPECT_EQ(close_span_file(0, out), 0);
    Bytes want;
    if (size == 3994319586) {
      want = local(e, 45, kZip64Marker, kZip64Marker, 20);
      // The field holds the uncompressed size first and then the compressed one, still 0 because
      // it is not known. Its 16 bytes and the 4 of its own header make the extra length 20.
      want.u16(kExtraZip64).u16(16).u64(size).u64(0);
      EXPECT_EQ(e->local_zip64_state, kLocalZip64Extra);
    } else {
      want = local(e, 20, 0, uint32_t(size), 0);
      EXPECT_EQ(e->uses_zip64, 0);
    }
    EXPECT_EQ(read_all(path("big.zip")), want.v);
    release_entry(e);
  }
}

// Rewritten in place after its data, a header keeps its length: one first
// written without the Zip64 extra never takes it then, whatever the final
// sizes (an internal failure rather than a header over the data).
TEST_F(HeaderWritersTest, ARewriteInPlaceNeverGrowsTheHeader) {
  // With the limit at 100 the 7 percent threshold leaves 93, so the 90 bytes announced here do not
  // yet ask for Zip64.
  zip_side.zip64_limits.max_file_size = 100;
  ZipEntry* e = add({new_entry("grows.bin", kMethodDeflate, 90, 0), {}});
  SpanFile* out = open("grows.zip");
  ASSERT_EQ(write_local_header(e, out), 0);
  EXPECT_EQ(e->local_zip64_state, kLocalZip64None);
  // Now the size is past the limit, but the extra field would need 20 bytes that the header did
  // not reserve.
  e->compressed_size = 150;
  ASSERT_NE(span_seek(out, 0, 0), ~uint64_t(0));
  // Part counting is off while the old place is written again, and goes back to its former value
  // before the output is closed.
  int32_t counting = set_part_counting(out, 0);
  EXPECT_INTERNAL_FAILURE(write_local_header(e, out), "assert", "zipfile.c");
  set_part_counting(out, counting);
  close_span_file(0, out);
}

TEST_F(HeaderWritersTest, AStoredFiveGigabyteEntryCarriesBothSizesInZip64) {
  // A stored entry's compressed size is known in advance, so both sizes stand in the local header
  // at once. Just the headers are written, which keeps the file small in spite of the sizes named.
  ZipEntry* e = add({new_entry("huge.bin", kMethodStored, 5000000000, 5000000000), {}});
  SpanFile* out = open("huge.zip");
  ASSERT_EQ(write_local_header(e, out), 0);
  prepare_central_headers(e);
  ASSERT_EQ(write_central_header(e, out), 0);
  EXPECT_EQ(close_span_file(0, out), 0);
  Bytes want = local(e, 45, kZip64Marker, kZip64Marker, 20);
  want.u16(kExtraZip64).u16(16).u64(5000000000).u64(5000000000);
  want.raw(central(e, 45, 45, kZip64Marker, kZip64Marker, 20, 0).v);
  want.u16(kExtraZip64).u16(16).u64(5000000000).u64(5000000000);
  EXPECT_EQ(read_all(path("huge.zip")), want.v);
}

TEST_F(HeaderWritersTest, AnOffsetBeyondMaxOffsetTakesTheZip64Forms) {
  // b.txt begins at 30 + 5 + 100 = 135, beyond the limit of 100. Its local header has no offset
  // field and so rises to version 45 without an extra field; the central one moves the offset
  // alone into Zip64, 4 + 8 = 12 bytes, and keeps its short sizes.
  zip_side.zip64_limits.max_offset = 100;
  std::vector<uint8_t> data(100, 'x');
  ZipEntry* a = add(stored_item("a.txt", data));
  ZipEntry* b = add(stored_item("b.txt", {'b'}));
  Bytes want;
  want.raw(local(a, 10, 100, 100, 0).v).raw(data);  // at 0
  want.raw(local(b, 45, 1, 1, 0).v).text("b");      // at 135, no local extra
  want.raw(central(a, 20, 10, 100, 100, 0, 0).v);   // at 171
  want.raw(central(b, 45, 45, 1, 1, 12, kZip64Marker).v).u16(kExtraZip64).u16(8).u64(135);
  // The 44 counts the bytes after the length field itself, 56 - 12. The record stands at 171 + 51
  // + 63 = 285, which the locator behind it repeats.
  want.u32(kZip64EndRecordSignature).u64(44).u16(45).u16(45).u32(0).u32(0);  // at 285
  want.u64(2).u64(2).u64(114).u64(171);
  want.u32(kZip64LocatorSignature).u32(0).u64(285).u32(1);
  want.u32(kEndRecordSignature).u16(0).u16(0).u16(2).u16(2).u32(114).u32(kZip64Marker).u16(0);
  EXPECT_EQ(write("offset.zip"), want.v);
}

// A header that moves whole to the next part can only learn its place
// afterwards: written short at part 1's end, it lands at offset 0 of part
// 2, beyond MaxParts 1, and is written again there in Zip64 form.
TEST_F(HeaderWritersTest, AHeaderMovedBeyondMaxPartsIsRewrittenInPlace) {
  zip_side.zip64_limits.max_parts = 1;
  // Part 1 holds the marker, the header of 35 bytes and 61 bytes of data. The other 89 leave 11
  // bytes in part 2, too few for the next header of 35, so it moves to part 3, which is disk 2
  // counted from 0.
  add(stored_item("a.txt", std::vector<uint8_t>(150, 'a')));
  ZipEntry* b = add(stored_item("b.txt", {'b'}));
  write("parts.zip", 100);
  EXPECT_EQ(b->disk, 2u);
  EXPECT_EQ(b->local_header_offset, 0u);
  Bytes want = local(b, 45, 1, 1, 0);
  want.text("b");
  std::vector<uint8_t> third = read_all(path("parts.z03"));
  ASSERT_GE(third.size(), want.v.size());
  // Just the beginning is compared, because central headers follow in the same part.
  EXPECT_EQ(std::vector<uint8_t>(third.begin(), third.begin() + want.v.size()), want.v);
}

TEST_F(HeaderWritersTest, SixtyFiveThousandFiveHundredAndThirtyFiveEntriesNeedZip64) {
  // 0xFFFF in the count field is itself the sign to look in the Zip64 record, so 65,535 entries
  // cannot be written plainly, while 65,534 can.
  for (uint64_t count : {65534, 65535}) {
    SCOPED_TRACE(count);
    SpanFile* out = open("end.zip");
    ASSERT_EQ(write_end_records({0, 0, count, count, 1000, 5000, 0, nullptr}, out), 0);
    EXPECT_EQ(close_span_file(0, out), 0);
    Bytes want;
    uint16_t counts = uint16_t(count);
    if (count == 65535) {
      want.u32(kZip64EndRecordSignature).u64(44).u16(45).u16(45).u32(0).u32(0);
      // Nothing is written before the end records here. The size 1000 and the offset 5000 are made
      // up and must come through unchanged, and the locator points to offset 0.
      want.u64(count).u64(count).u64(1000).u64(5000);
      want.u32(kZip64LocatorSignature).u32(0).u64(0).u32(1);
      counts = 0xFFFF;
    }
    want.u32(kEndRecordSignature).u16(0).u16(0).u16(counts).u16(counts).u32(1000).u32(5000);
    want.u16(0);
    EXPECT_EQ(read_all(path("end.zip")), want.v);
  }
}

TEST_F(HeaderWritersTest, WhenTheEndRecordsNeedZip64) {
  // The rules differ at the edge: an entry count needs Zip64 as soon as it reaches 65,535, whether
  // in total or on the last disk, but a disk number, a size or an offset only once it is greater
  // than its largest value.
  const struct {
    const char* title;
    DirectoryEnd end;
    bool zip64;
  } cases[] = {
      {"all small", {0, 0, 10, 10, 1000, 5000, 0, nullptr}, false},
      {"disk 65,535 is written 0xFFFF", {65535, 65535, 10, 10, 1000, 5000, 0, nullptr}, false},
      {"disk 65,536", {0, 65536, 10, 10, 1000, 5000, 0, nullptr}, true},
      {"directory of exactly 0xFFFFFFFF bytes", {0, 0, 1, 1, 0xFFFFFFFF, 0, 0, nullptr}, false},
      {"directory of 4 GiB", {0, 0, 1, 1, 0x100000000, 0, 0, nullptr}, true},
      {"offset 0xFFFFFFFF", {0, 0, 1, 1, 46, 0xFFFFFFFF, 0, nullptr}, false},
      {"offset beyond it", {0, 0, 1, 1, 46, 0x100000000, 0, nullptr}, true},
      {"65,535 on this disk only", {0, 0, 1, 65535, 46, 0, 0, nullptr}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(end_records_need_zip64(c.end), c.zip64) << c.title;
  // With the first argument false the value is cut to the width of the field, so 0x100000005
  // becomes 5. With true, a value past the limit becomes the marker and a smaller one, such as
  // 65534, stays as it is.
  EXPECT_EQ(cap_u16_field(false, 65535, 65535), 0xFFFF);
  EXPECT_EQ(cap_u16_field(true, 65534, 65535), 65534);
  EXPECT_EQ(cap_u32_field(true, 0x100000005, 0xFFFFFFFF), kZip64Marker);
  EXPECT_EQ(cap_u32_field(false, 0x100000005, 0xFFFFFFFF), 5u);
}

TEST_F(HeaderWritersTest, ForcedZip64KeepsAnEmptyCentralField) {
  zip_side.zip64_limits.force_zip64_format = 1;
  ZipEntry* a = add(stored_item("a.txt", {'a'}));
  Bytes want;
  want.raw(local(a, 45, 1, 1, 0).v).text("a");
  // No value needs the long form, so the field is just its id and a length of 0, four bytes in
  // all. That makes the central header 46 + 5 + 4 = 55 bytes, and the end record begins at 36 + 55
  // = 91.
  want.raw(central(a, 45, 45, 1, 1, 4, 0).v).u16(kExtraZip64).u16(0);  // at 36
  want.u32(kZip64EndRecordSignature).u64(44).u16(45).u16(45).u32(0).u32(0);  // at 91
  want.u64(1).u64(1).u64(55).u64(36);
  want.u32(kZip64LocatorSignature).u32(0).u64(91).u32(1);
  want.u32(kEndRecordSignature).u16(0).u16(0).u16(1).u16(1).u32(55).u32(36).u16(0);
  EXPECT_EQ(write("forced.zip"), want.v);
  EXPECT_EQ(a->local_zip64_state, kLocalZip64None);
}

TEST_F(HeaderWritersTest, EndRecordsThatCrossIntoTheNextPartStandWholeThere) {
  ZipEntry* a = add(stored_item("a.txt", {'h', 'e', 'l', 'l', 'o'}));
  // Marker 4, entry 40, central header 51: 95 bytes; the end record does
  // not fit into the first 100.
  std::vector<uint8_t> last = write("moved.zip", 100);
  Bytes want;
  // The end record is on disk 1, which holds none of the directory, hence 0 entries there and 1 in
  // total. The directory began on disk 0 at 4 + 40 = 44.
  want.u32(kEndRecordSignature).u16(1).u16(0).u16(0).u16(1).u32(51).u32(44).u16(0);
  EXPECT_EQ(last, want.v);
  Bytes first;
  first.u32(kSpanningMarker).raw(local(a, 10, 5, 5, 0).v).text("hello");
  first.raw(central(a, 20, 10, 5, 5, 0, 4).v);
  EXPECT_EQ(read_all(path("moved.z01")), first.v);
}

TEST_F(HeaderWritersTest, TheArchiveTimeStandsInEveryHeaderButOfUndatedEntries) {
  zip_side.archive_time = DosDateTime(kOther);
  ZipEntry* a = add(stored_item("a.txt", {'a'}));
  ZipEntry* b = add(stored_item("b.txt", {'b'}));
  b->dos_time = 0;
  // Large enough to take the Zip64 field in its local header, so the time is also checked in a
  // header of that form.
  ZipEntry* c = add({new_entry("c.bin", kMethodDeflate, 4000000000, 0), {}});
  std::vector<uint8_t> bytes = write("times.zip");
  auto at = [&](size_t offset) {
    return uint32_t(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                    bytes[offset + 3] << 24);
  };
  const struct {
    const ZipEntry* entry;
    uint32_t time;
  } cases[] = {{a, kOther}, {b, 0}, {c, kOther}};
  // Where the directory starts: two entries of 30 + 5 + 1 bytes, then the last local header with
  // its name and a Zip64 field of 20 bytes, and no data.
  size_t central_at = 36 + 36 + 30 + 5 + 20;
  for (const auto& w : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(w.entry->name_bytes));
    EXPECT_EQ(at(size_t(w.entry->local_header_offset) + kLocalDosTime), w.time);
    EXPECT_EQ(at(central_at + kCentralDosTime), w.time);
    central_at += kCentralHeaderSize + w.entry->name_length + w.entry->central_extra_length;
    // The archive's time goes into the written bytes alone; the entry in memory is left as it was.
    EXPECT_EQ(w.entry->dos_time, w.entry == b ? 0u : kTime) << "the entry keeps its time";
  }
}

TEST_F(HeaderWritersTest, DescriptorsOfSixteenAndTwentyFourBytes) {
  // Both sizes are above 32 bits, so the short form shows the cut: 0x100000001 is written as 1 and
  // 0x123456789 as 0x23456789. In a descriptor the compressed size comes first, the reverse of the
  // Zip64 field.
  ZipEntry* e = new_entry("d.bin", kMethodDeflate, 0x123456789, 0x100000001);
  e->crc32 = 0xCAFEF00D;
  for (uint8_t zip64 : {0, 1}) {
    e->uses_zip64 = zip64;
    SpanFile* out = open("descriptor.bin");
    ASSERT_EQ(write_data_descriptor(e, out), 0);
    EXPECT_EQ(close_span_file(0, out), 0);
    Bytes want;
    want.u32(kDataDescriptorSignature).u32(0xCAFEF00D);
    if (zip64)
      want.u64(0x100000001).u64(0x123456789);
    else
      want.u32(1).u32(0x23456789);
    EXPECT_EQ(read_all(path("descriptor.bin")), want.v);
  }
  release_entry(e);
}

TEST_F(HeaderWritersTest, VersionsByMethodFlagsAndLimits) {
  // In these cases the version made by is at least 20, even where a plain stored entry needs just
  // 10. A version of 63 survives on a PPMd entry unless full is set, while a 46 left over on a
  // Deflate entry drops to 20.
  const struct {
    const char* title;
    uint16_t method;
    uint16_t flags;
    uint16_t before;  // version needed, host 11 in both fields
    bool full;
    uint8_t needed;
    uint8_t made_by;
  } cases[] = {
      {"stored", kMethodStored, 0, 0, false, 10, 20},
      {"stored and encrypted", kMethodStored, kFlagEncrypted, 0, false, 20, 20},
      {"Deflate", kMethodDeflate, 0, 0, false, 20, 20},
      {"Deflate64", kMethodDeflate64, 0, 0, false, 21, 21},
      {"method 10", kMethodDclImplode, 0, 0, false, 25, 25},
      {"patched data", kMethodDeflate, kFlagPatchData, 0, false, 27, 27},
      {"bzip2", kMethodBzip2, 0, 0, false, 46, 46},
      {"PPMd keeps 63", kMethodPpmd, 0, 63, false, 63, 63},
      {"PPMd recomputed", kMethodPpmd, 0, 63, true, 20, 20},
      {"46 is recomputed", kMethodDeflate, 0, 46, false, 20, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ZipEntry e;
    e.method = c.method;
    e.flags = c.flags;
    // Both fields start with host 11, which must still be there after the low byte is worked out
    // anew.
    e.version_needed = version_field(uint8_t(c.before), kHostNtfs);
    e.version_made_by = version_field(uint8_t(c.before), kHostNtfs);
    set_entry_versions(&e, c.full);
    EXPECT_EQ(e.version_needed, version_field(c.needed, kHostNtfs));
    EXPECT_EQ(e.version_made_by, version_field(c.made_by, kHostNtfs));
  }

  ZipEntry aes;
  aes.method = kMethodAes;
  aes.local_extras.Append(new TkExtraAesCrypt(kMethodBzip2));
  set_entry_versions(&aes, false);
  EXPECT_EQ(aes.version_needed, 46) << "AES counts by the method in its 0x9901 field";

  ZipEntry big;
  // 4 GiB is one byte more than a 32-bit field can hold, so the size alone brings version 45.
  big.compressed_size = 0x100000000;
  set_entry_versions(&big, false);
  EXPECT_EQ(big.version_needed, 45);
  zip_side.zip64_limits.force_zip64_format = 1;
  ZipEntry small;
  set_entry_versions(&small, false);
  EXPECT_EQ(small.version_needed, 45);
  // The entry already stands at 46 for bzip2, above the 45 that Zip64 asks for.
  raise_versions_to_zip64(&aes);
  EXPECT_EQ(aes.version_needed, 46) << "raising never lowers";
}

// ---------------------------------------------------------------------------
// Archives for the oracles (header_writers_oracles.py): each in the folder
// "written" of the current folder, entries named after their content.

class WrittenArchives : public HeaderWritersTest {
 protected:
  void SetUp() override {
    HeaderWritersTest::SetUp();
    // The result is not checked, since the folder may be there from an earlier run.
    CreateDirectoryA("written", nullptr);
  }
  // The directory of one entry whose data is written, and the end records;
  // closes the output.
  static void finish_one_entry(ZipEntry* e, SpanFile* out) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // line.
    ASSERT_TRUE(span_end_record(out, 0));
    uint64_t start = out->part_offset;
    prepare_central_headers(e);
    ASSERT_EQ(write_central_header(e, out), 0);
    // The length of the directory is how far the output moved since start. Disk 0 and a count of 1
    // are fixed, so the output must be undivided and hold one entry.
    ASSERT_EQ(write_end_records({0, 0, 1, 1, out->part_offset - start, start, 0, nullptr}, out), 0);
    EXPECT_EQ(close_span_file(0, out), 0);
  }
  // Writes the archive and moves it, every part of it, to "written".
  void Keep(const std::string& stem, uint64_t part_size = 0) {
    write((stem + ".zip").c_str(), part_size);
    // Parts are moved in order until one is missing. An undivided archive has no .z01, so the loop
    // ends at once.
    for (int part = 1;; part++) {
      char suffix[8];
      snprintf(suffix, sizeof suffix, ".z%02d", part);
      std::string piece = stem + suffix;
      if (!MoveFileExA(path(piece.c_str()).c_str(), ("written\\" + piece).c_str(),
                       MOVEFILE_REPLACE_EXISTING))
        break;
    }
    ASSERT_TRUE(MoveFileExA(path((stem + ".zip").c_str()).c_str(),
                            ("written\\" + stem + ".zip").c_str(), MOVEFILE_REPLACE_EXISTING));
  }
};

// A stored file, a deflated one and a folder, under the default limits and
// with each limit lowered so that the Zip64 forms appear.
TEST_F(WrittenArchives, UnderEachLimit) {
  // Each limit is one that the three entries exceed or reach: the text of 820 bytes is over 100,
  // the second entry begins at 30 + 10 + 6 = 46 and so beyond 30, and the number of entries is 3.
  const struct {
    const char* stem;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*lower)(Zip64Limits& limits);
    uint64_t part_size;
  } cases[] = {
      {"plain", [](Zip64Limits&) {}, 0},
      {"sizes64", [](Zip64Limits& l) { l.max_file_size = 100; }, 0},
      {"offsets64", [](Zip64Limits& l) { l.max_offset = 30; }, 0},
      {"counts64", [](Zip64Limits& l) { l.max_files = 3; }, 0},
      {"forced64", [](Zip64Limits& l) { l.force_zip64_format = 1; }, 0},
      {"parts", [](Zip64Limits& l) { l.max_parts = 2; }, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    zip_side.zip64_limits = Zip64Limits();
    c.lower(zip_side.zip64_limits);
    // Each case needs fresh entries, because writing changes their offsets, versions and extra
    // fields. Clearing the list also keeps add() from linking a new entry to a released one.
    for (Item& item : items_) release_entry(item.entry);
    items_.clear();
    add(stored_item("stored.txt", {'h', 'e', 'l', 'l', 'o', '\n'}));
    add(deflated_item("deflated.txt"));
    add(stored_item("folder/", {}));
    // 0x10 is the DOS attribute of a folder, in place of the 0x20 that new_entry sets.
    items_.back().entry->external_attributes = 0x10;
    Keep(c.stem, c.part_size);
  }
}

TEST_F(WrittenArchives, ADeflatedEntryWithItsDescriptor) {
  Item item = deflated_item("deflated.txt");
  // The flag must stand in both headers, and the local one is written from local_flags.
  item.entry->flags = item.entry->local_flags = kFlagDataDescriptor;
  add(item);
  SpanFile* out = open("descriptor.zip");
  ZipEntry* e = item.entry;
  uint32_t crc = e->crc32;
  // The local header goes out as if the data were still to come, with the CRC and both sizes 0.
  // They are kept aside and put back before the descriptor, since the descriptor and the central
  // header take them from the entry.
  e->crc32 = 0;
  e->compressed_size = e->uncompressed_size = 0;
  ASSERT_EQ(write_local_header(e, out), 0);
  ASSERT_TRUE(span_write(out, kDeflated.data(), kDeflated.size(), 0));
  e->crc32 = crc;
  e->compressed_size = kDeflated.size();
  e->uncompressed_size = kText.size();
  ASSERT_EQ(write_data_descriptor(e, out), 0);
  finish_one_entry(e, out);
  ASSERT_TRUE(MoveFileExA(path("descriptor.zip").c_str(), "written\\descriptor.zip",
                          MOVEFILE_REPLACE_EXISTING));
}

// A real stored entry of 5 GiB under the default limits, for
// header_writers_huge.py (slow; written only when TK_HUGE_ARCHIVE names
// the file).
TEST_F(WrittenArchives, AStoredFiveGibibyteEntry) {
  const char* target = getenv("TK_HUGE_ARCHIVE");
  if (target == nullptr) GTEST_SKIP() << "header_writers_huge.py writes it";
  std::vector<uint8_t> block(1 << 20);
  // The second term shifts the pattern every 251 bytes, so the block does not simply repeat every
  // 256.
  for (size_t i = 0; i < block.size(); i++) block[i] = uint8_t(i * 7 + i / 251);
  constexpr uint64_t kBlocks = 5 * 1024;
  uint32_t crc = 0;
  // The local header comes before the data and is not written again, so the CRC of the 5120 blocks
  // is worked out in a pass of its own.
  for (uint64_t i = 0; i < kBlocks; i++) crc = update_crc32(crc, block.data(), uint32_t(block.size()));
  // The item holds no data, because the blocks are written directly below. Adding it just makes
  // TearDown release the entry.
  ZipEntry* e = add({new_entry("huge.bin", kMethodStored, kBlocks << 20, kBlocks << 20), {}});
  e->crc32 = crc;
  SpanFile* out = open_span_file(FidString(target, CodePage::kAnsi), 1, 0, 0, 0, 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(write_local_header(e, out), 0);
  for (uint64_t i = 0; i < kBlocks; i++) ASSERT_TRUE(span_write(out, block.data(), block.size(), 0));
  finish_one_entry(e, out);
}

}  // namespace

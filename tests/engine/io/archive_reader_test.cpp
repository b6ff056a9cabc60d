// The multi-part reader: reads that run on over part boundaries, seeks,
// positioning inside and outside the buffered bytes, repositioning, and
// whole sets that Info-ZIP's zip split (make_part_sets.py)
// read entry by entry as zip wrote them.
#include "io/archive_reader.h"

#include "reader_host.h"

#include "byte_order.h"
#include "crc32.h"
#include "method_host.h"
#include "zip_format.h"

#include "failure_double.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>

namespace {

// backup.z01 ... backup.z04 and the last part backup.zip.
const std::vector<PartFile> kFiveParts = {{"backup.z01", 20000}, {"backup.z02", 20000},
                                          {"backup.z03", 20000}, {"backup.z04", 20000},
                                          {"backup.zip", 30000}};
// The middle part is empty.
const std::vector<PartFile> kEmptyMiddle = {
    {"backup.z01", 20000}, {"backup.z02", 0}, {"backup.zip", 20000}};

TEST(ArchiveReaderTest, AReadRunsOnIntoTheNextPartWithOneBoundary) {
  ReaderHost host;
  host.write_parts(kFiveParts);
  ArchiveReader* r = host.open("backup.zip", 4);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(position_archive_input(r, 3, 19900));
  EXPECT_EQ(input_count, int32_t(kInputBufferSize));
  EXPECT_TRUE(host.input_is_stream_from(host.start(3) + 19900));
  ASSERT_EQ(r->boundaries.size(), 1u);
  EXPECT_EQ(r->boundaries[0].disk, 4u);
  EXPECT_EQ(r->boundaries[0].buffer_position, 100);
  EXPECT_EQ(r->buffer_start_disk, 3u);
  EXPECT_EQ(r->buffer_start_offset, 19900u);
  EXPECT_EQ(r->buffer_end_disk, 4u);
  EXPECT_EQ(r->buffer_end_offset, kInputBufferSize - 100);
  EXPECT_TRUE(host.log.empty()) << "numbered parts beside the archive need no question";

  // At the end of the last part a read is short, and then empty; not -1.
  ASSERT_TRUE(position_archive_input(r, 4, 29990));
  EXPECT_EQ(input_count, 10);
  EXPECT_TRUE(host.input_is_stream_from(host.start(4) + 29990));
  EXPECT_EQ(archive_read(r, unzip_shared.input_buffer, kInputBufferSize, 0), 0);
  EXPECT_FALSE(position_archive_input(r, 4, 30000)) << "no data there";
}

TEST(ArchiveReaderTest, AnEmptyMiddlePartGivesTwoBoundariesAtOnePosition) {
  ReaderHost host;
  host.write_parts(kEmptyMiddle);
  ArchiveReader* r = host.open("backup.zip", 2);
  ASSERT_TRUE(position_archive_input(r, 0, 19000));
  EXPECT_EQ(input_count, int32_t(kInputBufferSize));
  EXPECT_TRUE(host.input_is_stream_from(19000));
  ASSERT_EQ(r->boundaries.size(), 2u);
  EXPECT_EQ(r->boundaries[0].disk, 1u);
  EXPECT_EQ(r->boundaries[1].disk, 2u);
  EXPECT_EQ(r->boundaries[0].buffer_position, 1000);
  EXPECT_EQ(r->boundaries[1].buffer_position, 1000);
}

// After a reposition the recorded start names the part and offset of the
// buffer's first byte, whichever boundary the input stood on: so a place
// in the buffer is found there again without reading.
TEST(ArchiveReaderTest, RepositioningKeepsTheStartOnTheFirstByte) {
  ReaderHost host;
  host.write_parts(kEmptyMiddle);
  ArchiveReader* r = host.open("backup.zip", 2);
  const uint64_t from = 19000;
  const uint64_t data = 21000;  // from there to the set's end
  // Taken bytes: in part 0, its last byte, up to the boundary (where the
  // empty part and part 2 begin), past it, all but one.
  for (int32_t taken : {1, 999, 1000, 1001, 16383}) {
    SCOPED_TRACE(taken);
    ASSERT_TRUE(position_archive_input(r, 0, from));
    ASSERT_EQ(input_pointer, unzip_shared.input_buffer);
    input_pointer += taken;
    input_count -= taken;
    int32_t expected_added = int32_t(std::min<uint64_t>(taken, data - kInputBufferSize));
    EXPECT_EQ(reposition_archive_input(), expected_added);
    EXPECT_EQ(input_pointer, unzip_shared.input_buffer);
    EXPECT_EQ(input_count, int32_t(std::min<uint64_t>(kInputBufferSize, data - taken)));
    EXPECT_TRUE(host.input_is_stream_from(from + taken));
    uint64_t global = from + taken;
    uint64_t part = global < 20000 ? 0 : 2;
    uint64_t offset = global < 20000 ? global : global - 20000;
    EXPECT_EQ(r->buffer_start_disk, part);
    EXPECT_EQ(r->buffer_start_offset, offset);
    int32_t count = input_count;
    input_pointer += 7;
    input_count -= 7;
    EXPECT_TRUE(position_archive_input(r, part, offset));
    EXPECT_EQ(input_pointer, unzip_shared.input_buffer) << "found in the buffer";
    EXPECT_EQ(input_count, count);
  }
  EXPECT_EQ(reposition_archive_input(), 0) << "nothing to move at the set's end";
}

// Bytes rewritten on disk after the buffer was filled show which positions
// were served from the buffer.
TEST(ArchiveReaderTest, PositionsInTheBufferReadNoFile) {
  ReaderHost host;
  host.write_parts(kFiveParts);
  ArchiveReader* r = host.open("backup.zip", 4);
  ASSERT_TRUE(position_archive_input(r, 3, 19900));
  const uint64_t moved = 1000000;  // the files now hold the stream from here
  host.rewrite("backup.z04", moved, 20000);
  host.rewrite("backup.zip", moved + 20000, 30000);
  struct Case {
    uint64_t part, offset, stream;
  };
  const Case kBuffered[] = {{3, 19950, host.start(3) + 19950},   // on the start part
                            {4, 50, host.start(4) + 50},          // on a later part
                            {3, 20000, host.start(4)},            // a part's end: the next's start
                            {3, 19900, host.start(3) + 19900}};   // the buffer's first byte
  for (const Case& c : kBuffered) {
    EXPECT_TRUE(position_archive_input(r, c.part, c.offset));
    EXPECT_TRUE(host.input_is_stream_from(c.stream)) << c.part << ":" << c.offset;
    EXPECT_EQ(unzip_shared.input_buffer + kInputBufferSize, input_pointer + input_count);
  }
  const Case kRead[] = {{3, 19899, moved + 19899},        // before the start
                        {4, 16284, moved + 20000 + 16284}};  // past the end
  for (const Case& c : kRead) {
    EXPECT_TRUE(position_archive_input(r, c.part, c.offset));
    EXPECT_EQ(input_pointer, unzip_shared.input_buffer);
    EXPECT_TRUE(host.input_is_stream_from(c.stream)) << c.part << ":" << c.offset;
  }
}

TEST(ArchiveReaderTest, SeeksSwitchPartsOnlyWhenAskedAndNeverPastTheLast) {
  ReaderHost host;
  host.write_parts(kFiveParts);
  ArchiveReader* r = host.open("backup.zip", 4);
  EXPECT_EQ(archive_seek(r, 0, kOpenPart, 5), 5);
  EXPECT_EQ(r->current_disk, 4u);
  EXPECT_EQ(archive_seek(r, 0, 5, 0), -1);
  EXPECT_EQ(archive_seek(r, 0, 0x100000004ull, 0), -1) << "no wrap onto part 4";
  EXPECT_EQ(archive_seek(r, 1, kOpenPart, 0), 5) << "the open part is kept";
  EXPECT_EQ(archive_seek(r, 0, 1, 7), 7);
  EXPECT_EQ(r->current_disk, 1u);
  uint8_t byte = 0;
  EXPECT_EQ(archive_read(r, &byte, 1, 0), 1);
  EXPECT_EQ(byte, stream_byte(host.start(1) + 7));
  EXPECT_FALSE(position_archive_input(r, 9, 0));
}

TEST(ArchiveReaderTest, OnePartArchiveIsShiftedByItsPrefix) {
  ReaderHost host;
  host.write_parts({{"one.zip", 5000}});
  ArchiveReader* r = host.open("one.zip", 0);
  unzip_shared.archive_prefix_bytes = 100;
  ASSERT_TRUE(position_archive_input(r, 0, 0));
  EXPECT_EQ(input_count, 4900);
  EXPECT_TRUE(host.input_is_stream_from(100));
  EXPECT_EQ(archive_seek(r, 0, 3, 10), 10) << "one part: the part number is not looked at";

  unzip_shared.archive_prefix_bytes = -100;
  EXPECT_TRUE(host.log.empty());
  EXPECT_FALSE(position_archive_input(r, 0, 50));
  ASSERT_EQ(host.log.size(), 2u);
  EXPECT_EQ(host.log[0], "print Schwerwiegender Fehler [" + host.path("one.zip") +
                             "]: Tarlok konnte beim Testen/Extrahieren die Datei #-1 im Archiv "
                             "nicht lesen.\n");
  EXPECT_EQ(host.log[1], "print M\xF6gliche Ursache: Datei\xFC" "bertragungsfehler\n");
  ASSERT_TRUE(position_archive_input(r, 0, 100));
  EXPECT_TRUE(host.input_is_stream_from(0));

  unzip_shared.archive_prefix_bytes = 100;
  EXPECT_FALSE(position_archive_input(r, 0, INT64_MAX - 50)) << "no wrap";
  EXPECT_EQ(host.log.size(), 2u);
}

// The directory walk asks which part the input is on: the part of the next
// byte (noted), the part of the last byte taken, the start of the next part.
TEST(ArchiveReaderTest, TheInputsPartIsFollowedOverAnEmptyPart) {
  ReaderHost host;
  host.write_parts({{"backup.z01", 20000}, {"backup.z02", 0}, {"backup.z03", 20000},
                    {"backup.zip", 100}});
  ArchiveReader* r = host.open("backup.zip", 3);
  ASSERT_TRUE(position_archive_input(r, 0, 19900));
  note_input_disk(r);
  input_pointer += 100;  // up to the boundary: the last byte taken is part 0's
  input_count -= 100;
  EXPECT_FALSE(input_disk_changed(r));
  input_pointer += 1;
  input_count -= 1;
  EXPECT_TRUE(input_disk_changed(r));
  note_input_disk(r);  // part 2
  ASSERT_TRUE(advance_to_next_input_disk(r));
  EXPECT_TRUE(host.input_is_stream_from(host.start(3)));
  EXPECT_EQ(r->current_disk, 3u);
}

// The archive report's place of the next byte: the part it comes from (an
// empty part has none) and its offset there.
TEST(ArchiveReaderTest, TheNextBytesPartAndOffsetFollowTheBoundaries) {
  ReaderHost host;
  host.write_parts({{"backup.z01", 20000}, {"backup.z02", 0}, {"backup.z03", 20000},
                    {"backup.zip", 100}});
  ASSERT_NE(host.open("backup.zip", 3), nullptr);
  ASSERT_TRUE(position_archive_input(unzip_shared.archive_reader, 0, 19900));
  const struct { int32_t step; uint32_t disk; uint64_t offset; } places[] = {
      {0, 0, 19900}, {99, 0, 19999}, {1, 2, 0}, {50, 2, 50}};
  for (const auto& place : places) {
    input_pointer += place.step;
    input_count -= place.step;
    EXPECT_EQ(input_disk_number(), place.disk);
    EXPECT_EQ(input_part_offset(), place.offset);
  }
}

// ---------------------------------------------------------------------------
// Sets split by Info-ZIP's zip (stored entries, 64 KiB parts).

// The unzip input's refill over a given reader: the buffer's start and end
// noted around a fresh fill.
bool refill(ArchiveReader* r) {
  note_buffer_start(r);
  int32_t got = archive_read(r, unzip_shared.input_buffer, kInputBufferSize, 0);
  input_pointer = unzip_shared.input_buffer;
  input_count = got > 0 ? got : 0;
  note_buffer_end(r);
  return got > 0;
}

bool take(ArchiveReader* r, uint8_t* out, uint32_t size) {
  for (uint32_t i = 0; i < size; i++) {
    if (input_count == 0 && !refill(r)) return false;
    out[i] = *input_pointer++;
    input_count--;
  }
  return true;
}

struct CentralEntry {
  std::string name;
  uint64_t disk;
  uint64_t offset;
  uint32_t crc;
  uint32_t size;
};

std::string part_sets() {
  const char* sets = getenv("TK_PART_SETS");
  return sets != nullptr ? sets : "";
}

TEST(ArchiveReaderTest, SetsSplitByZipReadAsZipWroteThem) {
  ASSERT_FALSE(part_sets().empty()) << "TK_PART_SETS names the sets of make_part_sets.py";
  // small: four parts; hundred: 101 parts, the last numbered one backup.z100.
  for (const char* set : {"small", "hundred"}) {
    SCOPED_TRACE(set);
    std::string archive = part_sets() + "\\" + set + "\\backup.zip";
    std::string last = file_bytes(archive);
    ASSERT_GE(last.size(), kEndRecordSize);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(last.data()) + last.size() - kEndRecordSize;
    ASSERT_EQ(read_u32_le(end), kEndRecordSignature);
    ReaderHost host;
    unzip_shared.archive_reader =
        open_archive_input(FidString(archive.c_str(), CodePage::kAnsi), 0x8000, 0x40);
    ArchiveReader* r = unzip_shared.archive_reader;
    ASSERT_NE(r, nullptr);
    set_archive_disks(r, read_u16_le(end + kEndDisk), read_u16_le(end + kEndDisk));

    ASSERT_TRUE(position_archive_input(r, read_u16_le(end + kEndDirectoryDisk),
                                       read_u32_le(end + kEndDirectoryOffset)));
    std::vector<CentralEntry> entries;
    for (uint16_t i = 0; i < read_u16_le(end + kEndTotalEntries); i++) {
      uint8_t h[kCentralHeaderSize];
      ASSERT_TRUE(take(r, h, kCentralHeaderSize));
      ASSERT_EQ(read_u32_le(h), kCentralHeaderSignature);
      std::string name(read_u16_le(h + kCentralNameLength), '\0');
      ASSERT_TRUE(take(r, reinterpret_cast<uint8_t*>(&name[0]), uint32_t(name.size())));
      std::string rest(read_u16_le(h + kCentralExtraLength) + read_u16_le(h + kCentralCommentLength), '\0');
      ASSERT_TRUE(take(r, reinterpret_cast<uint8_t*>(&rest[0]), uint32_t(rest.size())));
      entries.push_back({name, read_u16_le(h + kCentralDiskStart),
                         read_u32_le(h + kCentralLocalHeaderOffset), read_u32_le(h + kCentralCrc32),
                         read_u32_le(h + kCentralCompressedSize)});
    }
    ASSERT_EQ(entries.size(), 3u);
    for (const CentralEntry& e : entries) {
      SCOPED_TRACE(e.name);
      ASSERT_TRUE(position_archive_input(r, e.disk, e.offset));
      uint8_t h[kLocalHeaderSize];
      ASSERT_TRUE(take(r, h, kLocalHeaderSize));
      EXPECT_EQ(read_u32_le(h), kLocalHeaderSignature);
      std::string name(read_u16_le(h + kLocalNameLength), '\0');
      ASSERT_TRUE(take(r, reinterpret_cast<uint8_t*>(&name[0]), uint32_t(name.size())));
      EXPECT_EQ(name, e.name);
      std::string extra(read_u16_le(h + kLocalExtraLength), '\0');
      ASSERT_TRUE(take(r, reinterpret_cast<uint8_t*>(&extra[0]), uint32_t(extra.size())));
      uint32_t crc = 0;
      for (uint32_t done = 0; done < e.size;) {
        if (input_count == 0) {
          ASSERT_TRUE(refill(r));
        }
        uint32_t n = std::min<uint32_t>(uint32_t(input_count), e.size - done);
        crc = update_crc32(crc, input_pointer, n);
        input_pointer += n;
        input_count -= int32_t(n);
        done += n;
      }
      EXPECT_EQ(crc, e.crc);
    }
    EXPECT_TRUE(host.log.empty());
  }
}

}  // namespace

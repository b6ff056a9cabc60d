// The unzip side's input: the end-record search over block joins, the
// entry limit of the input buffer, and the names and comments that follow
// headers, on files built byte by byte; check_multi_volume's quiet
// callbacks in process.
#include "unzip/unzip_input.h"

#include "frame/host_callbacks.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "io/archive_reader.h"
#include "reader_host.h"
#include "tkarc.h"

#include "byte_order.h"
#include "method_host.h"
#include "zip_format.h"

#include "failure_double.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds an end record byte by byte, low byte first, so the bytes do not depend on struct packing
// or on the code under test. One disk value fills both disk fields and one count fills both entry
// fields. comment_length is only written into its field: the caller appends the comment, and may
// append fewer bytes than declared to imitate a cut archive.
std::string end_record_bytes(uint16_t disk, uint16_t entries, uint32_t size, uint32_t offset,
                             uint16_t comment_length) {
  uint8_t r[kEndRecordSize] = {};
  auto put16 = [&](uint32_t at, uint16_t v) { r[at] = uint8_t(v); r[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](uint32_t at, uint32_t v) { put16(at, uint16_t(v)); put16(at + 2, uint16_t(v >> 16)); };
  put32(0, kEndRecordSignature);
  put16(kEndDisk, disk);
  put16(kEndDirectoryDisk, disk);
  put16(kEndEntriesOnDisk, entries);
  put16(kEndTotalEntries, entries);
  put32(kEndDirectorySize, size);
  put32(kEndDirectoryOffset, offset);
  put16(kEndCommentLength, comment_length);
  return std::string(reinterpret_cast<char*>(r), sizeof r);
}

// The host, the run's buffers and the archive reader over one file.
class InputFixture : public ::testing::Test {
 protected:
  // The buffers hang on globals that outlive the fixture, so each pointer is nulled after the
  // delete and the next test does not start with a dangling one. delete[] accepts null, which
  // covers a test that never called open().
  ~InputFixture() override {
    delete[] conversion_buffer;
    conversion_buffer = nullptr;
    delete[] unzip_shared.header_buffer;
    unzip_shared.header_buffer = nullptr;
  }

  // Can be called several times in one test: the reader of the previous file is closed before its
  // pointer is overwritten. An ASSERT in a helper leaves only the helper, so a failed open is
  // reported but the test goes on to its next line.
  void open(const std::string& bytes) {
    write_file(host_.path("a.zip"), bytes);
    allocate_unzip_buffers();
    close_archive_input(unzip_shared.archive_reader);
    unzip_shared.archive_reader =
        open_archive_input(FidString(host_.path("a.zip").c_str(), CodePage::kAnsi), 0x8000, 0x40);
    ASSERT_NE(unzip_shared.archive_reader, nullptr);
    // The size and name are filled in by hand, because only the reader is opened here and no full
    // run is started.
    unzip_shared.archive_size = bytes.size();
    unzip_shared.archive_name = FidString("a.zip", CodePage::kAnsi);
  }

  // Positions the input at offset of the one-part file.
  void seek(uint64_t offset) {
    // The disk numbers come first, so that the positioning to disk 0 meets a one-part archive
    // whatever an earlier search stored, such as the last_disk of 3 in the long-comment test.
    set_archive_disks(unzip_shared.archive_reader, 0, 0);
    ASSERT_TRUE(position_archive_input(unzip_shared.archive_reader, 0, offset));
  }

  // Compares only the start of each line, so a test can leave out the variable end of a message. A
  // line shorter than start never matches.
  bool logged(const std::string& start) const {
    for (const std::string& line : host_.log)
      if (line.compare(0, start.size(), start) == 0) return true;
    return false;
  }

  ReaderHost host_;
};

// One file layout for the search. result is the return value of find_end_record: 0 when the record
// is found, 2 when it is not.
struct EndCase {
  const char* what;
  uint64_t size;       // of the file
  uint64_t at;         // where the end record starts; -1: none
  int32_t result;
};

using FindEndRecordTest = InputFixture;

// The positions are given relative to the buffer size k, so they stay on the block edges if k
// changes. In the 19-byte tail case the record starts at 2k - 3: three signature bytes end one
// block, and the other 19 of the 22 bytes are the tail. The last two cases fix the search limit: a
// start exactly 66,000 bytes before the end still counts, one byte more does not. They also need k
// to be at least 13,201, or the unsigned position would wrap.
TEST_F(FindEndRecordTest, FindsTheSignatureWhereverItFallsAgainstTheBlocks) {
  const uint64_t k = kInputBufferSize;
  const EndCase cases[] = {
      {"a file of one record", 22, 0, 0},
      {"21 bytes", 21, UINT64_MAX, 2},
      {"a small file, the record at its end", 5000, 5000 - 22, 0},
      {"the signature across the join of the tail and the last block", 3 * k + 100,
       3 * k + 100 - 100 - 2, 0},
      {"P at a block's last byte, no tail", 2 * k, k - 1, 0},
      {"the signature across two whole blocks", 4 * k + 7, 2 * k - 3 + 7, 0},
      {"a tail of 19 bytes that ends the record", 2 * k + 19, 2 * k - 3, 0},
      {"66,000 bytes before the end", 5 * k, 5 * k - 66000, 0},
      {"66,001 bytes before the end", 5 * k, 5 * k - 66001, 2},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes(c.size, 'x');
    // Both branches keep the file at c.size bytes, since the replaced and the inserted lengths are
    // equal. The record declares no comment although 'x' bytes may follow it; such a record must
    // still be accepted. Without a position the file is the beginning of a record, here 21 of its
    // 22 bytes.
    if (c.at != UINT64_MAX) bytes.replace(c.at, kEndRecordSize, end_record_bytes(0, 7, 46, 9, 0));
    else bytes.replace(0, c.size, end_record_bytes(0, 7, 46, 9, 0).substr(0, c.size));
    open(bytes);
    host_.log.clear();
    // The search length is the smaller of the file size and 66,000.
    EXPECT_EQ(find_end_record(c.size < 66000 ? c.size : 66000), c.result);
    if (c.result == 0) {
      EXPECT_EQ(unzip_shared.end_record_position, c.at);
      EXPECT_EQ(unzip_shared.end_record.total_entries, 7u);
      // The directory's offset of 9 plus its size of 46.
      EXPECT_EQ(unzip_shared.end_of_central_directory, 55u);
    } else {
      EXPECT_TRUE(logged("print   Konnte die End-of-Central-Directory-Signatur nicht finden"));
    }
  }
}

// The search must prefer the record nearest the end: the second starts after 22 record bytes and
// 500 filler bytes, at 522. In the other file a central header signature directly behind the only
// record makes the search reject it, and with no other candidate the result is 2.
TEST_F(FindEndRecordTest, TheLaterOfTwoRecordsCountsAndAFollowingSignatureDisqualifies) {
  std::string two = end_record_bytes(0, 1, 0, 0, 0) + std::string(500, 'x') +
                    end_record_bytes(0, 2, 0, 0, 0);
  open(two);
  EXPECT_EQ(find_end_record(two.size()), 0);
  EXPECT_EQ(unzip_shared.end_record.total_entries, 2u);
  EXPECT_EQ(unzip_shared.end_record_position, 522u);

  std::string followed = end_record_bytes(0, 1, 0, 0, 0) + "PK\x01\x02" + std::string(100, 'x');
  open(followed);
  EXPECT_EQ(find_end_record(followed.size()), 2);
}

// 65,535 is the largest length the 16-bit field can hold. The file has 100 + 22 + 65,535 = 65,657
// bytes, so the 66,000 passed to the search is more than the file holds, and that must work too.
TEST_F(FindEndRecordTest, ALongCommentIsReadAndACutOneIsDropped) {
  std::string comment(65535, 'c');
  comment[10] = '\0';
  std::string bytes = std::string(100, 'x') + end_record_bytes(3, 1, 0, 0, 65535) + comment;
  open(bytes);
  EXPECT_EQ(find_end_record(66000), 0);
  EXPECT_EQ(unzip_shared.end_record.this_disk, 3u);
  // The record's disk number is also handed to the reader as its last disk.
  EXPECT_EQ(unzip_shared.archive_reader->last_disk, 3u);
  EXPECT_EQ(strlen(unzip_shared.archive_comment), 65535u) << "a NUL in the comment becomes a blank";
  EXPECT_EQ(unzip_shared.archive_comment[10], ' ');

  // Declares 100 comment bytes but supplies 50. The archive stays usable: the result is 0, the
  // length is reset to 0 and the text is emptied, with a warning as the only sign.
  std::string cut = std::string(100, 'x') + end_record_bytes(0, 1, 0, 0, 100) + std::string(50, 'c');
  open(cut);
  host_.log.clear();
  EXPECT_EQ(find_end_record(cut.size()), 0);
  EXPECT_EQ(unzip_shared.end_record.comment_length, 0);
  EXPECT_STREQ(unzip_shared.archive_comment, "");
  EXPECT_TRUE(logged("print  Vorsicht:  Der Archivkommentar ist abgeschnitten."));
}

TEST_F(FindEndRecordTest, NoMoreThanFiveBlocksAreReadOfALargeFileWithoutARecord) {
  // Bytes beyond what the search may read hold a record it must not find.
  const uint64_t k = kInputBufferSize;
  std::string bytes(8 * k, 'x');
  // The record starts at 3k - 30 and ends at 3k - 8, so it lies wholly before the last five
  // blocks, which begin at 3k.
  bytes.replace(8 * k - 5 * k - 30, kEndRecordSize, end_record_bytes(0, 1, 0, 0, 0));
  open(bytes);
  EXPECT_EQ(find_end_record(66000), 2);
}

using EntryLimitTest = InputFixture;

// Covers the case where the entry's end and the end of the input buffer coincide, so the limit has
// to hold without spare bytes in the buffer.
TEST_F(EntryLimitTest, AnEntryEndingAtABufferBoundaryGivesMinusOneThenTheEndFlag) {
  // Two whole buffers of entry data from offset 100, the second by refill.
  std::string bytes(3 * kInputBufferSize, '\0');
  // Each byte follows from its offset, so a skipped or repeated stretch at the refill shows up as
  // a mismatch.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char(stream_byte(i));
  open(bytes);
  seek(100);
  // The count must be set before defer_input_beyond_entry, which uses it to hold back the input
  // behind the entry.
  entry_bytes_left = 2 * kInputBufferSize;
  defer_input_beyond_entry();
  // A global flag, cleared here so that the later check sees only what this test caused.
  archive_end_of_data = 0;
  uint64_t taken = 0;
  bool same = true;
  int32_t b;
  while ((b = take_input_byte()) >= 0) same &= uint8_t(b) == stream_byte(100 + taken++);
  EXPECT_EQ(taken, 2 * kInputBufferSize);
  EXPECT_TRUE(same);
  EXPECT_EQ(archive_end_of_data, 0) << "the first request beyond the entry sets no flag";
  EXPECT_EQ(take_input_byte(), -1);
  EXPECT_EQ(archive_end_of_data, 1);
  // Two requests were made past the end, and the count goes on below zero by one for each.
  EXPECT_EQ(entry_bytes_left, -2);
}

// Of the 1,000 entry bytes from offset 100, 600 are taken, so 400 stay counted and the next read
// starts at 100 + 600 = 700. Resuming does not skip the unread rest of the entry; a caller that
// wants the next header has to move past it.
TEST_F(EntryLimitTest, TheBytesAfterAnEntryAreHandedBackToTheNextHeaderRead) {
  std::string bytes(40000, '\0');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char(stream_byte(i));
  open(bytes);
  seek(100);
  entry_bytes_left = 1000;
  defer_input_beyond_entry();
  for (int i = 0; i < 600; i++) ASSERT_EQ(take_input_byte(), stream_byte(100 + i));
  // The decoder stops early: its unused bytes and what follows come back.
  resume_deferred_input();
  EXPECT_EQ(entry_bytes_left, 400);
  uint8_t next[8];
  ASSERT_EQ(read_input_bytes(next, 8), 8);
  EXPECT_EQ(next[0], stream_byte(700));
}

using HeaderStringTest = InputFixture;

// stored holds the raw bytes in the file, while flags and host go into the central header and
// entry_flags into the entry record. name is the expected result, with '\\' as separator.
struct NameCase {
  const char* what;
  std::string stored;
  uint16_t flags;
  uint8_t host;
  uint32_t entry_flags;
  std::wstring name;
};

TEST_F(HeaderStringTest, NamesAreDecodedAndLoseDrivesAndRoots) {
  const NameCase cases[] = {
      {"a plain name", "dir/sub/a.txt", 0, 0, 0, L"dir\\sub\\a.txt"},
      {"a drive and a root are dropped", "C:/x/y.txt", 0, 0, 0, L"x\\y.txt"},
      {"a drive without a root", "C:x", 0, 0, 0, L"x"},
      {"leading separators", "//a/b", 0, 0, 0, L"a\\b"},
      {"UTF-8 by bit 11", "caf\xC3\xA9/\xE6\x97\xA5.txt", kFlagUtf8, 11, 0,
       L"caf\u00e9\\\u65e5.txt"},
      {"UTF-8 from Unix without bit 11", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 0, kHostUnix, 0,
       L"\u65e5\u672c\u8a9e"},
      {"Latin-1 from Unix keeps the host rule", "caf\xE9", 0, kHostUnix, kEntryNotOem,
       L"caf\u00e9"},
      {"OEM from MS-DOS", "\x84rger", 0, 0, 0, L"\u00e4rger"},
      {"lower case", "ABC.TXT", 0, 0, kEntryLowerCaseName, L"abc.txt"},
      {"a volume label loses its dot", "VOLUMENA.ME", 0, 0, kEntryVolumeLabel, L"VOLUMENAME"},
      {"a short volume label keeps eight", "VOLUMENA.", 0, 0, kEntryVolumeLabel, L"VOLUMENA"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The word behind the name shows that exactly the stored length is consumed, even when the
    // decoded name is shorter.
    open(c.stored + "rest");
    seek(0);
    // Header and record are cleared for every case, so no host or flag of the case before takes
    // part in the decoding.
    unzip_shared.central_header = {};
    unzip_shared.central_header.flags = c.flags;
    unzip_shared.central_header.made_by_host = c.host;
    unzip_shared.entry_info_record = {};
    unzip_shared.entry_info_record.flags = c.entry_flags;
    EXPECT_EQ(read_header_string(uint32_t(c.stored.size()), HeaderString::kEntryName), 0);
    EXPECT_EQ(std::wstring(unzip_shared.output_name.GetData()), c.name);
    uint8_t rest[4];
    ASSERT_EQ(read_input_bytes(rest, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), 4), "rest");
  }
}

// The return value 1 marks a shortened name, not a failed read: all 300 stored bytes are consumed,
// and the next read begins at "next".
TEST_F(HeaderStringTest, ANameOver260BytesIsCutAndTheRestSkipped) {
  std::string stored(300, 'n');
  open(stored + "next");
  seek(0);
  unzip_shared.central_header = {};
  unzip_shared.entry_info_record = {};
  EXPECT_EQ(read_header_string(300, HeaderString::kEntryName), 1);
  EXPECT_EQ(unzip_shared.output_name.GetLength(), 255) << "one component of 260: cut to 255";
  EXPECT_TRUE(logged("print Warnung:  Dateiname zu lang -- k"));
  uint8_t rest[4];
  ASSERT_EQ(read_input_bytes(rest, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), 4), "next");
}

// The file has three bytes, so a length of 3 is the longest that succeeds. The same shortage gives
// 51 for an extra field but 2 for a plain skip, so callers cannot test for one common code. Each
// seek returns to the start, because the read before it has moved the input.
TEST_F(HeaderStringTest, ExtraFieldsAndCommentsThatEndEarlyGive51) {
  open("abc");
  seek(0);
  EXPECT_EQ(read_header_string(10, HeaderString::kExtraField), 51);
  seek(0);
  EXPECT_EQ(read_header_string(3, HeaderString::kExtraField), 0);
  EXPECT_EQ(unzip_shared.extra_field_length, 3u);
  EXPECT_EQ(memcmp(unzip_shared.header_buffer, "abc", 3), 0);
  seek(0);
  EXPECT_EQ(read_header_string(4, HeaderString::kSkip), 2);
}

// ---------------------------------------------------------------------------
// check_multi_volume's callbacks.

std::vector<std::string> heard;
void TK_CALL heard_coded(int code, const char* text) {
  heard.push_back(std::to_string(code) + text);
}
void TK_CALL heard_print(const char* text) { heard.push_back(text); }
// Writes nothing and returns 0; the test needs it mainly as a distinct address to recognise
// afterwards.
int TK_CALL heard_lookup(unsigned, char*, int) { return 0; }

// The check works silently, so it must put the host's callbacks back on success, on a missing file
// and on a file without a record. The recording callbacks reveal a message that gets through, and
// the null ones show that nothing is left installed in their place.
TEST(CheckMultiVolumeTest, TheHostsCallbacksAnswerAgainAfterSuccessAndFailure) {
  TempFolder folder;
  std::string archive = folder.path() + "a.zip";
  write_file(archive, end_record_bytes(0, 0, 0, 0, 0));
  unzip_host.print_coded_message = heard_coded;
  unzip_host.print_message = heard_print;
  string_lookup_hook = heard_lookup;
  unzip_host.locate_part = nullptr;
  unzip_host.ask_for_disk = nullptr;
  // A value that no outcome produces, so the 0 and the -1 below must have been written by the
  // calls.
  int32_t disk = 7;
  EXPECT_EQ(check_multi_volume(archive.c_str(), &disk), 1);
  EXPECT_EQ(disk, 0);
  EXPECT_EQ(check_multi_volume(archive.c_str(), nullptr), 1) << "a null disk pointer";
  EXPECT_EQ(check_multi_volume((folder.path() + "none.zip").c_str(), &disk), 0);
  EXPECT_EQ(disk, -1);
  write_file(archive, "no archive at all, only text");
  EXPECT_EQ(check_multi_volume(archive.c_str(), &disk), 0);
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(heard.empty()) << heard.front();
  EXPECT_EQ(unzip_host.print_coded_message, heard_coded);
  EXPECT_EQ(unzip_host.print_message, heard_print);
  EXPECT_EQ(string_lookup_hook, heard_lookup);
  EXPECT_EQ(unzip_host.locate_part, nullptr);
  EXPECT_EQ(unzip_host.ask_for_disk, nullptr);
  EXPECT_EQ(unzip_shared.input_buffer, nullptr) << "the run's buffers are released";
  // These callbacks append to this file's vector and must not stay installed for later tests.
  unzip_host.print_coded_message = nullptr;
  unzip_host.print_message = nullptr;
}

// The count includes the archive itself: 2 means a.zip, which comes first, and a.z01. A null name
// turns the call into the release of the list, which also nulls the caller's pointer, so a
// repeated release finds null and does nothing. Asking for 3 fails because no third part exists.
TEST(FindSplitPartsTest, AListIsFreedOnceAndANullListIsAccepted) {
  TempFolder folder;
  write_file(folder.path() + "a.zip", "a");
  write_file(folder.path() + "a.z01", "b");
  char** parts = nullptr;
  ASSERT_EQ(find_split_parts(2, (folder.path() + "a.zip").c_str(), &parts), 1);
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(std::string(parts[0]), folder.path() + "a.zip");
  EXPECT_EQ(std::string(parts[1]), folder.path() + "a.z01");
  EXPECT_EQ(find_split_parts(2, nullptr, &parts), 1);
  EXPECT_EQ(parts, nullptr);
  EXPECT_EQ(find_split_parts(2, nullptr, &parts), 1);
  EXPECT_EQ(find_split_parts(3, (folder.path() + "a.zip").c_str(), &parts), 0);
  EXPECT_EQ(parts, nullptr) << "a failure leaves the caller's pointer as it was";
}

}  // namespace

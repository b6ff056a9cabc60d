// The span writer on real files: split sets, kept-together records, part
// names, markers, appending, the buffer's rules, rewriting in place,
// copying a stream and the CRC pass. Drives that must be removable, remote
// or fixed are the VolumeProbe double's.
//
// The cases of the group Disks need small disks that run full: tmpfs
// folders and a tmpfs floppy on A:, which span_disks_test.py mounts before
// it runs them (TK_SPAN_* in the environment); without them they skip.
#include "io/span_writer.h"

#include "frame/texts.h"
#include "frame/zip_errors.h"
#include "frame/zip_run_release.h"
#include "frame/zip_run_state.h"
#include "io/disk_prep.h"
#include "io/engine_file.h"

#include "record_writer.h"
#include "tarlok_setting.h"
#include "volume_probe_double.h"
#include "zone_store_double.h"
#include "zip_host_recorder.h"

#include "crc32.h"
#include "failure_double.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// Runs the span writer from open_span_file to close_span_file and judges it by the sizes and bytes
// of the files left behind, its return values and the lines ZipHostRecorder keeps. Bytes go into a
// buffer with span_write and out to the part with span_end_record, so the tests pair the two
// before closing. SpanWriterTest works in a temp folder of its own, while Disks shares mounted
// disks between its tests, which therefore empty them again. The volume probe, the zone store and
// zip_side are process-wide, so a test that changes one has to undo it.
constexpr uint64_t kAllOnes = ~uint64_t(0);

std::wstring widen(const std::string& text) {
  return FidString(text.c_str(), CodePage::kAnsi).GetData();
}

// The code thrown by fn, or -1.
template <typename F>
int thrown(F fn) {
  // Only a thrown int is caught; another type passes on to the test framework. A fn that throws -1
  // would look like one that threw nothing.
  try {
    fn();
  } catch (int code) {
    return code;
  }
  return -1;
}

// An absent file gives an empty vector, just as an empty file does, so callers compare sizes or
// contents as well. The open shares reading only and is refused while a handle for writing is
// still open: close the output first.
std::vector<uint8_t> read_all(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size;
  GetFileSizeEx(h, &size);
  bytes.resize(size_t(size.QuadPart));
  DWORD got = 0;
  if (!bytes.empty()) ReadFile(h, bytes.data(), DWORD(bytes.size()), &got, nullptr);
  CloseHandle(h);
  return bytes;
}

// CREATE_ALWAYS cuts an existing file to nothing first, so the file ends up as exactly these
// bytes, and an empty vector leaves a file of length 0. The folder has to exist.
void write_file(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

// Asks for the attributes instead of opening the file, so it also works on a file that is held
// open. The result -1 keeps an absent file apart from an empty one. The two halves are joined:
// high 1 and low 5 give 4,294,967,301.
int64_t size_of(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

class SpanWriterTest : public ::testing::Test {
 protected:
  // Names are appended to this without a separator, so it has to end in one. Its first three
  // characters serve as the drive's root in the tests that set up a VolumeProbeDouble.
  std::wstring folder() const { return widen(folder_.path()); }
  FidString path(const std::wstring& name) const { return FidString((folder() + name).c_str()); }

  TempFolder folder_;
  ZipHostRecorder host_;
};

// One step of a table case: d data (must_fit 0), r a kept-together record of
// that size, m the spanning marker.
struct Step {
  char kind;
  // Not read for 'm', where RecordWriter::Marker writes its own bytes; the 4 in those rows is the
  // marker's length, which the expected sizes include (4 + 1,000 = 1,004).
  uint32_t size;
};

// A row that gives only name and size checks no bytes, because an empty head skips the reading. As
// head is a C string, it cannot hold a zero byte.
struct FileAfter {
  const wchar_t* name;
  int64_t size;             // -1: absent
  uint64_t at = 0;          // where head stands
  const char* head = "";    // bytes expected there
};

struct OutputCase {
  const char* title;
  const wchar_t* output;
  // A nonzero value also switches splitting on, since the loop passes part_size != 0 as the
  // argument before it.
  uint64_t part_size;       // 0: one file
  bool append;
  std::vector<std::pair<const wchar_t*, uint32_t>> before;  // files there first
  std::vector<Step> steps;
  std::vector<FileAfter> after;
};

// Plain data is cut at the limit: 250,000 gives 100,000 + 100,000 + 50,000, and the last piece
// bears the output's own name, so there is no a.z03. A record is not cut: 99,980 + 60 would pass
// 100,000 by 40, so a.z01 ends at 99,980 and a.zip holds 60 + 100 = 160. With a marker, 4 +
// 150,000 leaves 50,004 for the last part.
const OutputCase kOutputCases[] = {
    {"250,000 bytes in parts of 100,000", L"a.zip", 100000, false, {}, {{'d', 250000}},
     {{L"a.z01", 100000}, {L"a.z02", 100000}, {L"a.zip", 50000}, {L"a.z03", -1}}},
    {"a record that would cross the limit starts the next part", L"a.zip", 100000, false, {},
     {{'d', 99980}, {'r', 60}, {'d', 100}},
     {{L"a.z01", 99980}, {L"a.zip", 160}}},
    {"a record larger than a part is written whole", L"a.zip", 100000, false, {},
     {{'d', 10}, {'r', 100050}, {'d', 10}},
     {{L"a.z01", 10}, {L"a.z02", 100050}, {L"a.zip", 10}}},
    {"parts 1 to 9 get two digits, part 100 three", L"a.zip", 1000, false, {},
     {{'d', 100500}},
     {{L"a.z01", 1000}, {L"a.z09", 1000}, {L"a.z10", 1000}, {L"a.z99", 1000},
      {L"a.z100", 1000}, {L"a.z101", -1}, {L"a.zip", 500}}},
    {"an output that is no .zip keeps its extension in part names", L"setup.exe", 100000,
     false, {}, {{'d', 150000}},
     {{L"setup.exe.z01", 100000}, {L"setup.z01", -1}, {L"setup.exe", 50000}}},
    {"parts of a longer old set go, one behind a gap stays", L"a.zip", 100000, false,
     {{L"a.z03", 5}, {L"a.z04", 5}, {L"a.z06", 5}}, {{'d', 250000}},
     {{L"a.z02", 100000}, {L"a.z03", -1}, {L"a.z04", -1}, {L"a.z06", 5}, {L"a.zip", 50000}}},
    {"a split set starts with the spanning marker", L"a.zip", 100000, false, {},
     {{'m', 4}, {'d', 150000}},
     {{L"a.z01", 100000, 0, "PK\x07\x08"}, {L"a.zip", 50004}}},
    {"a set that stayed in one piece says PK00", L"a.zip", 100000, false, {},
     {{'m', 4}, {'d', 1000}}, {{L"a.zip", 1004, 0, "PK00"}}},
    {"appended behind 200,000 bytes, the marker follows them", L"a.exe", 1000000, true,
     {{L"a.exe", 200000}}, {{'m', 4}, {'d', 1000}}, {{L"a.exe", 201004, 200000, "PK00"}}},
    {"an old 1 MB file opened without append ends where the output ends", L"a.zip", 0, false,
     {{L"a.zip", 1048576}}, {{'d', 10}}, {{L"a.zip", 10}}},
    {"an old longer file is cut at the end of a split set's last part", L"a.zip", 100000, false,
     {{L"a.zip", 300000}}, {{'d', 120000}}, {{L"a.z01", 100000}, {L"a.zip", 20000}}},
};

TEST_F(SpanWriterTest, OutputsLandInTheirFilesAndParts) {
  for (const OutputCase& c : kOutputCases) {
    SCOPED_TRACE(c.title);
    // A new folder for each row: most rows write a.zip and its parts, and would otherwise meet the
    // files of the row before.
    TempFolder case_folder;
    std::wstring base = widen(case_folder.path());
    for (const auto& [name, size] : c.before) write_file(base + name, test_bytes(size, 7));
    SpanFile* out = open_span_file(FidString((base + c.output).c_str()), 1, 0, c.append,
                                   c.part_size != 0, c.part_size);
    ASSERT_NE(out, nullptr);
    RecordWriter records(out);
    uint32_t seed = 1;
    for (const Step& s : c.steps) {
      if (s.kind == 'm') {
        ASSERT_TRUE(records.Marker());
      } else {
        std::vector<uint8_t> bytes = test_bytes(s.size, seed++);
        // Empties the buffer before each step. A kept-together write that does not fit in what is
        // left of the buffer is an internal failure, as RecordsThatMustFitTheBuffer shows, so a
        // record has to begin with the whole buffer free.
        ASSERT_TRUE(span_end_record(out, 0));
        ASSERT_TRUE(span_write(out, bytes.data(), bytes.size(), s.kind == 'r'));
        // The flag repeats the one given to span_write: 1 lets the record move whole to the next
        // part, 0 lets the bytes be cut at the limit.
        ASSERT_TRUE(span_end_record(out, s.kind == 'r'));
      }
    }
    EXPECT_EQ(close_span_file(0, out), 0);
    for (const FileAfter& f : c.after) {
      SCOPED_TRACE(wide_to_utf8(f.name));
      EXPECT_EQ(size_of(base + f.name), f.size);
      std::string head = f.head;
      if (!head.empty()) {
        std::vector<uint8_t> bytes = read_all(base + f.name);
        // Has to stop the test here, as the iterators in the next check would run past the end of
        // a shorter file.
        ASSERT_GE(bytes.size(), f.at + head.size());
        EXPECT_EQ(std::string(bytes.begin() + f.at, bytes.begin() + f.at + head.size()), head);
      }
    }
  }
}

TEST_F(SpanWriterTest, PartsKeepEveryByteInOrder) {
  std::vector<uint8_t> data = test_bytes(250000, 3);
  SpanFile* out = open_span_file(path(L"a.zip"), 1, 0, 0, 1, 100000);
  ASSERT_TRUE(span_write(out, data.data(), data.size(), 0));
  ASSERT_TRUE(span_end_record(out, 0));
  // Parts count from 0. After 250,000 bytes two parts of 100,000 are full, so the current one is
  // number 2 and holds the remaining 50,000.
  EXPECT_EQ(span_part_number(out), 2u);
  EXPECT_EQ(out->part_offset, 50000u);
  EXPECT_EQ(close_span_file(0, out), 0);
  std::vector<uint8_t> joined;
  // The numbered parts come first and a.zip last; in another order the joined bytes would not
  // match.
  for (const wchar_t* name : {L"a.z01", L"a.z02", L"a.zip"}) {
    std::vector<uint8_t> piece = read_all(folder() + name);
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(joined, data);
  // One message for each part that was finished on the way. The last part, a.zip, gets none, so
  // two lines are expected for three files.
  EXPECT_EQ(host_.With("status 24"),
            (std::vector<std::string>{
                "status 24 Teilarchiv zu " + wide_to_utf8((folder() + L"a.z01").c_str()) +
                    " abgeschlossen",
                "status 24 Teilarchiv zu " + wide_to_utf8((folder() + L"a.z02").c_str()) +
                    " abgeschlossen"}));
}

TEST_F(SpanWriterTest, AnAppendedArchiveCountsFromTheStartOfTheFile) {
  write_file(folder() + L"setup.exe", test_bytes(200000, 9));
  SpanFile* out = open_span_file(path(L"setup.exe"), 1, 0, 1, 1, 1000000);
  ASSERT_NE(out, nullptr);
  // The archive's start and the offset both begin at the old file's length, so later offsets count
  // from byte 0 of the file and not from the marker.
  EXPECT_EQ(out->archive_start, 200000u);
  EXPECT_EQ(out->part_offset, 200000u);
  RecordWriter records(out);
  ASSERT_TRUE(records.Marker());
  EXPECT_EQ(records.last_offset(), 200000u);
  ASSERT_TRUE(records.Entry("a.txt", test_bytes(10, 1)));
  // The marker takes 4 bytes at 200,000, so the entry's local header stands at 200,004. The
  // entry's data does not move last_offset, which belongs to the last kept-together record.
  EXPECT_EQ(records.last_offset(), 200004u);
  ASSERT_TRUE(records.Directory());
  EXPECT_EQ(close_span_file(0, out), 0);
  std::vector<uint8_t> bytes = read_all(folder() + L"setup.exe");
  // Cuts the archive off again, so that only the bytes which were there before are compared.
  bytes.resize(200000);
  EXPECT_EQ(bytes, test_bytes(200000, 9)) << "the bytes before the archive are kept";
}

TEST_F(SpanWriterTest, RecordsThatMustFitTheBuffer) {
  SpanFile* out = open_span_file(path(L"a.zip"), 1, 0, 0, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->buffer_size, 1048576u) << "a fixed drive";
  // Leaves 2 bytes free, 1,048,574 of 1,048,576 being used. The 30-byte header cannot go in whole
  // and must not be split, so the write raises the failure; once span_end_record has sent the
  // buffer, the same header is accepted.
  std::vector<uint8_t> fill = test_bytes(out->buffer_size - 2, 1);
  std::vector<uint8_t> header = test_bytes(30, 2);
  ASSERT_TRUE(span_write(out, fill.data(), fill.size(), 0));
  EXPECT_INTERNAL_FAILURE(span_write(out, header.data(), header.size(), 1), "assert", "spanio");
  ASSERT_TRUE(span_end_record(out, 0));
  ASSERT_TRUE(span_write(out, header.data(), header.size(), 1));
  ASSERT_TRUE(span_end_record(out, 1));
  // Only accepted bytes count: 1,048,574 + 30 = 1,048,604. The refused header adds nothing.
  EXPECT_EQ(out->part_offset, out->buffer_size - 2 + 30u);

  std::vector<uint8_t> full = test_bytes(out->buffer_size, 3);
  ASSERT_TRUE(span_write(out, full.data(), full.size(), 0));
  // Kept to show that a refused span_put_u32 leaves the position alone, so not even part of the 4
  // bytes has gone in.
  uint8_t* position = out->write_pos;
  EXPECT_EQ(span_put_u32(out, 0x04034B50, 1), 0) << "a full buffer takes nothing";
  EXPECT_EQ(out->write_pos, position);
  // One byte more than the whole buffer. This raises the failure, whereas span_put_u32 on the full
  // buffer just returned 0.
  EXPECT_INTERNAL_FAILURE(span_write(out, full.data(), out->buffer_size + 1u, 1), "assert",
                          "spanio");
  // The flag here is 0 or 1 and the origin of span_seek 0 to 2; the values 2 and 3 lie just
  // outside. After both failures the output must still be usable, as the next lines send the full
  // buffer and close it.
  EXPECT_INTERNAL_FAILURE(span_end_record(out, 2), "assert", "spanio");
  EXPECT_INTERNAL_FAILURE(span_seek(out, 0, 3), "assert", "spanio");
  ASSERT_TRUE(span_end_record(out, 0));
  EXPECT_EQ(close_span_file(0, out), 0);
}

TEST_F(SpanWriterTest, ClosingWithBytesInTheBufferDropsThem) {
  SpanFile* out = open_span_file(path(L"a.zip"), 1, 0, 0, 0, 0);
  std::vector<uint8_t> bytes = test_bytes(100, 1);
  ASSERT_TRUE(span_write(out, bytes.data(), 95, 0));
  ASSERT_TRUE(span_end_record(out, 0));
  ASSERT_TRUE(span_write(out, bytes.data() + 95, 5, 0));
  // 95 bytes were sent and 5 are still in the buffer: close reports 2 and the file keeps 95. A
  // caller who wants the last bytes has to call span_end_record before closing.
  EXPECT_EQ(close_span_file(0, out), 2);
  EXPECT_EQ(size_of(folder() + L"a.zip"), 95);
}

TEST_F(SpanWriterTest, ClosingMarksWhatWasWrittenWithTheZone) {
  // Declared before the output is opened, so that the marks go to the double and not to the
  // system's store.
  ZoneStoreDouble zones;
  SpanFile* out = open_span_file(path(L"a.zip"), 1, 0, 0, 1, 100000);
  std::vector<uint8_t> bytes = test_bytes(150000, 1);
  ASSERT_TRUE(span_write(out, bytes.data(), bytes.size(), 0));
  ASSERT_TRUE(span_end_record(out, 0));
  EXPECT_EQ(close_span_file(3, out), 0);
  // The 150,000 bytes make two files, and each must carry the zone, not just the one with the
  // output's name.
  EXPECT_EQ(zones.marks[folder() + L"a.z01"], 3u);
  EXPECT_EQ(zones.marks[folder() + L"a.zip"], 3u);
  out = open_span_file(path(L"b.zip"), 1, 0, 0, 0, 0);
  EXPECT_EQ(close_span_file(0, out), 0);
  // The count still stands at the two marks of the split set, so closing b.zip with zone 0 has
  // added no write.
  EXPECT_EQ(zones.writes, 2) << "zone 0 marks nothing";
}

TEST_F(SpanWriterTest, RewritingInPlaceFollowsTheSettingOnRemovableDisks) {
  // The two flags tell whether a step back works in part 0 and in part 1. On a removable drive "0"
  // allows neither, "1" and an unset value only the first part, and "2" both. A fixed drive allows
  // both even with "0".
  struct Case {
    const char* rule;  // null: not set
    bool removable;
    bool moves_on_first;
    bool moves_on_second;
  } cases[] = {
      {"0", true, false, false}, {"1", true, true, false}, {nullptr, true, true, false},
      {"2", true, true, true},   {"0", false, true, true},
  };
  std::wstring root = folder().substr(0, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule ? c.rule : "unset") + (c.removable ? " removable" : " fixed"));
    VolumeProbeDouble probe;
    // Overrides the type of the drive the temp folder really lies on, so the cases do not depend
    // on the machine.
    probe.drive(root).type = c.removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
    // Space and clusters are unreadable in each case, which leaves the drive type and the setting
    // as the only differences.
    probe.drive(root).space_readable = false;
    probe.drive(root).clusters_readable = false;
    TarlokSetting rule("Rlhr", c.rule);
    SpanFile* out = open_span_file(path(L"r.zip"), 1, 0, 0, 1, 70000);
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> bytes = test_bytes(100, 1);
    for (bool second : {false, true}) {
      if (second) {
        // Part 0 already holds 100 bytes. With 70,000 + 100 more, 70,000 fill it and part 1 gets
        // 200, which is enough to go back 30.
        std::vector<uint8_t> fill = test_bytes(70000, 2);
        ASSERT_TRUE(span_write(out, fill.data(), fill.size(), 0));
      }
      ASSERT_TRUE(span_write(out, bytes.data(), bytes.size(), 0));
      ASSERT_TRUE(span_end_record(out, 0));
      ASSERT_EQ(span_part_number(out), second ? 1u : 0u);
      uint64_t before = span_tell(out);
      bool moves = second ? c.moves_on_second : c.moves_on_first;
      // A refused seek answers all ones and stays where it was; a granted one answers its new
      // position. span_tell is checked too, so a refusal that moved anyway would show.
      EXPECT_EQ(span_seek_in_part(out, before, before - 30), moves ? before - 30 : kAllOnes);
      EXPECT_EQ(span_tell(out), moves ? before - 30 : before);
      // Back to the end. After a granted seek the position is 30 bytes short, and the next write
      // would overwrite those bytes.
      span_seek(out, 0, 2);
    }
    EXPECT_EQ(close_span_file(0, out), 0);
  }
}

TEST_F(SpanWriterTest, SpanningNeedsALocalRemovableDrive) {
  std::wstring root = folder().substr(0, 3);
  // Both drive types end in error 7004 with the same main text; only the reason in brackets
  // differs, 874 for a remote drive and 875 for a fixed one.
  for (auto [type, message] : {std::pair<uint32_t, uint32_t>{DRIVE_REMOTE, 874},
                               std::pair<uint32_t, uint32_t>{DRIVE_FIXED, 875}}) {
    VolumeProbeDouble probe;
    probe.drive(root).type = type;
    // Both passes raise the same error, so the recorded lines and the error guard start fresh each
    // time.
    host_.lines.clear();
    reset_error_guard();
    // The third argument, 1, asks for spanning. The refusal is thrown as code 18 and not returned
    // as a null output.
    EXPECT_EQ(thrown([&] { open_span_file(path(L"s.zip"), 1, 1, 0, 0, 0); }), 18);
    EXPECT_EQ(host_.With("error"),
              std::vector<std::string>{"error 7004 Fehler: " + ZipHostRecorder::Message(8012) +
                                       " (" + ZipHostRecorder::Message(message) + ")"});
    EXPECT_EQ(size_of(folder() + L"s.zip"), -1);
  }
}

TEST_F(SpanWriterTest, AnUnparsablePathOpensNothing) {
  // A name of 304 characters is over the 255 that a Windows file system allows for one name, and
  // the path is over MAX_PATH as well. The answer is a null pointer, not an exception.
  std::wstring long_path = folder() + std::wstring(300, L'x') + L".zip";
  EXPECT_EQ(open_span_file(FidString(long_path.c_str()), 1, 0, 0, 0, 0), nullptr);
}

TEST_F(SpanWriterTest, CopyingAStream) {
  write_file(folder() + L"ten", test_bytes(10, 4));
  write_file(folder() + L"empty", {});
  write_file(folder() + L"unread", test_bytes(10, 4));
  // Result 0 covers a source that ends early: 1,000 bytes asked for, 10 there, 10 written. A
  // source that cannot be read gives 11 and an output that cannot be written 14. Mode "wb" empties
  // its file and allows no reading, which is why that case has the file "unread" to itself.
  struct Case {
    const char* title;
    const wchar_t* source;
    const char* source_mode;
    int32_t output_mode;
    uint64_t count;
    int32_t result;
    int64_t written;
  } cases[] = {
      {"a stream that ends early", L"ten", "rb", 1, 1000, 0, 10},
      {"a count", L"ten", "rb", 1, 4, 0, 4},
      {"an empty stream to its end", L"empty", "rb", 1, kAllOnes, 0, 0},
      {"a stream that cannot be read", L"unread", "wb", 1, kAllOnes, 11, 0},
      {"an output that cannot be written", L"ten", "rb", 0, kAllOnes, 14, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EngineFile* source = file_open(path(c.source), c.source_mode, 0);
    ASSERT_NE(source, nullptr);
    // Emptied for each case, so that the size afterwards is this case's alone and output mode 0
    // finds a file to open.
    write_file(folder() + L"out", {});
    SpanFile* out = open_span_file(path(L"out"), c.output_mode, 0, 0, 0, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(span_copy_stream(source, out, c.count), c.result);
    file_close(source);
    close_span_file(0, out);
    EXPECT_EQ(size_of(folder() + L"out"), c.written);
  }
  EXPECT_EQ(read_all(folder() + L"ten"), test_bytes(10, 4));
}

TEST_F(SpanWriterTest, TheCrcPassReadsTheWholeFileQuietly) {
  std::vector<uint8_t> bytes = test_bytes(100000, 5);
  write_file(folder() + L"data", bytes);
  // Sets a status text and then clears the record. The single status line expected at the end is
  // this text again, so the pass must leave the display as it found it.
  print_coded_status(23, "packe data");
  host_.lines.clear();
  HANDLE h = CreateFileW((folder() + L"data").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         0, nullptr);
  // Starts away from the beginning: the CRC matches only if handle_crc goes back to byte 0 by
  // itself. Afterwards the pointer is at 0, not at the old 500.
  SetFilePointer(h, 500, nullptr, FILE_BEGIN);
  EXPECT_EQ(handle_crc(h), update_crc32(0, bytes.data(), uint32_t(bytes.size())));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0u) << "back at the start";
  CloseHandle(h);
  EXPECT_EQ(host_.With("status"), std::vector<std::string>{"status 23 packe data"});
}

TEST_F(SpanWriterTest, TheWritersQuestionsOfTheOutput) {
  SpanFile* out = open_span_file(path(L"a.zip"), 1, 0, 0, 1, 100000);
  // An output in parts answers 1, a single file 0, and a null output is allowed and answers 0.
  EXPECT_EQ(span_is_not_seekable(out), 1);
  EXPECT_EQ(span_is_not_seekable(nullptr), 0);
  EXPECT_FALSE(span_write_failed(out));
  // Returns the previous state, so a caller can put it back: 1 here, as counting starts switched
  // on, and 0 at the second call below.
  EXPECT_EQ(set_part_counting(out, 0), 1);
  EXPECT_EQ(part_counting_enabled(out), 0);
  SpanFile* other = open_span_file(path(L"other.zip"), 1, 0, 0, 0, 0);
  EXPECT_EQ(part_counting_enabled(other), 1) << "counting is each output's own";
  EXPECT_EQ(close_span_file(0, other), 0);
  std::vector<uint8_t> bytes = test_bytes(150000, 1);
  ASSERT_TRUE(span_write(out, bytes.data(), bytes.size(), 0));
  ASSERT_TRUE(span_end_record(out, 0));
  // 150,000 bytes went out, more than the part size of 100,000, yet the number and the offset both
  // stay 0 while counting is off.
  EXPECT_EQ(span_part_number(out), 0u) << "uncounted bytes never reach the part size";
  EXPECT_EQ(out->part_offset, 0u);
  EXPECT_EQ(set_part_counting(out, 1), 0);
  EXPECT_EQ(span_seek(out, 1000, 0), 1000u);
  // The file holds 150,000 bytes and the position is 1,000, so 149,000 remain.
  EXPECT_EQ(span_bytes_to_end(out), 149000u);
  EXPECT_EQ(close_span_file(0, out), 0);
  out = open_span_file(path(L"b.zip"), 1, 0, 0, 0, 0);
  EXPECT_EQ(span_is_not_seekable(out), 0);
  close_span_file(0, out);
}

TEST_F(SpanWriterTest, AStoppedRunsOutputIsDiscarded) {
  SpanFile* out = open_span_file(path(L"a.zip"), 1, 0, 0, 1, 100000);
  std::vector<uint8_t> bytes = test_bytes(250000, 1);
  ASSERT_TRUE(span_write(out, bytes.data(), bytes.size(), 0));
  ASSERT_TRUE(span_end_record(out, 0));
  // discard_unfinished_output takes the output from zip_side and clears the pointer. The test
  // hands the output over here and does not close it itself.
  zip_side.output = out;
  discard_unfinished_output();
  EXPECT_EQ(zip_side.output, nullptr);
  EXPECT_EQ(size_of(folder() + L"a.zip"), -1);
  EXPECT_EQ(size_of(folder() + L"a.z02"), -1) << "the part named last";
  EXPECT_EQ(size_of(folder() + L"a.z01"), 100000) << "earlier parts stay";
  // A second call finds no output and must do nothing.
  discard_unfinished_output();
}

}  // namespace

// ---------------------------------------------------------------------------
// Disks that run full (span_disks_test.py mounts them).

// A folder from the environment (a Windows path), or empty.
std::wstring env_folder(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr || value[0] == '\0') return std::wstring();
  std::wstring folder = widen(value);
  // File names are appended to the result directly, so it has to end in a backslash, whether or
  // not the variable does.
  if (folder.back() != L'\\') folder += L'\\';
  return folder;
}

// The disks are separate volumes, and without MOVEFILE_COPY_ALLOWED a file cannot be moved from
// one to another. A file of the same name at the target is replaced.
bool move_out(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING);
}

// Empties the folder but keeps the folder itself. The path has to end in a backslash. What cannot
// be deleted is passed over without a report.
void remove_below(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    // These two entries lead back to the folder itself and to its parent; entering them would
    // never end or would delete outside the folder.
    if (name == L"." || name == L"..") continue;
    std::wstring path = folder + name;
    // A read-only file cannot be deleted, so the attribute goes first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The contents go before the folder, as RemoveDirectoryW takes only an empty one.
      remove_below(path + L"\\");
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Drive A: as the system shows it, but for its label and its medium, which
// Wine cannot change while its server runs: those are kept here, and each
// label that is set is recorded among the host's lines.
class FloppyProbe : public VolumeProbe {
 public:
  // set_volume_probe hands back the probe that was in place. It answers the forwarded calls and is
  // put back by the destructor, so a probe installed later has to be gone before this one ends.
  explicit FloppyProbe(ZipHostRecorder* host) : host_(host), system_(set_volume_probe(this)) {}
  ~FloppyProbe() override { set_volume_probe(system_); }

  std::wstring label;
  bool no_medium = false;

  uint32_t drive_type(const wchar_t* root) override { return system_->drive_type(root); }
  // Without a medium the system is not asked at all. Otherwise its answer is passed on and, on
  // success only, the label is replaced by the one kept here.
  uint32_t volume_info(const wchar_t* root, VolumeInfo* info) override {
    if (no_medium) return ERROR_NOT_READY;
    uint32_t error = system_->volume_info(root, info);
    if (error == 0) wcscpy(info->label, label.c_str());
    return error;
  }
  bool set_label(const wchar_t* root, const wchar_t* text) override {
    // Goes into the same list as the host's questions, so a test can check that a label comes
    // before or after a given prompt.
    host_->lines.push_back("label " + wide_to_utf8(root) + " " + wide_to_utf8(text));
    label = text;
    return true;
  }
  bool space(const wchar_t* root, uint64_t* free_bytes, uint64_t* total_bytes) override {
    return system_->space(root, free_bytes, total_bytes);
  }
  bool clusters(const wchar_t* root, ClusterInfo* info) override {
    return system_->clusters(root, info);
  }
  void eject(const wchar_t* drive) override { system_->eject(drive); }

 private:
  ZipHostRecorder* host_;
  VolumeProbe* system_;
};

class Disks : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = env_folder("TK_SPAN_OUT");
    // A skip in SetUp keeps the test's body from running, so the bodies can count on the mounted
    // disks. Only TK_SPAN_OUT is looked at here; the tests expect the other folders to be set
    // along with it.
    if (out_.empty()) GTEST_SKIP() << "run by span_disks_test.py, which mounts the disks";
  }

  // Writes entries of the sizes given, the directory and the end record.
  static bool write_set(SpanFile* out, const std::vector<uint32_t>& sizes) {
    RecordWriter records(out);
    if (!records.Marker()) return false;
    for (size_t i = 0; i < sizes.size(); i++)
      if (!records.Entry("entry" + std::to_string(i) + ".bin",
                         test_bytes(sizes[i], uint32_t(i + 1))))
        return false;
    // The final span_end_record sends what may still be in the buffer, since close_span_file drops
    // bytes that were not sent.
    return records.Directory() && span_end_record(out, 0);
  }

  std::wstring out_;
  ZipHostRecorder host_;
};

// The folder the host names for the rest does not exist yet: it is made,
// with the folders above it.
TEST_F(Disks, ASplitSetGoesOnInTheFolderTheHostNamesWhenItsDiskIsFull) {
  std::wstring full = env_folder("TK_SPAN_FULL");
  std::wstring spare = env_folder("TK_SPAN_SPARE") + L"rest\\of set\\";
  host_.part_name = [&](int, const std::string&, unsigned, int, wchar_t* answer) {
    // Copied without a length, so the folder's path has to fit the caller's buffer. The 1 returned
    // below accepts it.
    wcscpy(answer, spare.c_str());
    return 1;
  };
  SpanFile* out = open_span_file(FidString((full + L"a.zip").c_str()), 1, 0, 0, 1, 100000);
  ASSERT_NE(out, nullptr);
  // 420,000 bytes of entries in parts of 100,000. The first two parts fit on the disk and the
  // third runs into its end, so part 4 begins in the folder the host names.
  ASSERT_TRUE(write_set(out, {150000, 120000, 150000}));
  EXPECT_EQ(close_span_file(0, out), 0);
  std::string shown = wide_to_utf8(spare.c_str());
  // The status shows the folder without its final backslash.
  shown.pop_back();
  EXPECT_EQ(host_.With("part_name"),
            std::vector<std::string>{"part_name 3 " + wide_to_utf8(full.c_str()) +
                                     " 65536 0 260"});
  // The N picks out the message about the new place; the other lines of status 24 report finished
  // parts.
  EXPECT_EQ(host_.With("status 24 N"),
            std::vector<std::string>{"status 24 Nächstes Teilarchiv (Teil 4) an neuem "
                                     "Speicherort: " + shown});
  EXPECT_EQ(size_of(full + L"a.z01"), 100000);
  EXPECT_EQ(size_of(full + L"a.z02"), 100000);
  EXPECT_GT(size_of(full + L"a.z03"), 0);
  EXPECT_LT(size_of(full + L"a.z03"), 100000) << "part 3 ended early";
  EXPECT_GT(size_of(spare + L"a.z04"), 0);
  EXPECT_EQ(zip_side.archive_path, FidString((spare + L"a.zip").c_str()));
  CreateDirectoryW((out_ + L"split").c_str(), nullptr);
  for (const wchar_t* name : {L"a.z01", L"a.z02", L"a.z03"})
    EXPECT_TRUE(move_out(full + name, out_ + L"split\\" + name));
  // After two full parts and a shorter third, between about 120,000 and 220,000 bytes remain,
  // depending on where the disk ended. The set may therefore do without a.z05.
  for (const wchar_t* name : {L"a.z04", L"a.z05", L"a.zip"})
    if (size_of(spare + name) >= 0) {
      EXPECT_TRUE(move_out(spare + name, out_ + L"split\\" + name));
    }
  // Succeeds only on an empty folder, so it also shows that no other file was left there. The
  // inner folder goes before "rest".
  EXPECT_TRUE(RemoveDirectoryW(spare.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(env_folder("TK_SPAN_SPARE").append(L"rest").c_str()));
  // zip_side outlives the test, and a later one should not start with this path.
  zip_side.archive_path.MakeNull();
}

TEST_F(Disks, NoFolderForTheRestEndsTheRunAsInterrupted) {
  std::wstring full = env_folder("TK_SPAN_FULL");
  SpanFile* out = open_span_file(FidString((full + L"a.zip").c_str()), 1, 0, 0, 1, 100000);
  ASSERT_NE(out, nullptr);
  // With no part_name handler set, the single question gets no folder. The run then ends by an
  // exception out of write_set, not by its false.
  EXPECT_EQ(thrown([&] { write_set(out, {150000, 120000, 150000}); }), 9);
  EXPECT_EQ(host_.With("part_name").size(), 1u);
  EXPECT_TRUE(span_write_failed(out));
  close_span_file(0, out);
  remove_below(full);
}

TEST_F(Disks, AFirstPartThatTakesNoByteFailsTheWrite) {
  std::wstring full = env_folder("TK_SPAN_FULL");
  HANDLE filler = CreateFileW((full + L"filler").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
  std::vector<uint8_t> block = test_bytes(65536, 1);
  DWORD written = 0;
  // Near the end a write may take only part of the block, so the loop goes on until one fails or
  // takes no byte. Then the output has no room at all.
  while (WriteFile(filler, block.data(), DWORD(block.size()), &written, nullptr) && written > 0) {
  }
  CloseHandle(filler);
  SpanFile* out = open_span_file(FidString((full + L"a.zip").c_str()), 1, 0, 0, 1, 100000);
  ASSERT_NE(out, nullptr);
  // No byte fits even in part 0, so the write fails by returning false and the part number stays
  // 0, unlike a disk that fills up later in the set.
  EXPECT_FALSE(write_set(out, {150000}));
  EXPECT_TRUE(span_write_failed(out));
  EXPECT_EQ(out->last_write_error, uint32_t(ERROR_HANDLE_DISK_FULL));
  EXPECT_EQ(span_part_number(out), 0u);
  close_span_file(0, out);
  remove_below(full);
}

// Takes the disk out of A: into the folder of disk number (its file and its
// label) and puts an empty one in.
void change_disk(FloppyProbe* probe, const std::wstring& out, int number) {
  std::wstring disk = out + L"disk" + std::to_wstring(number) + L"\\";
  CreateDirectoryW(disk.c_str(), nullptr);
  // Has to come before remove_below, which would delete the file along with the rest.
  move_out(L"A:\\SET.ZIP", disk + L"SET.ZIP");
  if (!probe->label.empty()) {
    std::string label = wide_to_utf8(probe->label.c_str()) + "\n";
    write_file(disk + L".windows-label", std::vector<uint8_t>(label.begin(), label.end()));
  }
  remove_below(L"A:\\");
  probe->label.clear();
}

TEST_F(Disks, ASpannedSetAsksForEachDiskAndLabelsThem) {
  FloppyProbe probe(&host_);
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  // Disk 1 holds a file and a label: the question before writing over it.
  write_file(L"A:\\old.txt", test_bytes(10, 1));
  probe.label = L"ALT";
  // Answer 3 agrees to the wipe: the expected lines show old.txt being deleted right after this
  // question.
  host_.insert_disk_text = [](const std::string&) { return 3; };
  HANDLE locked = INVALID_HANDLE_VALUE;
  int boxes = 0;
  // Captures locals by reference, as insert_disk below does, so the output has to be closed before
  // the test body ends.
  host_.box = [&](const std::string&, unsigned) {
    if (++boxes == 1) {
      // Disk 1 was left in for disk 2; now disk 2 goes in, full of files,
      // one of them in use.
      change_disk(&probe, out_, 1);
      CreateDirectoryW(L"A:\\sub", nullptr);
      write_file(L"A:\\sub\\b.txt", test_bytes(10, 2));
      write_file(L"A:\\c.txt", test_bytes(10, 3));
      SetFileAttributesW(L"A:\\c.txt", FILE_ATTRIBUTE_READONLY);
      // Share mode 0 keeps anyone else from deleting the file while this handle is open, so the
      // first wipe of disk 2 cannot finish.
      locked = CreateFileW(L"A:\\locked.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
    }
    if (probe.no_medium) probe.no_medium = false;
    return IDOK;
  };
  // Plays the user. Disk 2 is first confirmed with disk 1 still in the drive, which brings up the
  // box that changes the disk; the question after the failed wipe frees the file. Disk 3 is first
  // confirmed without a medium.
  host_.insert_disk = [&](int disk, const std::string&, const std::string& prompt) {
    if (disk == 2 && prompt == ZipHostRecorder::Message(852)) return 3;  // disk 1 still in
    if (disk == 2) {  // the wipe failed: the file in use is let go
      CloseHandle(locked);
      return 3;
    }
    if (prompt == ZipHostRecorder::Message(852)) {  // disk 3: no medium, then a bad disk
      change_disk(&probe, out_, 2);
      probe.no_medium = true;
      // A folder of the output's name, older than the set: the test write
      // cannot create the file.
      CreateDirectoryW(L"A:\\SET.ZIP", nullptr);
      // A folder can be opened this way only with FILE_FLAG_BACKUP_SEMANTICS, and SetFileTime
      // needs FILE_WRITE_ATTRIBUTES.
      HANDLE folder = CreateFileW(L"A:\\SET.ZIP", FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      FILETIME old_time = {0, 0x01A00000};
      SetFileTime(folder, &old_time, &old_time, &old_time);
      CloseHandle(folder);
      return 1;
    }
    // Reached when disk 3 is asked for again after the failed test write: the folder in the way
    // goes, and the output can be created.
    RemoveDirectoryW(L"A:\\SET.ZIP");
    return 1;
  };
  SpanFile* out = open_span_file(FidString(L"A:\\SET.ZIP"), 1, 1, 0, 0, 0);
  ASSERT_NE(out, nullptr);
  // An eighth of the 1,048,576 used on a fixed drive.
  EXPECT_EQ(out->buffer_size, 131072u);
  ASSERT_TRUE(write_set(out, {80000, 60000, 90000, 20000}));
  EXPECT_EQ(span_part_number(out), 2u);
  EXPECT_EQ(close_span_file(0, out), 0);
  change_disk(&probe, out_, 3);

  // Fills in the host's message. A message with one place ignores b, as snprintf skips surplus
  // arguments.
  auto text = [](uint32_t number, const std::string& a, const std::string& b = "") {
    std::string format = ZipHostRecorder::Message(number);
    char line[1024];
    snprintf(line, sizeof line, format.c_str(), a.c_str(), b.c_str());
    return std::string(line);
  };
  std::vector<std::string> expected = {
      "insert_text " + text(931, "A:", "Bezeichnung [ALT]"),
      "save_restore 2",
      "status 23 " + text(858, "A:"),
      "status 23 Lösche: old.txt",
      "save_restore 0",
      "label A:\\ PKBACK# 001",
      "insert 2 A: " + ZipHostRecorder::Message(852),
      "box 17 " + text(879, "A:\\SET.ZIP"),
      "save_restore 2",
      "status 23 " + text(858, "A:"),
  };
  std::vector<std::string> got;
  // Status lines other than 23 are dropped, while lines that are no status all stay. The first ten
  // are then compared in exact order.
  for (const std::string& line : host_.lines)
    if (line.compare(0, 6, "status") != 0 || line.compare(0, 9, "status 23") == 0)
      got.push_back(line);
  ASSERT_GE(got.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + expected.size()), expected);
  std::vector<std::string> rest(got.begin() + expected.size(), got.end());
  // The wipe of disk 2: every file it can, the one in use named, then again.
  auto box855 = std::find_if(rest.begin(), rest.end(),
                             [](const std::string& l) { return l.compare(0, 6, "box 1 ") == 0; });
  ASSERT_NE(box855, rest.end());
  EXPECT_NE(box855->find("locked.txt"), std::string::npos);
  // Looked up without regard to order, as the file system decides in which order a folder lists
  // its items.
  for (const char* line : {"status 23 Lösche: b.txt", "status 23 Entferne: sub",
                           "status 23 Lösche: c.txt", "status 23 Lösche: locked.txt"})
    EXPECT_NE(std::find(rest.begin(), rest.end(), line), rest.end()) << line;
  // Leaves out the deletions and the box already checked, so that the remaining questions, boxes
  // and labels can be compared in order.
  std::vector<std::string> prompts;
  for (const std::string& line : rest)
    if (line.compare(0, 6, "insert") == 0 || line.compare(0, 5, "label") == 0 ||
        line.compare(0, 6, "box 17") == 0)
      prompts.push_back(line);
  EXPECT_EQ(prompts, (std::vector<std::string>{
                         "insert 2 A: " + ZipHostRecorder::Message(928),
                         "label A:\\ PKBACK# 002",
                         "insert 3 A: " + ZipHostRecorder::Message(852),
                         "box 17 " + text(872, "A:"),
                         "insert 3 A: " + ZipHostRecorder::Message(885),
                         "label A:\\ PKBACK# 003",
                     }));
  wchar_t after[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, after);
  EXPECT_STREQ(after, current) << "the wipes of A: leave the current folder";
}

TEST_F(Disks, ASetThatFitsOnOneDiskStaysUnlabelled) {
  FloppyProbe probe(&host_);
  SpanFile* out = open_span_file(FidString(L"A:\\SET.ZIP"), 1, 1, 0, 0, 0);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(write_set(out, {1000, 2000}));
  EXPECT_EQ(close_span_file(0, out), 0);
  // In the test above disk 1 is labelled just before disk 2 is asked for. These 3,000 bytes never
  // need a second disk, so no label is set.
  EXPECT_TRUE(host_.With("label").empty());
  EXPECT_TRUE(host_.With("insert").empty()) << "an empty disk is written without a question";
  std::vector<uint8_t> bytes = read_all(L"A:\\SET.ZIP");
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "PK00");
  CreateDirectoryW((out_ + L"one").c_str(), nullptr);
  // Keeps the set under TK_SPAN_OUT and takes it off A:, which the next test expects without it.
  EXPECT_TRUE(move_out(L"A:\\SET.ZIP", out_ + L"one\\SET.ZIP"));
}

TEST_F(Disks, AppendingToDiskOneAsksNothingAndKeepsItsBytes) {
  FloppyProbe probe(&host_);
  write_file(L"A:\\SET.EXE", test_bytes(5000, 4));
  probe.label = L"ALT";
  SpanFile* out = open_span_file(FidString(L"A:\\SET.EXE"), 1, 1, 1, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->part_offset, 5000u);
  ASSERT_TRUE(write_set(out, {1000}));
  EXPECT_EQ(close_span_file(0, out), 0);
  // Covers the insert_text question as well as insert: append mode skips both, although the disk
  // holds a file and a label.
  EXPECT_TRUE(host_.With("insert").empty());
  std::vector<uint8_t> bytes = read_all(L"A:\\SET.EXE");
  ASSERT_GT(bytes.size(), 5004u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5000), test_bytes(5000, 4));
  EXPECT_EQ(std::string(bytes.begin() + 5000, bytes.begin() + 5004), "PK00");
  remove_below(L"A:\\");
}

// Wine cannot remove a link made on the Linux side (it shows it as a folder
// that is a reparse point): there the link stays and is named as an item
// that stayed; what it points at is never entered.
TEST_F(Disks, AWipeDeletesWhatItCanAndNeverFollowsALink) {
  FloppyProbe probe(&host_);
  // The open handle, shared with nobody, keeps inner.txt and with it the folder inner from being
  // removed.
  HANDLE locked = CreateFileW(L"A:\\inner\\inner.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE) << "the tree that span_disks_test.py made";
  // A nonzero result means that something stayed. However many items that were, the host sees a
  // single box.
  EXPECT_NE(wipe_disk(FidString(L"A:")), 0);
  EXPECT_EQ(host_.With("box").size(), 1u);
  EXPECT_EQ(size_of(L"A:\\plain.txt"), -1);
  EXPECT_EQ(size_of(L"A:\\link\\keep.txt"), 4) << "the link's target is not entered";
  EXPECT_GE(size_of(L"A:\\inner\\inner.txt"), 0);
  host_.box = [](const std::string&, unsigned) { return IDCANCEL; };
  // Cancelling the box throws 9, the code that also ends a run when no folder is named for the
  // rest.
  EXPECT_EQ(thrown([] { wipe_disk(FidString(L"A:")); }), 9);
  CloseHandle(locked);
  host_.box = nullptr;
  // The result is not checked, since the link itself may stay even now that the file is free.
  wipe_disk(FidString(L"A:"));
  EXPECT_EQ(size_of(L"A:\\inner\\inner.txt"), -1);
  EXPECT_EQ(size_of(L"A:\\link\\keep.txt"), 4);
}

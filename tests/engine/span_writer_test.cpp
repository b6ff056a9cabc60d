// The span writer on real files: split sets, kept-together records, part
// names, markers, appending, the buffer's rules, rewriting in place,
// copying a stream and the CRC pass. Drives that must be removable, remote
// or fixed are the VolumeProbe double's.
//
// The cases of the group Disks need small disks that run full: tmpfs
// folders and a tmpfs floppy on A:, which span_disks_test.py mounts before
// it runs them (TK_SPAN_* in the environment); without them they skip.
#include "span_writer.h"

#include "engine_file.h"
#include "texts.h"
#include "zip_errors.h"
#include "zip_run_release.h"

#include "record_writer.h"
#include "volume_probe_double.h"
#include "zone_store_double.h"
#include "zip_host_recorder.h"

#include "crc32.h"
#include "failure_double.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// Plays two parts: the answer of span_seek_in_part when it does not move, and the count that
// copies a stream to its end.
constexpr uint64_t kAllOnes = ~uint64_t(0);

// The result is copied into the returned string before the temporary FidString goes.
std::wstring widen(const std::string& text) { return FidString(text.c_str(), true).GetData(); }

// The code thrown by fn, or -1.
template <typename F>
int thrown(F fn) {
  // Only an int is caught; an exception of another type passes through and fails the test by
  // itself.
  try {
    fn();
  } catch (int code) {
    return code;
  }
  return -1;
}

// A file that cannot be opened and an empty one both give an empty vector, so a test that must
// tell them apart uses size_of. The share mode admits no open writer: close the output first.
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

// CREATE_ALWAYS cuts an existing file to nothing first, so the file ends up with exactly these
// bytes, and an empty vector makes an empty file.
void write_file(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

// Reads the size from the directory data without opening the file; -1 stands for a file that is
// not there, which the tables use as an expected value.
int64_t size_of(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

class SpanWriterTest : public ::testing::Test {
 protected:
  std::wstring folder() const { return widen(folder_.path()); }
  FidString path(const std::wstring& name) const { return FidString((folder() + name).c_str()); }

  TempFolder folder_;
  ZipHostRecorder host_;
};

// One step of a table case: d data (must_fit 0), r a kept-together record of
// that size, m the spanning marker.
struct Step {
  char kind;
  uint32_t size;
};

// An empty head skips the look at the content and leaves only the size check. A head at a position
// above 0 is for archives appended behind other bytes.
struct FileAfter {
  const wchar_t* name;
  int64_t size;             // -1: absent
  uint64_t at = 0;          // where head stands
  const char* head = "";    // bytes expected there
};

// The part size decides two arguments of the open: any value but 0 also switches splitting on.
struct OutputCase {
  const char* title;
  const wchar_t* output;
  uint64_t part_size;       // 0: one file
  bool append;
  std::vector<std::pair<const wchar_t*, uint32_t>> before;  // files there first
  std::vector<Step> steps;
  std::vector<FileAfter> after;
};

// Full parts get numbered names and the last one the output's own name, so 250,000 bytes make two
// numbered parts and a .zip of 50,000. A kept-together record of 60 behind 99,980 would reach
// 100,040: the part ends early, and the .zip holds 60 + 100 = 160. 100,500 bytes in parts of 1,000
// make 100 numbered parts and a rest of 500. The four marker bytes count like data, hence 50,004.
// Old parts are removed upwards until a number is missing: without a.z05, a.z06 stays.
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
    // Each case has a folder of its own, since parts left by one set would be taken for old parts
    // by the next.
    TempFolder case_folder;
    std::wstring base = widen(case_folder.path());
    for (const auto& [name, size] : c.before) write_file(base + name, test_bytes(size, 7));
    SpanFile* out = open_span_file(FidString((base + c.output).c_str()), 1, 0, c.append,
                                   c.part_size != 0, c.part_size);
    ASSERT_NE(out, nullptr);
    RecordWriter records(out);
    // Every data step gets another seed, so neighbouring steps differ in content.
    uint32_t seed = 1;
    for (const Step& s : c.steps) {
      if (s.kind == 'm') {
        ASSERT_TRUE(records.Marker());
      } else {
        std::vector<uint8_t> bytes = test_bytes(s.size, seed++);
        // Ends what is pending before the step writes, so that a kept-together record does not
        // have to share the buffer with earlier bytes.
        ASSERT_TRUE(span_end_record(out, 0));
        ASSERT_TRUE(span_write(out, bytes.data(), bytes.size(), s.kind == 'r'));
        // The flag must be the one given to span_write: 1 closes a kept-together record, 0 plain
        // data that may be divided between parts.
        ASSERT_TRUE(span_end_record(out, s.kind == 'r'));
      }
    }
    // The files are examined only after the close, because the marker's final text and the length
    // of the last file depend on how the whole output went.
    EXPECT_EQ(close_span_file(0, out), 0);
    for (const FileAfter& f : c.after) {
      SCOPED_TRACE(wide_to_utf8(f.name));
      EXPECT_EQ(size_of(base + f.name), f.size);
      std::string head = f.head;
      if (!head.empty()) {
        std::vector<uint8_t> bytes = read_all(base + f.name);
        // Guards the iterators below: a file that is too short ends the test here instead of being
        // read past its end.
        ASSERT_GE(bytes.size(), f.at + head.size());
        EXPECT_EQ(std::string(bytes.begin() + f.at, bytes.begin() + f.at + head.size()), head);
      }
    }
  }
}

TEST_F(SpanWriterTest, PartsKeepEveryByteInOrder) {
  std::vector<uint8_t> data = test_bytes(250000, 3);
  SpanFile* out = open_span_file(path(L"a.zip"), 1, 0, 0, 1, 100000);
  // A single write with must_fit 0 may run over several parts; the writer does the dividing.
  ASSERT_TRUE(span_write(out, data.data(), data.size(), 0));
  ASSERT_TRUE(span_end_record(out, 0));
  // The number counts from 0 and equals the parts already finished: 250,000 bytes fill two, and
  // 50,000 stand in the third.
  EXPECT_EQ(span_part_number(out), 2u);
  EXPECT_EQ(part_offset, 50000u);
  EXPECT_EQ(close_span_file(0, out), 0);
  std::vector<uint8_t> joined;
  for (const wchar_t* name : {L"a.z01", L"a.z02", L"a.zip"}) {
    std::vector<uint8_t> piece = read_all(folder() + name);
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(joined, data);
  // Only the numbered parts are announced as finished; the last one, under the output's own name,
  // brings no such status.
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
  // Offsets include the bytes that were there before. The marker therefore stands at 200,000 and
  // the first entry four bytes later, at 200,004, not at 0 and 4.
  EXPECT_EQ(out->archive_start, 200000u);
  EXPECT_EQ(part_offset, 200000u);
  RecordWriter records(out);
  ASSERT_TRUE(records.Marker());
  EXPECT_EQ(records.last_offset(), 200000u);
  ASSERT_TRUE(records.Entry("a.txt", test_bytes(10, 1)));
  EXPECT_EQ(records.last_offset(), 200004u);
  ASSERT_TRUE(records.Directory());
  EXPECT_EQ(close_span_file(0, out), 0);
  std::vector<uint8_t> bytes = read_all(folder() + L"setup.exe");
  // Cut back to the old length, so that only the bytes before the archive are compared.
  bytes.resize(200000);
  EXPECT_EQ(bytes, test_bytes(200000, 9)) << "the bytes before the archive are kept";
}

TEST_F(SpanWriterTest, RecordsThatMustFitTheBuffer) {
  SpanFile* out = open_span_file(path(L"a.zip"), 1, 0, 0, 0, 0);
  ASSERT_NE(out, nullptr);
  // Leaves two bytes free, so a record of 30 that must stay whole cannot fit. The writer does not
  // empty the buffer by itself in that case: the caller has to end the record first, and then the
  // same write succeeds.
  std::vector<uint8_t> fill = test_bytes(out->buffer_size - 2, 1);
  std::vector<uint8_t> header = test_bytes(30, 2);
  ASSERT_TRUE(span_write(out, fill.data(), fill.size(), 0));
  EXPECT_INTERNAL_FAILURE(span_write(out, header.data(), header.size(), 1), "assert", "spanio");
  ASSERT_TRUE(span_end_record(out, 0));
  ASSERT_TRUE(span_write(out, header.data(), header.size(), 1));
  ASSERT_TRUE(span_end_record(out, 1));
  // The refused write must not count: only the fill and one header have gone out.
  EXPECT_EQ(part_offset, out->buffer_size - 2 + 30u);

  std::vector<uint8_t> full = test_bytes(out->buffer_size, 3);
  ASSERT_TRUE(span_write(out, full.data(), full.size(), 0));
  // Kept to show that the refused value was not written in part.
  uint8_t* position = out->write_pos;
  EXPECT_EQ(span_put_u32(out, 0x04034B50, 1), 0) << "a full buffer takes nothing";
  EXPECT_EQ(out->write_pos, position);
  EXPECT_INTERNAL_FAILURE(span_write(out, full.data(), out->buffer_size + 1u, 1), "assert",
                          "spanio");
  // The flag can be 0 or 1 and the origin of a seek 0 to 2; the next value above each is an
  // internal failure.
  EXPECT_INTERNAL_FAILURE(span_end_record(out, 2), "assert", "spanio");
  EXPECT_INTERNAL_FAILURE(span_seek(out, 0, 3), "assert", "spanio");
  // The buffer still holds the full block from above. Without this call the close would drop it
  // and return 2, not 0.
  ASSERT_TRUE(span_end_record(out, 0));
  EXPECT_EQ(close_span_file(0, out), 0);
}

// span_end_record is what sends bytes to the file. The first 95 are ended and arrive; the last 5
// are not, and the close reports the loss with 2 instead of writing them.
TEST_F(SpanWriterTest, ClosingWithBytesInTheBufferDropsThem) {
  SpanFile* out = open_span_file(path(L"a.zip"), 1, 0, 0, 0, 0);
  std::vector<uint8_t> bytes = test_bytes(100, 1);
  ASSERT_TRUE(span_write(out, bytes.data(), 95, 0));
  ASSERT_TRUE(span_end_record(out, 0));
  ASSERT_TRUE(span_write(out, bytes.data() + 95, 5, 0));
  EXPECT_EQ(close_span_file(0, out), 2);
  EXPECT_EQ(size_of(folder() + L"a.zip"), 95);
}

TEST_F(SpanWriterTest, ClosingMarksWhatWasWrittenWithTheZone) {
  ZoneStoreDouble zones;
  SpanFile* out = open_span_file(path(L"a.zip"), 1, 0, 0, 1, 100000);
  std::vector<uint8_t> bytes = test_bytes(150000, 1);
  ASSERT_TRUE(span_write(out, bytes.data(), bytes.size(), 0));
  ASSERT_TRUE(span_end_record(out, 0));
  // The first argument is the zone. 150,000 bytes make two files, so the store sees two writes,
  // one for each part.
  EXPECT_EQ(close_span_file(3, out), 0);
  EXPECT_EQ(zones.marks[folder() + L"a.z01"], 3u);
  EXPECT_EQ(zones.marks[folder() + L"a.zip"], 3u);
  out = open_span_file(path(L"b.zip"), 1, 0, 0, 0, 0);
  EXPECT_EQ(close_span_file(0, out), 0);
  // Still the two writes of the split set, so the close of b.zip added none.
  EXPECT_EQ(zones.writes, 2) << "zone 0 marks nothing";
}

// Settings of the section "Tarlok" for one test (the lock engine_settings).
class TarlokSetting {
 public:
  // The name is kept as a pointer and used again by the destructor, so it must outlive the object,
  // as a literal does. A null value deletes the setting, which lets a test run with it truly
  // unset.
  TarlokSetting(const char* name, const char* value) : name_(name) {
    HKEY key;
    RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    if (value != nullptr)
      RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                     DWORD(strlen(value) + 1));
    else
      RegDeleteValueA(key, name);
    RegCloseKey(key);
  }
  // Deletes the value and does not bring back one that stood there before the object.
  ~TarlokSetting() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, name_);
    RegCloseKey(key);
  }

 private:
  static constexpr const char* kKey = "SOFTWARE\\Korvane\\Tarlok\\Tarlok";
  const char* name_;
};

// On a removable disk 0 forbids going back, 1 allows it in the first part only, and 2 allows it in
// later parts too; an unset value acts like 1. On a fixed disk the setting has no effect, as the
// last case shows with 0.
TEST_F(SpanWriterTest, RewritingInPlaceFollowsTheSettingOnRemovableDisks) {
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
    probe.drive(root).type = c.removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
    probe.drive(root).space_readable = false;
    probe.drive(root).clusters_readable = false;
    // Set before the output is opened and alive until the pass ends, so each case works under its
    // own rule.
    TarlokSetting rule("Rlhr", c.rule);
    SpanFile* out = open_span_file(path(L"r.zip"), 1, 0, 0, 1, 70000);
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> bytes = test_bytes(100, 1);
    for (bool second : {false, true}) {
      if (second) {
        // The first round leaves 100 bytes in part 0. Another 70,000 go over the limit by 100, so
        // the second round asks its question in part 1.
        std::vector<uint8_t> fill = test_bytes(70000, 2);
        ASSERT_TRUE(span_write(out, fill.data(), fill.size(), 0));
      }
      ASSERT_TRUE(span_write(out, bytes.data(), bytes.size(), 0));
      ASSERT_TRUE(span_end_record(out, 0));
      ASSERT_EQ(span_part_number(out), second ? 1u : 0u);
      uint64_t before = span_tell(out);
      bool moves = second ? c.moves_on_second : c.moves_on_first;
      // A refused move must give kAllOnes and also leave the position alone, which the next line
      // checks.
      EXPECT_EQ(span_seek_in_part(out, before, before - 30), moves ? before - 30 : kAllOnes);
      EXPECT_EQ(span_tell(out), moves ? before - 30 : before);
      // Back to the end. After a move the next write would otherwise overwrite the last 30 bytes,
      // and the second round would start from another count.
      span_seek(out, 0, 2);
    }
    EXPECT_EQ(close_span_file(0, out), 0);
  }
}

TEST_F(SpanWriterTest, SpanningNeedsALocalRemovableDrive) {
  std::wstring root = folder().substr(0, 3);
  for (auto [type, message] : {std::pair<uint32_t, uint32_t>{DRIVE_REMOTE, 874},
                               std::pair<uint32_t, uint32_t>{DRIVE_FIXED, 875}}) {
    VolumeProbeDouble probe;
    probe.drive(root).type = type;
    // Both drive types run in one test, so the lines of the first are dropped and the error guard
    // is reset before the second error is expected.
    host_.lines.clear();
    reset_error_guard();
    EXPECT_EQ(thrown([&] { open_span_file(path(L"s.zip"), 1, 1, 0, 0, 0); }), 18);
    EXPECT_EQ(host_.With("error"),
              std::vector<std::string>{"error 7004 Fehler: " + ZipHostRecorder::Message(8012) +
                                       " (" + ZipHostRecorder::Message(message) + ")"});
    // The refusal comes before anything is created.
    EXPECT_EQ(size_of(folder() + L"s.zip"), -1);
  }
}

TEST_F(SpanWriterTest, AnUnparsablePathOpensNothing) {
  // Windows allows neither | nor < in a file name. The answer is a null pointer, not a thrown code
  // as for an unsuitable drive.
  EXPECT_EQ(open_span_file(FidString(L"a|b<c.zip"), 1, 0, 0, 0, 0), nullptr);
}

// A stream shorter than the count is no error: 1,000 asked of ten bytes gives 0 and ten bytes.
// Failures tell the sides apart, 11 for the source and 14 for the output. The unreadable source is
// a stream opened with wb, which also empties its file, so that case has a file to itself.
TEST_F(SpanWriterTest, CopyingAStream) {
  write_file(folder() + L"ten", test_bytes(10, 4));
  write_file(folder() + L"empty", {});
  write_file(folder() + L"unread", test_bytes(10, 4));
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
    // The output starts empty in every case, so the size measured at the end comes from this copy
    // alone.
    write_file(folder() + L"out", {});
    SpanFile* out = open_span_file(path(L"out"), c.output_mode, 0, 0, 0, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(span_copy_stream(source, out, c.count), c.result);
    file_close(source);
    // Closed before the size is taken, so that the check sees the finished file.
    close_span_file(0, out);
    EXPECT_EQ(size_of(folder() + L"out"), c.written);
  }
  EXPECT_EQ(read_all(folder() + L"ten"), test_bytes(10, 4));
}

TEST_F(SpanWriterTest, TheCrcPassReadsTheWholeFileQuietly) {
  std::vector<uint8_t> bytes = test_bytes(100000, 5);
  write_file(folder() + L"data", bytes);
  print_coded_status(23, "packe data");
  host_.lines.clear();
  HANDLE h = CreateFileW((folder() + L"data").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         0, nullptr);
  // Starts the handle away from 0 to show that the pass goes back by itself: the sum covers all
  // 100,000 bytes, not the 99,500 behind this position.
  SetFilePointer(h, 500, nullptr, FILE_BEGIN);
  EXPECT_EQ(handle_crc(h), update_crc32(0, bytes.data(), uint32_t(bytes.size())));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0u) << "back at the start";
  CloseHandle(h);
  // The lines were cleared after the first status, so this one was sent again during the pass. The
  // host ends up with the text it showed before, and no other status appears.
  EXPECT_EQ(host_.With("status"), std::vector<std::string>{"status 23 packe data"});
}

TEST_F(SpanWriterTest, TheWritersQuestionsOfTheOutput) {
  SpanFile* out = open_span_file(path(L"a.zip"), 1, 0, 0, 1, 100000);
  EXPECT_EQ(span_is_not_seekable(out), 1);
  EXPECT_EQ(span_is_not_seekable(nullptr), 0);
  EXPECT_FALSE(span_write_failed(out));
  // The setter returns the previous value, so the switch was on before this call.
  EXPECT_EQ(set_part_counting(0), 1);
  EXPECT_EQ(part_counting_enabled(), 0);
  std::vector<uint8_t> bytes = test_bytes(150000, 1);
  ASSERT_TRUE(span_write(out, bytes.data(), bytes.size(), 0));
  ASSERT_TRUE(span_end_record(out, 0));
  // 150,000 bytes exceed the part size of 100,000, yet no second part starts while counting is
  // off.
  EXPECT_EQ(span_part_number(out), 0u) << "uncounted bytes never reach the part size";
  EXPECT_EQ(part_offset, 0u);
  // The switch belongs to no single output, so it has to be turned on again before other outputs
  // are written.
  EXPECT_EQ(set_part_counting(1), 0);
  EXPECT_EQ(span_seek(out, 1000, 0), 1000u);
  // 150,000 bytes less the 1,000 in front of the position.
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
  // discard_unfinished_output takes no argument and finds the output through this global. It
  // clears the pointer, so the test does not close the output itself.
  run_output = out;
  discard_unfinished_output();
  EXPECT_EQ(run_output, nullptr);
  EXPECT_EQ(size_of(folder() + L"a.zip"), -1);
  EXPECT_EQ(size_of(folder() + L"a.z02"), -1) << "the part named last";
  EXPECT_EQ(size_of(folder() + L"a.z01"), 100000) << "earlier parts stay";
  // With run_output already null, a second call has nothing to discard and must simply return.
  discard_unfinished_output();
}

}  // namespace

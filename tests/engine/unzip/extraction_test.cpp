// The entry walk and the extraction of one entry where the host alone
// cannot reach: the archive's start offset as the walk finds it wrong and
// tries the other assumption, the quiet extraction that a caller outside
// an unzip run asks for, the archive's security zone (through the zone
// double) and the extracted-file hook, and the damaged output's question.
// Archives are stored entries built here byte by byte.
#include "runs/unzip_run.h"
#include "unzip/damaged_output.h"
#include "unzip/entry_extraction.h"
#include "unzip/entry_headers.h"
#include "unzip/extraction_driver.h"

#include "frame/host_callbacks.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "io/archive_reader.h"
#include "io/zone_marks.h"
#include "unzip/output_open.h"
#include "unzip/unzip_input.h"
#include "unzip/unzip_records.h"
#include "tkarc.h"
#include "zone_store_double.h"

#include "crc32.h"
#include "failure_double.h"
#include "reader_host.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Archives.

std::string u16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
std::string u32(uint32_t v) { return u16(uint16_t(v)) + u16(uint16_t(v >> 16)); }

// The data is written as it stands whatever method says, so a method of 14 changes only the number
// in the headers. A crc_change other than 0 makes both headers disagree with the data.
struct Entry {
  std::string name;
  std::string data;
  uint16_t method = 0;
  int32_t crc_change = 0;  // added to the recorded CRC-32
  int64_t offset = -1;     // recorded local-header offset; -1: where it is
};

// A stored archive: local headers and data, then the central directory
// (offsets counted from the archive's start), then the end record.
std::string archive_of(const std::vector<Entry>& entries) {
  std::string body, directory;
  for (const Entry& e : entries) {
    uint32_t crc = update_crc32(0, reinterpret_cast<const uint8_t*>(e.data.data()),
                                uint32_t(e.data.size())) + uint32_t(e.crc_change);
    uint32_t size = uint32_t(e.data.size());
    // The run of fields that local and central header have in common, from the method to the name
    // length. The time is 0 and the date 0x21, month 1 << 5 | day 1, which is 1 January 1980. Both
    // sizes are equal because nothing is compressed.
    std::string fields = u16(e.method) + u16(0) + u16(0x21) + u32(crc) + u32(size) + u32(size) +
                         u16(uint16_t(e.name.size()));
    // Taken before the local header is appended, while body.size() is still the place where it
    // will start. In kTwoEntries the first entry fills 30 + 7 + 300 bytes, so the second is
    // recorded at 337. An offset given by the caller changes the directory alone; the local header
    // stays where it is.
    uint32_t offset = e.offset < 0 ? uint32_t(body.size()) : uint32_t(e.offset);
    directory += u32(0x02014B50) + u16(20) + u16(20) + u16(0) + fields + u16(0) + u16(0) +
                 u16(0) + u16(0) + u32(0x20) + u32(offset) + e.name;
    body += u32(0x04034B50) + u16(20) + u16(0) + fields + u16(0) + e.name + e.data;
  }
  uint16_t n = uint16_t(entries.size());
  // The directory's recorded offset is the length of the body. Bytes that a test puts in front of
  // the result are therefore not counted in any offset, which is what the start offset has to make
  // up for.
  return body + directory + u32(0x06054B50) + u16(0) + u16(0) + u16(n) + u16(n) +
         u32(uint32_t(directory.size())) + u32(uint32_t(body.size())) + u16(0);
}

std::string text_of(char c, size_t n) { return std::string(n, c); }

// ---------------------------------------------------------------------------
// The host: every line and box logged.

struct Host {
  std::vector<std::string> log;
  // Used up from the front, one for each box; once none is left, a box is answered with IDYES.
  std::deque<int> box_answers;
  int hook_answer = 0;
  int hook_calls = 0;
};
// The callbacks are plain functions without a context argument, so they reach the running test's
// host through this pointer. The fixture sets it before unzip_init and clears it last.
Host* host;

void TK_CALL on_print(const char* text) { host->log.push_back(std::string("print ") + text); }
// The number goes between "coded" and the text, so a test can match code and message with a single
// prefix such as "coded 3 ".
void TK_CALL on_coded(int code, const char* text) {
  host->log.push_back("coded " + std::to_string(code) + " " + text);
}
void TK_CALL on_announce(const wchar_t*) { host->log.push_back("announce"); }
int TK_CALL on_box(HWND, const char* text, const char*, unsigned) {
  host->log.push_back(std::string("box ") + text);
  if (host->box_answers.empty()) return IDYES;
  int answer = host->box_answers.front();
  host->box_answers.pop_front();
  return answer;
}
// A 1 lets the extraction go on.
int TK_CALL on_progress(uint64_t) { return 1; }
int TK_CALL no_text(unsigned, char*, int) { return 0; }
int TK_CALL no_disk(int, const wchar_t*, const char*) { return 2; }
void TK_CALL on_list(const CentralHeaderRecord*, const wchar_t*, int, const char*,
                     const EndRecordInfo*) {
  host->log.push_back("list");
}
int32_t TK_CALL on_hook(const wchar_t*, const wchar_t*, uint32_t) {
  host->hook_calls++;
  return host->hook_answer;
}

class ExtractionTest : public ::testing::Test {
 protected:
  ExtractionTest() {
    host = &host_;
    unzip_init(nullptr, nullptr, on_list, on_coded, on_print, on_announce, on_box, nullptr,
               nullptr, no_disk, nullptr, nullptr, nullptr, nullptr, nullptr, on_progress,
               no_text, nullptr, nullptr);
    string_lookup_hook = no_text;
    // The system's zone service that Wine lacks is given up for the
    // process the first time a run asks it.
    zone_service_available = true;
  }
  ~ExtractionTest() override {
    // The run is ended while host still points to the log, since a callback reached during the
    // clean-up would write through it.
    end_unzip_run();
    unzip_shared.request = nullptr;
    // The start offset is global and would shift the offsets of the next test's archive.
    unzip_shared.archive_prefix_bytes = 0;
    host = nullptr;
  }

  std::string save(const std::string& name, const std::string& bytes) {
    return folder_.MakeFile(name, bytes);
  }
  static std::wstring wide(const std::string& text) {
    // The characters are copied into the returned string before the temporary FidString is gone.
    return FidString(text.c_str(), CodePage::kAnsi).GetData();
  }

  // The walk's start without the export: the archive open, its end record
  // read, the reader at the central directory, the request's options made
  // the run's, and the start offset (bytes in front of the archive) set.
  void open_for_walk(const std::string& path, int32_t mode, int64_t prefix = 0) {
    request_ = UnzipRequest{};
    request_.run_mode = mode;
    request_.all_entries = 1;
    // The request keeps only a pointer to the characters, so the string is a member and lives as
    // long as the request does.
    target_ = wide(folder_.MakeFolder("out"));
    request_.target_folder = target_.c_str();
    apply_unzip_options(&request_, run_);
    run_.all_entries = true;
    unzip_shared.archive_name = FidString(path.c_str(), CodePage::kAnsi);
    allocate_unzip_buffers();
    unzip_shared.archive_reader = open_archive_input(unzip_shared.archive_name, 0x8000, 0x40);
    // A failing ASSERT leaves only this helper; the test that called it carries on with its next
    // line.
    ASSERT_NE(unzip_shared.archive_reader, nullptr);
    unzip_shared.archive_size = file_bytes(path).size();
    input_pointer = unzip_shared.input_buffer;
    // With a count of 0 the buffer holds nothing yet, and reading starts from the file.
    input_count = 0;
    ASSERT_EQ(find_end_record(unzip_shared.archive_size), 0);
    // The directory where it stands in the file; the start offset under
    // test applies to the entries' offsets.
    unzip_shared.archive_prefix_bytes = 0;
    // Worked out backwards from the end record, so it is right whatever stands in front of the
    // archive. For kTwoEntries alone the end record is at 680 and the directory is 106 bytes long,
    // which gives 574, the length of the two local entries.
    ASSERT_TRUE(position_archive_input(
        unzip_shared.archive_reader, 0,
        unzip_shared.end_record_position - unzip_shared.end_record.directory_size));
    unzip_shared.archive_prefix_bytes = prefix;
  }

  bool logged(const std::string& start) const {
    for (const std::string& line : host_.log)
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }
  // The comparison adds 1 for each line that begins with start. Tests use this instead of logged
  // where a second occurrence would be an error.
  int count(const std::string& start) const {
    int n = 0;
    for (const std::string& line : host_.log) n += line.rfind(start, 0) == 0;
    return n;
  }
  std::string dump() const {
    std::string out;
    for (const std::string& line : host_.log) out += line + "\n";
    return out;
  }

  Host host_;
  TempFolder folder_;
  UnzipRequest request_{};
  UnzipRun run_;
  std::wstring target_;
};

const std::vector<Entry> kTwoEntries = {{"one.txt", text_of('1', 300)},
                                        {"two.txt", text_of('2', 200)}};

// ---------------------------------------------------------------------------
// The start offset.

TEST_F(ExtractionTest, AStartOffsetThatMissesTheFirstHeaderIsPutAside) {
  // The archive has nothing in front of it, so the 7 sends the walk to byte 7 instead of 0, where
  // no header signature stands. Without the offset both entries are where the directory says, and
  // the result is 1, not 0, because a correction was needed.
  open_for_walk(save("a.zip", archive_of(kTwoEntries)), kRunTest, 7);
  EXPECT_EQ(extract_archive(run_), 1) << dump();
  EXPECT_TRUE(logged("print Fehler in Datei #1:  falscher Offset der ZIP-Datei (Fehler: Lokale "
                     "Header-Signatur wurde nicht gefunden.):  0"))
      << dump();
  EXPECT_TRUE(logged("print   (Ausgleich wird versucht)")) << dump();
  EXPECT_EQ(count("print  OK"), 2) << "both entries found with the offset put aside";
}

TEST_F(ExtractionTest, AStartOffsetPastTheEndIsPutAsideForTheFirstEntry) {
  // An offset of 1 << 40 lies far behind the end of the small file, so this takes the path of a
  // position that cannot be reached and not that of a wrong signature. The cast comes first
  // because an int cannot be shifted by 40.
  open_for_walk(save("a.zip", archive_of(kTwoEntries)), kRunTest, int64_t(1) << 40);
  EXPECT_EQ(extract_archive(run_), 1) << dump();
  EXPECT_TRUE(logged("print Schwerwiegender Fehler [")) << dump();
  EXPECT_TRUE(logged("print   (Ausgleich wird versucht)")) << dump();
  EXPECT_EQ(count("print  OK"), 2);
}

TEST_F(ExtractionTest, AFirstEntryMissedBothWaysIsSevere) {
  std::vector<Entry> entries = {kTwoEntries[0]};
  // The recorded offset is past the end of the file too, so dropping the start offset does not
  // help. The result rises from 1 to 3, and the message goes out a second time through the coded
  // callback.
  entries[0].offset = 1 << 20;
  open_for_walk(save("a.zip", archive_of(entries)), kRunTest, int64_t(1) << 40);
  EXPECT_EQ(extract_archive(run_), 3) << dump();
  EXPECT_TRUE(logged("print Schwerwiegender Fehler [")) << dump();
  EXPECT_TRUE(logged("print   (Ausgleich wird versucht)")) << dump();
  EXPECT_TRUE(logged("coded 3 Schwerwiegender Fehler [")) << dump();
  EXPECT_EQ(count("print  OK"), 0);
}

TEST_F(ExtractionTest, APutAsideOffsetIsRestoredForALaterEntry) {
  // 7 bytes in front; the first entry's offset counts from the file's
  // start, the second's from the archive's: each needs the other
  // assumption than the one in force when it is reached.
  std::vector<Entry> entries = kTwoEntries;
  // The first header stands at 7: 7 + 7 misses it and 7 alone finds it. The second is recorded at
  // 337 and stands at 344, so with the offset put aside it is missed, and 337 + 7 finds it once
  // the offset is back.
  entries[0].offset = 7;
  std::string bytes = std::string(7, 'x') + archive_of(entries);
  open_for_walk(save("a.zip", bytes), kRunTest, 7);
  EXPECT_EQ(extract_archive(run_), 1) << dump();
  EXPECT_EQ(count("print Fehler in Datei #1:  falscher Offset"), 1) << dump();
  EXPECT_EQ(count("print Fehler in Datei #2:  falscher Offset"), 1) << dump();
  EXPECT_EQ(count("print   (Ausgleich wird versucht)"), 2);
  EXPECT_EQ(count("print  OK"), 2);
}

TEST_F(ExtractionTest, AnArchiveBehindBytesIsReadWithItsStartOffset) {
  std::string bytes = std::string(100, 'x') + archive_of(kTwoEntries);
  // The start offset matches the 100 bytes in front, so no second attempt is made and the result
  // is 0.
  open_for_walk(save("a.zip", bytes), kRunTest, 100);
  EXPECT_EQ(extract_archive(run_), 0) << dump();
  EXPECT_FALSE(logged("print   (Ausgleich")) << dump();
  EXPECT_EQ(count("print  OK"), 2);
}

// ---------------------------------------------------------------------------
// One entry extracted by a caller outside the walk.

class OneEntryTest : public ExtractionTest {
 protected:
  // The reader at the entry's data, its headers read as the walk reads them.
  void at_entry(const Entry& entry) {
    std::string path = save("one.zip", archive_of({entry}));
    open_for_walk(path, kRunTest);
    // Four bytes in, just behind the signature of the local header at 0, because
    // process_local_header expects the signature to have been read already.
    ASSERT_TRUE(position_archive_input(unzip_shared.archive_reader, 0, 4));
    unzip_shared.entry_info_record = EntryInfo{};
    unzip_shared.entry_info_record.real_method = entry.method;
    // Changed in the same way as in archive_of, so the record agrees with both headers and only
    // the data itself gives a different CRC.
    unzip_shared.entry_info_record.crc32 =
        update_crc32(0, reinterpret_cast<const uint8_t*>(entry.data.data()),
                     uint32_t(entry.data.size())) +
        uint32_t(entry.crc_change);
    unzip_shared.entry_info_record.compressed_size =
        unzip_shared.entry_info_record.uncompressed_size = entry.data.size();
    ASSERT_EQ(process_local_header(run_), 0);
    // The name follows the fixed fields and the extra field is empty, so after this read the
    // reader stands at the first byte of the data.
    ASSERT_EQ(read_header_string(unzip_shared.local_header.name_length, HeaderString::kEntryName),
              0);
  }
  int32_t extract(bool quiet) {
    // Set anew before each call, since the entry clears the mark when it is done.
    run_.quiet_entry = quiet;
    FileInfoRecord none;
    return extract_entry(run_, kNoExistingFile, none);
  }
};

TEST_F(OneEntryTest, AQuietEntryIsNotAnnouncedAndItsCrcFailureShowsNoBox) {
  // The last value raises the recorded CRC by 1, so all 500 bytes are read and the check at the
  // end fails.
  at_entry({"bad.txt", text_of('b', 500), 0, 1});
  EXPECT_EQ(extract(true), 2);
  EXPECT_TRUE(logged("coded 2  CRC Pr")) << dump();
  EXPECT_FALSE(logged("announce")) << dump();
  EXPECT_FALSE(logged("box ")) << dump();
  EXPECT_FALSE(run_.quiet_entry) << "cleared by the entry";
  EXPECT_FALSE(run_.method_not_handled);
}

TEST_F(OneEntryTest, AnEntryNotQuietIsAnnouncedAndItsCrcFailureShowsTheBox) {
  at_entry({"bad.txt", text_of('b', 500), 0, 1});
  EXPECT_EQ(extract(false), 2);
  EXPECT_EQ(count("announce"), 1);
  // No answer is queued, so the box gets IDYES and the entry still ends with 2.
  EXPECT_EQ(count("box Einige Daten in Ihrer ZIP-Datei sind besch"), 1) << dump();
}

TEST_F(OneEntryTest, AnUnknownMethodSetsTheMarkOfAQuietCaller) {
  at_entry({"odd.bin", text_of('o', 50), 14});
  EXPECT_EQ(extract(true), 2);
  EXPECT_TRUE(logged("print odd.bin:  unbekannte Komprimierungsmethode")) << dump();
  // Quiet or not, an unknown method gives 2, the same as a CRC failure. The mark is what tells a
  // quiet caller the two apart.
  EXPECT_TRUE(run_.method_not_handled);
  EXPECT_FALSE(logged("announce"));
}

TEST_F(OneEntryTest, AnUnknownMethodMetByTheExtractionGives7234Alone) {
  at_entry({"odd.bin", text_of('o', 50), 14});
  EXPECT_EQ(extract(false), 2);
  EXPECT_TRUE(logged("print odd.bin:  unbekannte Komprimierungsmethode")) << dump();
  EXPECT_FALSE(run_.method_not_handled) << "the mark serves the quiet caller alone";
}

// Three dots and 21 characters make 24, so a name of up to 24 stays whole. The one of 25 loses
// four characters, "twen", and gains the dots, which leaves it one shorter than before.
TEST(ShortenName, KeepsTheLast21CharactersBehindDots) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"", L""},
      {L"short.txt", L"short.txt"},
      {L"exactly-twenty-four.txt.", L"exactly-twenty-four.txt."},
      {L"twenty-five-characters.tx", L"...ty-five-characters.tx"},
      {L"a\\rather\\long\\path\\to\\the\\entry.txt", L"...path\\to\\the\\entry.txt"},
  };
  for (const auto& c : cases) {
    FidString shortened = shorten_name(FidString(c.first));
    EXPECT_STREQ(shortened.GetData(), c.second);
    EXPECT_LE(shortened.GetLength(), 24);
  }
}

// ---------------------------------------------------------------------------
// The export: zones and the extracted-file hook.

class ExportTest : public ExtractionTest {
 protected:
  int32_t run_export(const std::string& archive, bool listing) {
    request_ = UnzipRequest{};
    archive_w_ = wide(archive);
    // The pointer goes into a member string, which has to outlive the call of unzip.
    request_.archive = archive_w_.c_str();
    target_ = wide(folder_.MakeFolder("out"));
    request_.target_folder = target_.c_str();
    request_.all_entries = 1;
    request_.list_entries = listing ? 1 : 0;
    request_.extracted_file_hook = hook_ ? on_hook : nullptr;
    return unzip(&request_);
  }
  std::wstring full(const std::string& path) { return wide(path); }
  // An archive from the internet zone extracted with the hook answering.
  int32_t run_hooked(ZoneStoreDouble* zones, int answer) {
    std::string archive = save("a.zip", archive_of(kTwoEntries));
    // The archive carries zone 3 in the double before the run starts. The key is the full wide
    // path, the same form in which the tests look up the files made.
    zones->marks[full(archive)] = 3;
    hook_ = true;
    host_.hook_answer = answer;
    return run_export(archive, false);
  }

  std::wstring archive_w_;
  bool hook_ = false;
};

TEST_F(ExportTest, TheArchiveZoneIsReadOncePerRunAndNeverInAListing) {
  ZoneStoreDouble zones;
  std::string archive = save("a.zip", archive_of(kTwoEntries));
  zones.marks[full(archive)] = 3;
  EXPECT_EQ(run_export(archive, false), 0) << dump();
  EXPECT_EQ(zones.reads, 1);
  EXPECT_EQ(zones.writes, 2) << "each file made is marked";
  EXPECT_EQ(zones.marks[full(folder_.path() + "out\\two.txt")], 3u);

  // The counters start again while the marks stay, so the archive still has a zone that the
  // listing could have read.
  zones.reads = zones.writes = 0;
  EXPECT_EQ(run_export(archive, true), 0);
  EXPECT_EQ(zones.reads, 0);
  EXPECT_EQ(zones.writes, 0);
}

TEST_F(ExportTest, AHookThatKeepsTheFileCountsTheEntryAsDone) {
  ZoneStoreDouble zones;
  EXPECT_EQ(run_hooked(&zones, 1), 72) << dump();
  // One call for each of the two files: keeping a file does not end the run, unlike the cancel in
  // the next test.
  EXPECT_EQ(host_.hook_calls, 2);
  EXPECT_EQ(zones.writes, 0) << "the hook marks the files";
  EXPECT_FALSE(logged("box ")) << "no question to go on";
  EXPECT_EQ(file_bytes(folder_.path() + "out\\one.txt"), kTwoEntries[0].data);
  EXPECT_EQ(file_bytes(folder_.path() + "out\\two.txt"), kTwoEntries[1].data);
  EXPECT_EQ(request_.result_flag, 1);
}

TEST_F(ExportTest, AHookThatCancelsEndsTheRunInterrupted) {
  ZoneStoreDouble zones;
  EXPECT_EQ(run_hooked(&zones, 2), 9999) << dump();
  // The hook is asked after the first file has been made, so one.txt stays complete on disk and
  // two.txt is never created.
  EXPECT_EQ(host_.hook_calls, 1);
  EXPECT_TRUE(logged("print \nUnterbrochen\n")) << dump();
  EXPECT_EQ(file_bytes(folder_.path() + "out\\one.txt"), kTwoEntries[0].data);
  EXPECT_EQ(GetFileAttributesA((folder_.path() + "out\\two.txt").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

// ---------------------------------------------------------------------------
// The damaged output's question at the longest names.

TEST_F(ExtractionTest, TheQuestionAboutAPartialFileFitsTheLongestNames) {
  run_.repair_mode = true;
  // The longest names an output path can have: 260 characters in all.
  std::string folder = folder_.MakeFolder(std::string(60, 'f'));
  // The length depends on the temporary folder, so the whole name comes to 247 characters wherever
  // that folder lies, and to 255 once "CORRUPT." is put before the file name. The folder's own
  // path must not exceed 242 characters, or the subtraction would wrap.
  std::string file(250 - folder.size() - 8, 'n');
  std::string name = folder + "\\" + file + ".txt";
  unzip_shared.output_name = FidString(name.c_str(), CodePage::kAnsi);
  unzip_shared.output_temp_name = FidString(
      folder_.MakeFile(std::string(60, 'f') + "\\TK1.tmp", "partial").c_str(), CodePage::kAnsi);
  // The yes lets the partial file be kept: it is moved from its temporary name to the one with
  // "CORRUPT." in front, and the temporary name is then dropped.
  host_.box_answers = {IDYES};
  EXPECT_NO_THROW(handle_damaged_output(run_));
  ASSERT_EQ(count("box \nTarlok konnte die Datei "), 1) << dump();
  EXPECT_NE(host_.log[0].find(name), std::string::npos);
  EXPECT_NE(host_.log[0].find(folder + "\\CORRUPT." + file + ".txt"), std::string::npos);
  EXPECT_EQ(file_bytes(folder + "\\CORRUPT." + file + ".txt"), "partial");
  EXPECT_FALSE(unzip_shared.output_temp_name.IsValid());
}

}  // namespace

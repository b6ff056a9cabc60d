// An entry's output file with real files: the host's questions about
// suspicious paths and protected files, devices and pipes, the temporary
// name that becomes the real one only when the entry passed, and the file's
// times, attributes, zone mark and extracted-file hook at its end.
#include "unzip/output_close.h"
#include "unzip/output_open.h"

#include "frame/host_callbacks.h"
#include "frame/unzip_run_release.h"
#include "frame/unzip_run_scope.h"
#include "io/engine_file.h"
#include "io/zone_marks.h"
#include "reader_host.h"
#include "unzip/output_paths.h"
#include "unzip/unzip_output.h"
#include "unzip/unzip_records.h"
#include "zone_store_double.h"

#include "method_host.h"

#include "failure_double.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

std::deque<int> answers;
std::vector<std::string> asked;
// Serves both questions, the suspicious path and the protected file. It takes the front answer
// without looking whether there is one, so a test has to queue an answer for each question it
// expects; asked shows how many came.
int TK_CALL on_ask(const wchar_t* name) {
  asked.push_back(FidString(name).GetAnsi());
  int answer = answers.front();
  answers.pop_front();
  return answer;
}
// 1 lets the run go on, 0 cancels it.
int progress_answer;
int TK_CALL on_progress(uint64_t) { return progress_answer; }
int hook_answer;
std::wstring hooked;
int32_t TK_CALL on_extracted(const wchar_t* full_path, const wchar_t*, uint32_t) {
  hooked = full_path;
  return hook_answer;
}

class OutputFileTest : public ::testing::Test {
 protected:
  OutputFileTest() {
    unzip_shared.request = &request_;
    unzip_shared.target_folder = FidString(host_.path("").c_str(), CodePage::kAnsi);
    unzip_shared.entry_info_record = {};
    unzip_shared.local_header = {};
    unzip_host.ask_suspicious_path = on_ask;
    unzip_host.ask_protected_file = on_ask;
    unzip_host.report_extract_progress = on_progress;
    answers.clear();
    asked.clear();
    progress_answer = 1;
    // An answer of "ask no more" is remembered in these two globals, so they are cleared before
    // each test, or its questions might not be asked.
    unzip_shared.suspicious_paths_allowed = false;
    unzip_shared.protected_files_allowed = false;
    archive_bytes_read = 0;
  }
  ~OutputFileTest() override {
    // An output file still open is given up first, while the request and the names it was opened
    // with are in place.
    discard_output_file();
    unzip_shared.request = nullptr;
    unzip_shared.target_folder.MakeNull();
    unzip_shared.output_name.MakeNull();
    reset_zone_marks();
  }

  // Opens the output file of name (below the test's folder, or as given
  // when absolute) with the existing file's state as the caller reads it.
  int32_t open(const std::string& name) {
    // A colon or two leading backslashes mark a name as absolute. A bare device name such as "NUL"
    // has neither and is put below the test's folder.
    unzip_shared.output_name = FidString(
        name.find(':') == std::string::npos && name.find("\\\\") != 0 ? (host_.path(name)).c_str()
                                                                      : name.c_str(),
        CodePage::kAnsi);
    FileInfoRecord existing;
    bool exists = FillFileInfo(unzip_shared.output_name, &existing, 0);
    // Cleared right before the call, so log.at(0) in the tests is the first line that
    // open_output_file itself causes.
    host_.log.clear();
    return open_output_file(exists ? 1 : kNoExistingFile, existing);
  }
  void write(const std::string& bytes) {
    ASSERT_NE(unzip_shared.output_file, nullptr);
    // Goes straight to the file and past flush_output, so these tests need no start_entry_output.
    file_write(bytes.data(), 1, uint32_t(bytes.size()), unzip_shared.output_file);
  }
  std::string path(const std::string& name) const { return host_.path(name); }

  ReaderHost host_;
  UnzipRequest request_ = {};
};

TEST_F(OutputFileTest, TheRealNameIsTakenOnlyWhenTheEntryPassed) {
  host_.folder.MakeFile("a.txt", "old");
  ASSERT_EQ(open("a.txt"), 0);
  write("new");
  EXPECT_EQ(file_bytes(path("a.txt")), "old") << "written beside, under a temporary name";
  // Copied now, because the shared name is emptied once the file is closed or given up, and the
  // test still has to see that the file is gone.
  FidString temporary = unzip_shared.output_temp_name;
  discard_output_file();
  EXPECT_EQ(file_bytes(path("a.txt")), "old") << "a failed entry keeps the old file";
  EXPECT_EQ(GetFileAttributesW(temporary.GetData()), INVALID_FILE_ATTRIBUTES);

  ASSERT_EQ(open("a.txt"), 0);
  write("new");
  EXPECT_EQ(close_output_file(0, nullptr), 0);
  EXPECT_EQ(file_bytes(path("a.txt")), "new");
  EXPECT_EQ(GetFileAttributesW(temporary.GetData()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(unzip_shared.output_temp_name.IsValid());
}

TEST_F(OutputFileTest, TheRunsCleanUpRemovesTheTemporaryFile) {
  ASSERT_EQ(open("b.txt"), 0);
  write("half");
  FidString temporary = unzip_shared.output_temp_name;
  // The entry is neither closed nor discarded here; the end of the run alone has to remove the
  // half-written file.
  end_unzip_run();
  EXPECT_EQ(GetFileAttributesW(temporary.GetData()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(path("b.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  unzip_shared.request = &request_;
  unzip_shared.target_folder = FidString(host_.path("").c_str(), CodePage::kAnsi);
}

// Answers: 0 extract inside the target, 1 skip, 2 extract and ask no more,
// 5 cancel.
TEST_F(OutputFileTest, SuspiciousPathsByTheHostsAnswer) {
  // The folder exists, so "d\\.." is a path the system could follow.
  host_.folder.MakeFolder("d");
  answers = {1};
  EXPECT_EQ(open("d\\..\\x.txt"), 13);
  EXPECT_EQ(host_.log.at(0), "print Info: \xDC" "berspringe verd\xE4" "chtige Datei mit folgenden Pfadangaben: " +
                                 path("d\\..\\x.txt") + "\n");
  answers = {0};
  ASSERT_EQ(open("d\\..\\x.txt"), 0);
  EXPECT_EQ(host_.log.at(0), "print Info: Extrahiere verd\xE4" "chtige Datei mit folgenden Pfadangaben: " +
                                 path("d\\..\\x.txt") + "\n");
  // The ".." is dropped and the rest kept, so the file lands in d and not beside it.
  EXPECT_EQ(std::string(unzip_shared.output_name.GetAnsi()), path("d\\x.txt"));
  discard_output_file();
  answers = {2};
  ASSERT_EQ(open("d\\..\\y.txt"), 0);
  discard_output_file();
  ASSERT_EQ(open("d\\..\\z.txt"), 0) << "no second question";
  // Three questions for four opens: the skip, the extract and the 2. The open of z.txt runs with
  // an empty queue.
  EXPECT_EQ(asked.size(), 3u);
  discard_output_file();
  // Takes back the effect of the 2, so the next open asks again and can be cancelled. The cancel
  // arrives as a thrown int, not as a result.
  unzip_shared.suspicious_paths_allowed = false;
  answers = {5};
  EXPECT_THROW(open("d\\..\\w.txt"), int);
}

TEST_F(OutputFileTest, ProtectedFilesByTheHostsAnswer) {
  // The first letter of the name picks the attribute, so each of the three kinds of protected file
  // is met once.
  for (const char* name : {"r.txt", "h.txt", "s.txt"})
    host_.folder.MakeFile(name, "old",
                          name[0] == 'r'   ? FILE_ATTRIBUTE_READONLY
                          : name[0] == 'h' ? FILE_ATTRIBUTE_HIDDEN
                                           : FILE_ATTRIBUTE_SYSTEM);
  answers = {1};
  EXPECT_EQ(open("r.txt"), 13);
  EXPECT_EQ(host_.log.at(0), "print Info:  \xFC" "berspringe schreibgesch\xFCtzte, System- oder versteckte Datei " +
                                 path("r.txt") + "\n");
  answers = {0};
  ASSERT_EQ(open("r.txt"), 0);
  EXPECT_EQ(host_.log.at(0), "print Info:  \xFC" "berschreibe schreibgesch\xFCtzte, System- oder versteckte Datei " +
                                 path("r.txt") + "\n");
  write("new");
  EXPECT_EQ(close_output_file(0, nullptr), 0);
  EXPECT_EQ(file_bytes(path("r.txt")), "new");
  answers = {2};
  ASSERT_EQ(open("h.txt"), 0);
  EXPECT_EQ(close_output_file(0, nullptr), 0);
  ASSERT_EQ(open("s.txt"), 0) << "no second question";
  EXPECT_EQ(close_output_file(0, nullptr), 0);
  EXPECT_EQ(asked.size(), 3u);
  unzip_shared.protected_files_allowed = false;
  // A new protected file, because the three above have been replaced by now.
  host_.folder.MakeFile("q.txt", "old", FILE_ATTRIBUTE_READONLY);
  answers = {5};
  EXPECT_THROW(open("q.txt"), int);
}

TEST_F(OutputFileTest, DevicesAndPipesAreSkipped) {
  unzip_shared.entry_info_record.uncompressed_size = 1000;
  EXPECT_EQ(open("NUL"), 1);
  // The first 22 characters are 18 of fixed text, up to the opening quote, and the first four of
  // the path.
  EXPECT_EQ(host_.log.at(0).substr(0, 22), "coded 1 Warnung: \"" + path("NUL").substr(0, 4));
  EXPECT_NE(host_.log.at(0).find("spezielles Ger\xE4t"), std::string::npos);
  // The skipped entry adds its uncompressed size of 1000, so the progress still moves on by the
  // whole entry.
  EXPECT_EQ(archive_bytes_read, 1000u) << "the skipped entry counts as progress";
  EXPECT_EQ(open("aux.txt"), 1);
  EXPECT_NE(host_.log.at(0).find("spezielles Ger\xE4t"), std::string::npos);

  // The pipe must exist while the name is opened. The target folder is then set to the pipe
  // prefix, so the name lies below the target; no answer is queued for a question about the path.
  HANDLE pipe = CreateNamedPipeA("\\\\.\\pipe\\tarlok-output-test", PIPE_ACCESS_INBOUND,
                                 PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  unzip_shared.target_folder = FidString("\\\\.\\pipe\\", CodePage::kAnsi);
  EXPECT_EQ(open("\\\\.\\pipe\\tarlok-output-test"), 1);
  EXPECT_NE(host_.log.at(0).find("auf eine Pipe"), std::string::npos);
  CloseHandle(pipe);
  progress_answer = 0;
  unzip_shared.target_folder = FidString(host_.path("").c_str(), CodePage::kAnsi);
  EXPECT_THROW(open("NUL"), int) << "the host cancels at the progress report";
}

TEST_F(OutputFileTest, AFileThatCannotBeMadeGives12) {
  host_.folder.MakeFolder("taken");
  // The data goes to a temporary name, so a folder in the way is not noticed at the open. It shows
  // only when the file is to take its real name at the close. A missing parent folder, below,
  // already fails the open with 12.
  ASSERT_EQ(open("taken"), 0) << "written beside the folder";
  write("x");
  EXPECT_EQ(close_output_file(0, nullptr), kCloseCannotRename);
  EXPECT_EQ(host_.log.back().substr(0, 17), "coded 50 Fehler: ");
  EXPECT_EQ(file_bytes(path("taken")), "");
  EXPECT_EQ(open("missing\\x.txt"), 12);
}

// The DOS date and time are local; the file keeps UTC. Decoded back to
// local time they give what Python's ZipInfo.date_time gives.
TEST_F(OutputFileTest, TimesAndAttributesAtTheEnd) {
  unzip_shared.local_header.dos_date = (2021 - 1980) << 9 | 7 << 5 | 14;
  // Seconds are stored in steps of two, so 30 goes in as 15 and an odd second could not come back
  // unchanged.
  unzip_shared.local_header.dos_time = 13 << 11 | 45 << 5 | 30 / 2;
  request_.restore_attributes = 1;
  // The entry has read-only and archive set, 0x21. Hosts 0, 6, 11 and 14 keep both; for 3 and 19
  // the read-only bit must not reach the file, which leaves 0x20.
  const struct { uint32_t host; DWORD attributes; } cases[] = {
      {0, 0x21}, {6, 0x21}, {11, 0x21}, {14, 0x21}, {3, 0x20}, {19, 0x20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "host " << c.host);
    unzip_shared.entry_info_record.host = c.host;
    unzip_shared.entry_info_record.attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    std::string name = "t" + std::to_string(c.host) + ".txt";
    ASSERT_EQ(open(name), 0);
    write("x");
    ASSERT_EQ(close_output_file(0, nullptr), 0);
    EXPECT_EQ(GetFileAttributesA(path(name).c_str()), c.attributes);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(path(name).c_str(), GetFileExInfoStandard, &data));
    FILETIME local;
    FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
    SYSTEMTIME t;
    FileTimeToSystemTime(&local, &t);
    EXPECT_EQ(std::vector<int>({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}),
              std::vector<int>({2021, 7, 14, 13, 45, 30}));
    // Takes the read-only attribute off again, so that the test's folder can be removed.
    SetFileAttributesA(path(name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(OutputFileTest, ACreatedFolderGetsTheEntrysTimeAndAttributes) {
  unzip_shared.local_header.dos_date = (1999 - 1980) << 9 | 12 << 5 | 31;
  unzip_shared.local_header.dos_time = 23 << 11 | 59 << 5;
  request_.restore_attributes = 1;
  unzip_shared.entry_info_record.host = 0;
  // 0xA0 is the archive bit 0x20 and the normal bit 0x80. Neither may show on the folder, while
  // hidden is kept.
  unzip_shared.entry_info_record.attributes =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | 0xA0;
  unzip_shared.output_name = FidString(host_.folder.MakeFolder("f").c_str(), CodePage::kAnsi);
  finish_folder();
  EXPECT_EQ(GetFileAttributesA(path("f").c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(path("f").c_str(), GetFileExInfoStandard, &data));
  FILETIME local;
  FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
  SYSTEMTIME t;
  FileTimeToSystemTime(&local, &t);
  EXPECT_EQ(std::vector<int>({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute}),
            std::vector<int>({1999, 12, 31, 23, 59}));
}

// The source archive's zone: the engine's own mark, or the host's hook in
// its place (1 keeps the file as it is, 2 cancels, else the engine
// finishes the file).
TEST_F(OutputFileTest, ZoneMarksAndTheExtractedFileHook) {
  ZoneStoreDouble zones;
  ASSERT_EQ(open("z.txt"), 0);
  EXPECT_EQ(close_output_file(3, nullptr), 0);
  EXPECT_EQ(zones.marks[FidString(path("z.txt").c_str(), CodePage::kAnsi).GetData()], 3u);

  extracted_file_hook = on_extracted;
  // The year 2001 serves as a sign: the file's time shows it only if the engine went on to finish
  // the file after the hook.
  unzip_shared.local_header.dos_date = (2001 - 1980) << 9 | 1 << 5 | 1;
  const struct { int answer; int32_t result; bool timed; } cases[] = {
      {1, kCloseKeptByHook, false}, {2, kCloseCancelled, false}, {0, 0, true}};
  // The same name is used for all three answers, so the later rounds replace the file left by the
  // one before. The file exists under its real name after each answer, the cancel included.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "hook answer " << c.answer);
    hook_answer = c.answer;
    ASSERT_EQ(open("h.txt"), 0);
    EXPECT_EQ(close_output_file(3, nullptr), c.result);
    EXPECT_EQ(hooked, FidString(path("h.txt").c_str(), CodePage::kAnsi).GetData());
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(path("h.txt").c_str(), GetFileExInfoStandard, &data));
    SYSTEMTIME t;
    FileTimeToSystemTime(&data.ftLastWriteTime, &t);
    EXPECT_EQ(t.wYear == 2001, c.timed);
  }
  // The single write is that of z.txt, made before the hook was set. Even the answer 0, after
  // which the engine sets the time, writes no mark.
  EXPECT_EQ(zones.writes, 1) << "the hook takes the place of the mark";
}

// A disk that runs full (output_floppy_test.py: a small tmpfs as drive A:,
// TK_FLOPPY its root): message 724, the run ends at the next flush, and no
// file is left on the disk once the entry is given up.
TEST_F(OutputFileTest, AFullDiskReports724AndEndsTheRun) {
  const char* floppy = getenv("TK_FLOPPY");
  if (floppy == nullptr) GTEST_SKIP() << "run by output_floppy_test.py";
  unzip_shared.target_folder = FidString(floppy, CodePage::kAnsi);
  unzip_shared.entry_abort = 0;
  unzip_shared.run_mode = 0;
  ASSERT_EQ(open(std::string(floppy) + "big.bin"), 0);
  start_entry_output();
  std::string run(65536, 'x');
  int32_t result = 0;
  // At most 64 blocks of 65536 bytes, 4 MiB in all, so the disk has to be smaller than that for
  // the error to come. The loop stops at the first result other than 0.
  for (int i = 0; i < 64 && result == 0; i++)
    result = flush_output(reinterpret_cast<const uint8_t*>(run.data()), uint32_t(run.size()), 0);
  EXPECT_EQ(result, 50);
  EXPECT_EQ(host_.log.at(0), std::string("coded 50 Fehler beim Schreiben von ") + floppy +
                                 "big.bin.  M\xF6gliche Ursache: Datentr\xE4ger voll");
  // The failed write returned 50; the next flush, even of a single byte, ends the run by throwing.
  EXPECT_THROW(flush_output(reinterpret_cast<const uint8_t*>(run.data()), 1, 0), int);
  discard_output_file();
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((std::string(floppy) + "*").c_str(), &found);
  // The root of a drive has no "." and ".." entries, so a search for "*" finds nothing at all when
  // the disk is empty.
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "left on the disk: " << found.cFileName;
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  // The full disk leaves its mark in this global, which the fixture does not reset.
  unzip_shared.entry_abort = 0;
}

}  // namespace

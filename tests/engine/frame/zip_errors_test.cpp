// The zip side's errors, printers and progress, with a host that records
// every callback and a string lookup that answers every number with "M"
// and the number (so that each report shows which messages it used).
#include "frame/zip_errors.h"

#include "frame/host_callbacks.h"
#include "frame/texts.h"
#include "frame/zip_progress.h"
#include "frame/zip_run_state.h"
#include "io/engine_file.h"

#include "failure_double.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

namespace {

// Records what the zip side tells its host as one line of text per callback, so a test can compare
// a whole sequence, order included. The fixture installs the recording callbacks in the global
// host table and the string lookup in its hook, then clears the log and the error guard before
// each test. Errors leave the tested functions as thrown integers, which a small helper turns into
// return values. Because host, options and progress are globals, a test that leaves the options
// pointing at a local object relies on the fixture to clear them.
std::vector<std::string> calls;
int cancels_left;  // polls that report a cancel from now on

int TK_CALL lookup(unsigned id, char* buffer, int size) {
  // The doubled percent signs survive this snprintf as plain %s, so the caller receives a template
  // to fill. Message 8001 with the detail C:\out.zip thus ends up as "Fehler: M8001 (C:\out.zip)".
  if (id == 728) return snprintf(buffer, size_t(size), "Fehler: %%s (%%s)") > 0;
  if (id == 730) return snprintf(buffer, size_t(size), "Warnung: %%s%%s") > 0;
  if (id == 8004) return snprintf(buffer, size_t(size), "\nUnterbrochen\n") > 0;
  return snprintf(buffer, size_t(size), "M%u", id) > 0;
}
void TK_CALL on_error(int c, const char* text) {
  calls.push_back("error " + std::to_string(c) + " " + text);
}
void TK_CALL on_status(int kind, const char* text) {
  calls.push_back("status " + std::to_string(kind) + " " + text);
}
void TK_CALL on_warning(const char* text, int flag) {
  calls.push_back("warning " + std::to_string(flag) + " " + text);
}
void TK_CALL on_start(unsigned range) { calls.push_back("start " + std::to_string(range)); }
void TK_CALL on_set(unsigned position) { calls.push_back("set " + std::to_string(position)); }
// Counts down, so a test can cancel an exact number of polls and let the following ones pass.
int TK_CALL on_poll() {
  if (cancels_left == 0) return 0;
  cancels_left--;
  return 1;
}
void TK_CALL on_disc(int code, intptr_t value) {
  // The integer carries a pointer to text here. The text is copied into the log at once, so
  // nothing depends on the buffer after the callback returns.
  calls.push_back("disc " + std::to_string(code) + " " + reinterpret_cast<const char*>(value));
}

// The code thrown by fn, or -1.
template <typename F>
int thrown(F fn) {
  // Only an int is caught. An exception of another type passes through and fails the test instead
  // of being taken for "nothing thrown".
  try {
    fn();
  } catch (int code) {
    return code;
  }
  return -1;
}

class ZipErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    string_lookup_hook = lookup;
    zip_host.report_error = on_error;
    zip_host.show_status = on_status;
    zip_host.report_warning = on_warning;
    zip_host.start_progress = on_start;
    zip_host.set_progress = on_set;
    zip_host.poll_cancel = on_poll;
    zip_host.disc_ui_event = on_disc;
    cancels_left = 0;
    zip_side.progress.total = 0;
    zip_side.options = nullptr;
    calls.clear();
    // A raise in an earlier test leaves the guard set, and the first report of this test would
    // then be swallowed.
    reset_error_guard();
  }
  // Several tests store the address of a local ZipOptions, which is gone once the test body
  // returns.
  void TearDown() override { zip_side.options = nullptr; }
};

// Each row gives the thrown code, the number of the message text and the class handed to the host.
// Code 3, for example, must arrive as class 7004 with text M8001. Rows may share a text, as codes
// 1 and 34 do, and class 0 still produces a report.
TEST_F(ZipErrorsTest, CodesReportTheirMessageAndClass) {
  struct Case {
    int code;
    unsigned message;
    int error_class;
  } cases[] = {
      {2, 8000, 7004},  {3, 8001, 7004},  {4, 8002, 7001},  {5, 8003, 7000},
      {10, 8005, 7004}, {11, 8006, 7004}, {12, 8007, 7002}, {14, 8009, 7004},
      {15, 8010, 7004}, {16, 8011, 7003}, {18, 8012, 7004}, {22, 8016, 7008},
      {1, 8018, 0},     {13, 8008, 0},    {17, 8025, 0},    {26, 8027, 0},
      {27, 8026, 0},    {31, 8029, 0},    {33, 8032, 0},    {34, 8018, 0},
  };
  for (const Case& c : cases) {
    calls.clear();
    // Without this only the first row would report, and the size check would stop the test at the
    // second.
    reset_error_guard();
    EXPECT_EQ(thrown([&] { raise_zip_error(ZipError(c.code), "C:\\out.zip"); }), c.code);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "error " + std::to_string(c.error_class) + " Fehler: M" +
                            std::to_string(c.message) + " (C:\\out.zip)");
  }
  // The guard is still set from the last row, so only the thrown code is checked here, not a
  // report.
  EXPECT_EQ(thrown([] { raise_internal_error("x"); }), 5);
}

// The guard silences the report but not the throw: all three raises still deliver their own codes,
// 14, 11 and 99, while the log holds a single line.
TEST_F(ZipErrorsTest, OnlyTheFirstRaiseOfARunReports) {
  EXPECT_EQ(thrown([] { raise_zip_error(ZipError::kWriteError, "a"); }), 14);
  EXPECT_EQ(thrown([] { raise_zip_error(ZipError::kReadError, "b"); }), 11);
  EXPECT_EQ(thrown([] { raise_zip_error(ZipError::kCancelled, nullptr); }), 99);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ZipErrorsTest, WithoutADetailOnlyInterruptionsAreReported) {
  EXPECT_EQ(thrown([] { raise_zip_error(ZipError::kWriteError, nullptr); }), 14);
  EXPECT_TRUE(calls.empty());
  for (ZipError code : {ZipError::kInterrupted, ZipError::kCancelled}) {
    // The silent write error above must not influence these cases, and each of the two codes needs
    // a fresh guard to report at all.
    reset_error_guard();
    calls.clear();
    EXPECT_EQ(thrown([&] { raise_zip_error(code, nullptr); }), int(code));
    EXPECT_EQ(calls, std::vector<std::string>{"error 7000 \nUnterbrochen\n"});
  }
  // With an owner window the interruption is a status line.
  ZipOptions request = {};
  // The desktop window is a valid handle that exists without the test creating a window.
  request.owner_window = GetDesktopWindow();
  zip_side.options = &request;
  reset_error_guard();
  calls.clear();
  EXPECT_EQ(thrown([] { raise_zip_error(ZipError::kCancelled, nullptr); }), 99);
  EXPECT_EQ(calls, std::vector<std::string>{"status 0 \nUnterbrochen\n"});
}

TEST_F(ZipErrorsTest, ACancelThatPersistsEndsTheRunBeforeTheLine) {
  ZipOptions request = {};
  request.owner_window = GetDesktopWindow();
  zip_side.options = &request;
  // The phase starts while no cancel is pending, so the polls armed below are used up by the calls
  // under test.
  start_progress_phase(1000);
  calls.clear();
  // The host's next poll no longer cancels: the line is shown.
  cancels_left = 1;
  // The poll inside advance_progress takes the one cancel and raises. The status printer then
  // polls again, gets 0 and prints the line.
  EXPECT_EQ(thrown([] { advance_progress(true, 10); }), 99);
  EXPECT_EQ(calls.back(), "status 0 \nUnterbrochen\n");
  // It keeps cancelling: the status printer's forced update raises again
  // and the line never comes.
  reset_error_guard();
  calls.clear();
  cancels_left = 2;
  // The second cancel is taken by the poll made while the interruption is being printed. That
  // nested raise finds the guard set, so it throws 99 without a line of its own.
  EXPECT_EQ(thrown([] { advance_progress(true, 10); }), 99);
  for (const std::string& call : calls) EXPECT_EQ(call.find("status"), std::string::npos);
}

// The range is the total divided by the divisor, rounded down: 100000 / 5120 gives 19, and
// 1073741824 / 40960 gives 26214. The divisor grows with the total, which keeps the range small
// even for the last row's 1 TiB. A total of 0 still gets divisor 20, so later divisions have no
// zero to meet.
TEST_F(ZipErrorsTest, Divisors) {
  struct Case {
    uint64_t total;
    uint64_t divisor;
    unsigned range;
  } cases[] = {
      {0, 20, 0},
      {320, 20, 16},
      {100000, 5120, 19},
      {104857600, 10240, 10240},
      {1073741824, 40960, 26214},
      {uint64_t(1) << 40, 41943040, 26214},
  };
  for (const Case& c : cases) {
    calls.clear();
    start_progress_phase(c.total);
    EXPECT_EQ(zip_side.progress.divisor, c.divisor) << c.total;
    EXPECT_EQ(zip_side.progress.range, c.range) << c.total;
    // The host must learn the range before the first position, so the order of the two calls is
    // part of the check.
    EXPECT_EQ(calls, (std::vector<std::string>{"start " + std::to_string(c.range), "set 0"}));
  }
}

TEST_F(ZipErrorsTest, ProgressMovesOneStepPerDivisor) {
  start_progress_phase(320);
  calls.clear();
  // The total of 320 gives divisor 20 and range 16. At 10 the step is still 0 and nothing is sent,
  // 20 reaches step 1, and 30 stays on it, so the three calls produce one "set 1".
  for (int i = 0; i < 3; i++) advance_progress(false, 10);  // 10, 20, 30
  // 55 / 20 is step 2. The next call brings 355, which would be step 17 and is held at the range,
  // 16. The forced call after it repeats 16 although nothing moved.
  advance_progress(false, 25);                               // 55
  advance_progress(false, 300);                              // 355: past the total
  advance_progress(true, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"set 1", "set 2", "set 16", "set 16"}));
  calls.clear();
  // Ending the phase and the forced advance after it give one "set 16" together.
  finish_progress();
  advance_progress(true, 10);
  EXPECT_EQ(calls, std::vector<std::string>{"set 16"}) << "no counting after the phase";
}

TEST_F(ZipErrorsTest, StatusLinesByKind) {
  start_progress_phase(1000);
  calls.clear();
  std::string long_text(500, 'k');
  // The host receives all 500 characters, while the copy kept for later holds only the first 359.
  EXPECT_EQ(print_coded_status(23, "%s", long_text.c_str()), 0);
  EXPECT_EQ(std::string(zip_side.last_status_text), long_text.substr(0, 359));
  print_coded_status(24, "lang %d", 24);
  // Kind 25 takes another way out: it arrives through the disc callback as event 4 and, unlike the
  // other three lines, without a progress update before it.
  print_coded_status(25, "Brenner %s", "bereit");
  print_status_line("Zeile %s", "eins");
  // Each "set 0" is the forced update made before a status line; the position is 0 because no
  // bytes have been counted.
  EXPECT_EQ(calls, (std::vector<std::string>{"set 0", "status 23 " + long_text, "set 0",
                                             "status 24 lang 24", "disc 4 Brenner bereit", "set 0",
                                             "status 0 Zeile eins"}));
  EXPECT_EQ(std::string(zip_side.last_status_text), long_text.substr(0, 359))
      << "only kind 23 keeps it";
}

TEST_F(ZipErrorsTest, WarningsAndTheFailedReplacement) {
  report_warning_line("a.txt", " fehlt");
  // With an empty first part the second is dropped too: the host is still called, but with an
  // empty text.
  report_warning_line("", "ignoriert");
  zip_side.new_archive_path = FidString(L"C:\\_ZABCDEF");
  // The code thrown is 15 as in the table above, but the report differs from a plain raise: class
  // 7006 instead of 7004, and the text without the "Fehler" frame.
  EXPECT_EQ(thrown([] { report_replace_failed(ZipError::kCannotCreate); }), 15);
  zip_side.new_archive_path.MakeNull();
  EXPECT_EQ(calls, (std::vector<std::string>{"warning 0 Warnung: a.txt fehlt", "warning 0 ",
                                             "error 7006 M727"}));
}

TEST_F(ZipErrorsTest, ReadsCountTheirBytes) {
  FidString path(L"read_with_progress.tmp");
  EngineFile* file = file_open(path, "w+b", 0);
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> bytes(100, 7);
  file_write(bytes.data(), 1, 100, file);
  // The write left the position at the end, where a read would find nothing.
  file_seek(file, 0, 0);
  start_progress_phase(100);
  calls.clear();
  // Of 100 bytes the reads return 60, then the remaining 40, then 0. The end of the file is
  // therefore 0 and stays distinct from the -1 of a failed read, and only bytes really read are
  // added to the count.
  EXPECT_EQ(read_with_progress(file, bytes.data(), 60), 60);
  EXPECT_EQ(read_with_progress(file, bytes.data(), 60), 40);
  EXPECT_EQ(read_with_progress(file, bytes.data(), 60), 0);
  EXPECT_EQ(zip_side.progress.done, 100u);
  file_close(file);
  // A file opened for writing only cannot be read: -1, nothing counted.
  file = file_open(path, "wb", 0);
  EXPECT_EQ(read_with_progress(file, bytes.data(), 60), -1);
  EXPECT_EQ(zip_side.progress.done, 100u);
  file_close(file);
  // The path is relative, so the file lies in the current folder and has to be removed here, after
  // its handle is closed.
  DeleteFileW(path.GetData());
}

}  // namespace

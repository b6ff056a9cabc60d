// The output sink with real files: line ends converted across runs, test
// mode, the host's cancel through progress, and a failed write that ends
// the run.
#include "unzip/unzip_output.h"

#include "frame/host_callbacks.h"
#include "frame/unzip_run_scope.h"
#include "io/engine_file.h"
#include "reader_host.h"
#include "tkarc.h"
#include "unzip/unzip_input.h"

#include "crc32.h"
#include "method_host.h"

#include "failure_double.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What on_progress returns to the code under test. 1 lets the run go on; 0 makes flush_output
// throw an int.
int progress_answer = 1;
std::vector<uint64_t> progress;
int TK_CALL on_progress(uint64_t value) {
  progress.push_back(value);
  return progress_answer;
}

class OutputTest : public ::testing::Test {
 protected:
  // The unzip state is global and outlives a test, so values an earlier test left, such as
  // run_mode 1 or entry_abort 2, are set back here.
  OutputTest() {
    allocate_unzip_buffers();
    unzip_host.report_extract_progress = on_progress;
    progress_answer = 1;
    progress.clear();
    archive_bytes_read = 0;
    unzip_shared.entry_abort = 0;
    unzip_shared.run_mode = 0;
    unzip_shared.entry_info_record = {};
  }
  // A test that ends with its output file still open, as the failed write does, has it closed
  // here. The pointers are nulled so that the next test meets no freed buffer or closed file.
  ~OutputTest() override {
    if (unzip_shared.output_file != nullptr) file_close(unzip_shared.output_file);
    unzip_shared.output_file = nullptr;
    delete[] conversion_buffer;
    conversion_buffer = nullptr;
    unzip_host.report_extract_progress = nullptr;
  }

  // The runs flushed into a new file; its bytes.
  std::string write_runs(const std::vector<std::string>& runs, bool convert) {
    std::string path = host_.path("out.bin");
    // Opening with "wb" empties the file, so several calls in one test can share out.bin.
    unzip_shared.output_file = file_open(FidString(path.c_str(), CodePage::kAnsi), "wb", 0);
    unzip_shared.output_name = FidString(path.c_str(), CodePage::kAnsi);
    unzip_shared.entry_info_record.flags = convert ? kEntryConvertText : 0;
    // Called once per write_runs, so the runs of one call form one entry and a CR left over from
    // the previous call does not count.
    start_entry_output();
    for (const std::string& run : runs)
      EXPECT_EQ(flush_output(reinterpret_cast<const uint8_t*>(run.data()), uint32_t(run.size()), 0), 0);
    // Closed before reading back, so that buffered bytes are in the file. The null keeps the
    // destructor from closing it a second time.
    file_close(unzip_shared.output_file);
    unzip_shared.output_file = nullptr;
    return file_bytes(path);
  }

  ReaderHost host_;
};

TEST_F(OutputTest, LineEndsBecomeOnePairEachAcrossRuns) {
  // The output must not depend on where a run is cut: "a\r" then "\nb" gives the same single pair
  // as "a\r\nb" in one run, while a second CR in place of the LF makes a second pair.
  const struct { const char* what; std::vector<std::string> runs; const char* out; } cases[] = {
      {"a lone CR and a lone LF", {"a\rb\nc"}, "a\r\nb\r\nc"},
      {"a pair stays one pair", {"a\r\nb"}, "a\r\nb"},
      {"CR ending a run, LF beginning the next", {"a\r", "\nb"}, "a\r\nb"},
      {"CR ending a run, then another CR", {"a\r", "\rb"}, "a\r\n\r\nb"},
      {"an empty run between keeps the CR pending", {"a\r", "", "\nb"}, "a\r\nb"},
      {"LF LF", {"\n\n"}, "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(write_runs(c.runs, true), c.out);
  }
  EXPECT_EQ(write_runs({"a\r", "\nb"}, false), "a\r\nb") << "without conversion";
  // A new entry starts without a pending CR.
  write_runs({"a\r"}, true);
  // If the CR of the call before were still pending, this LF would be taken as its second half and
  // the result would be "b".
  EXPECT_EQ(write_runs({"\nb"}, true), "\r\nb");
}

// Long runs go eight bytes at a time between line ends: random text with
// CR, LF, the bytes around them and high bytes, cut into random runs, must
// come out as the whole stream's rule has it (CR LF, CR and LF each one
// CR LF).
TEST_F(OutputTest, LongRunsConvertLikeTheWholeStream) {
  // 0x0C and 0x0E are the neighbours of CR, and 0x8D and 0x8A are CR and LF with the top bit set,
  // values that a test of eight bytes at once could confuse with line ends.
  const char alphabet[] = {'a', 'b', '\r', '\n', '\x0c', '\x0e', '\0', '\xff', '\x8d', '\x8a'};
  // A fixed seed gives the same stream and the same cuts on each run, so a failure can be
  // repeated.
  uint32_t x = 7;
  auto next = [&x]() { return (x = x * 1103515245u + 12345u) >> 16; };
  std::string stream;
  for (int i = 0; i < 50000; i++) {
    uint32_t r = next();
    // Three of four characters are 'c' to 'v'. Line ends come about once in twenty, which leaves
    // stretches longer than eight bytes between many of them.
    stream += r % 4 != 0 ? char('c' + r % 20) : alphabet[(r >> 8) % sizeof alphabet];
  }
  std::string expected;
  for (size_t i = 0; i < stream.size(); i++) {
    if (stream[i] != '\r' && stream[i] != '\n') {
      expected += stream[i];
      continue;
    }
    expected += "\r\n";
    if (stream[i] == '\r' && i + 1 < stream.size() && stream[i + 1] == '\n') i++;
  }
  std::vector<std::string> runs;
  for (size_t at = 0; at < stream.size();) {
    // A length of 0 is possible and gives an empty run; the loop still ends because next() moves
    // on.
    size_t length = std::min(stream.size() - at, size_t(next() % 3000));
    runs.push_back(stream.substr(at, length));
    at += length;
  }
  EXPECT_EQ(write_runs(runs, true), expected);
}

TEST_F(OutputTest, CrcCountAndProgressCoverTheDecodedBytesNotTheConvertedOnes) {
  // The four decoded bytes become six in the file, so a count or CRC taken after conversion would
  // differ. Progress is the running total after each flush: 3, then 3 + 1 = 4.
  write_runs({"x\ny", "\n"}, true);
  EXPECT_EQ(unzip_shared.output_byte_count, 4u);
  EXPECT_EQ(unzip_shared.output_crc,
            update_crc32(0, reinterpret_cast<const uint8_t*>("x\ny\n"), 4));
  EXPECT_EQ(progress, (std::vector<uint64_t>{3, 4}));
}

TEST_F(OutputTest, TestModeWritesNothing) {
  unzip_shared.run_mode = 1;
  // The helper still opens the file, which stays empty, while the decoded bytes are counted as
  // usual.
  EXPECT_EQ(write_runs({"abc"}, false), "");
  EXPECT_EQ(unzip_shared.output_byte_count, 3u);
}

TEST_F(OutputTest, TheHostsNoToProgressCancels) {
  progress_answer = 0;
  start_entry_output();
  EXPECT_THROW(flush_output(reinterpret_cast<const uint8_t*>("abc"), 3, 0), int);
}

TEST_F(OutputTest, AFailedWriteReports724AndEveryLaterFlushCancels) {
  std::string path = host_.path("ro.bin");
  write_file(path, "");
  // A stream opened for reading refuses the write, which brings about the error without a full
  // disk.
  unzip_shared.output_file = file_open(FidString(path.c_str(), CodePage::kAnsi), "rb", 0);
  unzip_shared.output_name = FidString("ro.bin", CodePage::kAnsi);
  start_entry_output();
  host_.log.clear();
  // The first failure comes back as a return value, with entry_abort set to 2; the next flush
  // throws instead.
  EXPECT_EQ(flush_output(reinterpret_cast<const uint8_t*>("abc"), 3, 0), 50);
  EXPECT_EQ(unzip_shared.entry_abort, 2);
  ASSERT_FALSE(host_.log.empty());
  EXPECT_EQ(host_.log[0],
            "coded 50 Fehler beim Schreiben von ro.bin.  M\xF6gliche Ursache: Datentr\xE4ger voll");
  EXPECT_THROW(flush_output(reinterpret_cast<const uint8_t*>("abc"), 3, 0), int);
}

}  // namespace

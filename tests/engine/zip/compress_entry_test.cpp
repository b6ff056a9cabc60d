// compress_entry where a source changes under it: a traditional check byte
// taken from a first pass that the data no longer matches, and an entry
// whose data outgrew a local header written without the Zip64 extra.
#include "zip/compress_entry.h"

#include "frame/zip_errors.h"
#include "frame/zip_progress.h"
#include "io/span_writer.h"
#include "zip/zip_limits.h"

#include "heaptext.h"
#include "method_host.h"
#include "zip_format.h"
#include "zipcrypt.h"

#include "temp_folder.h"
#include "zip_host_recorder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <random>
#include <string>

namespace {

// The same size and seed give the same bytes. Random data hardly compresses, which the outgrowing
// test needs.
std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (char& c : out) c = char(generator());
  return out;
}

std::string text_bytes(size_t size) {
  std::string out;
  while (out.size() < size) out += "a line of text that compresses well\n";
  out.resize(size);
  return out;
}

std::string file_bytes(const std::string& path) {
  std::string out;
  // Write sharing lets the file be read even while another handle has it open for writing. If the
  // open fails, ReadFile fails too and the result is empty.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read != 0)
    out.append(buffer, read);
  CloseHandle(file);
  return out;
}

// A CRC that has nothing to do with the source, as if the data had changed after the first pass.
uint32_t wrong_crc(HANDLE) { return 0x12345678; }
uint32_t handle_crc_of(HANDLE source) { return handle_crc(source); }

class CompressEntryTest : public ::testing::Test {
 protected:
  // zip_side is global. Its limits are set back here and not in TearDown, so each test starts from
  // the defaults whatever the one before it lowered.
  void SetUp() override {
    zip_side.zip64_limits = Zip64Limits();
    force_extended_local_headers = 0;
    output_path_ = folder_.path() + "out.zip";
    out_ = open_span_file(FidString(output_path_.c_str(), CodePage::kAnsi), 2, 0, 0, 0, 0);
    ASSERT_NE(out_, nullptr);
  }
  void TearDown() override {
    // A test that closes the output itself must null out_, or it would be closed twice.
    if (out_ != nullptr) close_span_file(0, out_);
    FreeText(&entry_password);
    set_run_encryption(0, nullptr);
  }

  // Fills the one entry_ of the fixture and returns its address. Fields not set here keep their
  // values, so a test assigns a fresh ZipEntry before it asks for a second entry.
  ZipEntry* NewEntry(const std::string& name, const std::string& content) {
    std::string path = folder_.MakeFile(name, content);
    entry_.file_path = FidString(path.c_str(), CodePage::kAnsi);
    entry_.name = FidString(name.c_str(), CodePage::kAnsi);
    entry_.source_selected = 1;
    return &entry_;
  }

  TempFolder folder_;
  ZipHostRecorder host_;
  std::string output_path_;
  SpanFile* out_ = nullptr;
  ZipEntry entry_;
};

TEST_F(CompressEntryTest, ACheckByteTheDataNoLongerMatchesLeavesTheEntryOut) {
  set_run_encryption(1, "secret");
  entry_password = DuplicateText("secret");
  CompressRequest request;
  request.method = 8;
  request.level = 6;
  request.crc_in_advance = wrong_crc;
  ZipEntry* entry = NewEntry("changed.txt", text_bytes(50000));

  // The mismatch is a return code and not a throw, so the same output can take the next entry at
  // offset 0.
  EXPECT_EQ(compress_entry(entry, out_, request), 18);
  EXPECT_EQ(out_->part_offset, 0u) << "the output is back at the entry's local header";
  EXPECT_EQ(entry->name_bytes, nullptr) << "the entry stays as it was";
  EXPECT_EQ(entry->compressed_size, 0u);
  // Windows refuses to delete a file that is still open without delete sharing, so success shows
  // that the handle is gone.
  EXPECT_TRUE(DeleteFileA(entry->file_path.GetAnsi())) << "the source is closed";

  // The next entry takes the place; with the CRC of a real first pass it
  // is written and its header names its own check byte.
  request.crc_in_advance = handle_crc_of;
  entry_ = ZipEntry();
  entry = NewEntry("same.txt", text_bytes(50000));
  ASSERT_EQ(compress_entry(entry, out_, request), 0);
  ASSERT_TRUE(span_end_record(out_, 0));
  close_span_file(0, out_);
  out_ = nullptr;
  std::string written = file_bytes(output_path_);
  EXPECT_EQ(written.compare(0, 4, "PK\x03\x04"), 0);
  // The name follows the 30 fixed bytes of the local header.
  EXPECT_EQ(written.compare(30, 8, "same.txt"), 0);
  // Nothing else is in the file: no extra field, no descriptor and no rest of the entry left out
  // before. compressed_size therefore also counts the encryption header.
  EXPECT_EQ(written.size(), kLocalHeaderSize + 8 + entry->compressed_size);
  delete[] entry->name_bytes;
}

// A source another program writes, growing while it is read, or a source
// of fixed size whose compressed data outgrows a limit that the estimate
// said it would stay below: the local header went out without the Zip64
// extra and cannot take it in place.
TEST_F(CompressEntryTest, DataThatOutgrowsAHeaderWithoutZip64EndsTheRun) {
  struct Case {
    bool in_use;
    int32_t force_zip64;
    int expected;
    const char* detail;
  } cases[] = {
      {false, 0, 23, "out.zip"},
      {false, 1, 23, "out.zip"},
      {true, 0, 11, "nicht erfolgreich bearbeitet"},
      {true, 1, 11, "Byte, aber während der Bearbeitung waren 102000 Byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in_use ? "in use" : "not in use");
    zip_side.zip64_limits.max_file_size = 100000;
    // One percent of 100000 is 1000, so the estimate lets sources of up to 99000 bytes go without
    // Zip64. The source has exactly that size, and its compressed form ends above the limit.
    zip_side.zip64_limits.expansion_threshold = 1;
    zip_side.zip64_limits.force_zip64_format = c.force_zip64;
    entry_ = ZipEntry();
    host_.lines.clear();
    ZipEntry* entry = NewEntry("noise.bin", random_bytes(99000, 7));
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (c.in_use) {
      // This handle plays the other program. It shares reading and writing, so compress_entry can
      // still open the source.
      holder = CreateFileW(entry->file_path.GetData(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    start_progress_phase(99000);
    // A progress call during compression appends 3000 bytes to a source in use, and 99000 + 3000
    // is the 102000 that the message names. Without a holder the size stays fixed.
    host_.progress = [holder](unsigned) {
      if (holder == INVALID_HANDLE_VALUE) return;
      std::string more = random_bytes(3000, 8);
      DWORD written = 0;
      SetFilePointer(holder, 0, nullptr, FILE_END);
      WriteFile(holder, more.data(), DWORD(more.size()), &written, nullptr);
    };
    reset_error_guard();
    CompressRequest request;
    request.method = 98;
    request.level = 9;
    request.crc_in_advance = handle_crc_of;
    int raised = 0;
    // The end of the run arrives as a thrown int. If nothing is thrown, raised stays 0 and the
    // comparison below fails.
    try {
      compress_entry(entry, out_, request);
    } catch (int code) {
      raised = code;
    }
    // The callback goes before the handle it captured is closed, so no later progress call can
    // write through it.
    host_.progress = nullptr;
    zip_side.progress.total = 0;
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_EQ(raised, c.expected);
    std::vector<std::string> errors = host_.With("error");
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(host_.lines);
    EXPECT_NE(errors[0].find(c.detail), std::string::npos) << errors[0];
    EXPECT_EQ(host_.With("warning").size(), c.in_use ? 4u : 0u)
        << "three in-use warnings and the changed size";
    // The throw cut compress_entry short, so its source is closed here, before the next case makes
    // noise.bin again.
    close_compressed_source();
  }
}

}  // namespace

// The zip side's test of an entry of its archive, on archives our own zip
// export writes: the outcome and the compressed bytes left unread, what
// reaches the host meanwhile (nothing), and the host's unzip-side slots and
// the run's password afterwards.
#include "tkarc.h"

#include "frame/host_callbacks.h"
#include "frame/texts.h"
#include "frame/zip_run_state.h"
#include "frame/zip_run_release.h"
#include "zip/written_entry_check.h"
#include "zip/zip_directory_reader.h"
#include "zip/zip_entry_list.h"

#include "crypt_entry.h"
#include "decrypt_setup.h"
#include "heaptext.h"
#include "zip_format.h"

#include "temp_folder.h"
#include "zip_host_recorder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

int host_prints = 0;
void TK_CALL host_coded(int, const char*) { host_prints++; }
void TK_CALL host_message(const char*) { host_prints++; }
void TK_CALL host_announce(const wchar_t*) { host_prints++; }
int TK_CALL host_progress(uint64_t) { return 1; }
int TK_CALL throwing_lookup(unsigned, char*, int) { throw 7; }

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string text(size_t size) {
  std::string out;
  for (size_t i = 0; out.size() < size; i++) out += "entry " + std::to_string(i % 97) + " ";
  out.resize(size);
  return out;
}

class WrittenEntryCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unzip_host.print_coded_message = host_coded;
    unzip_host.print_message = host_message;
    unzip_host.announce_entry = host_announce;
    unzip_host.report_extract_progress = host_progress;
    host_prints = 0;
  }
  ~WrittenEntryCheckTest() override {
    free_zip_entries();
    release_zip_run_texts();
    FreeText(&entry_password);
    zip_side.archive_path.MakeNull();
    unzip_host.print_coded_message = nullptr;
    unzip_host.print_message = nullptr;
    unzip_host.announce_entry = nullptr;
    unzip_host.report_extract_progress = nullptr;
  }

  // An archive of one Deflate entry written by the zip export, read back
  // into the entry list; the entry's data start.
  uint64_t Write(const std::string& content, const char* password = nullptr) {
    folder_.MakeFile("a.txt", content);
    std::wstring archive = wide(folder_.path() + "archive.zip");
    std::wstring pattern = wide(folder_.path() + "a.txt");
    std::wstring base = wide(folder_.path());
    ZipNamePattern node = {nullptr, pattern.c_str(), base.c_str(), 5, 0};
    ZipOptions request = {};
    request.archive = archive.c_str();
    request.action = 1;
    request.method = 8;
    request.level = 6;
    request.include_list = &node;
    request.encryption = password != nullptr ? 1 : 0;
    request.password = password;
    EXPECT_EQ(zip(&request), 1);
    EXPECT_EQ(request.result, 0) << testing::PrintToString(host_.lines);
    zip_side.archive_path = FidString(archive.c_str());
    EXPECT_EQ(read_zip_archive(), ZipError::kOk);
    EXPECT_NE(zip_side.entries.first, nullptr);
    const ZipEntry* e = zip_side.entries.first;
    return e->local_header_offset + kLocalHeaderSize + e->old_local_name_length +
           e->old_local_extra_length;
  }

  TempFolder folder_;
  ZipHostRecorder host_;
};

// Sizes as the repair may guess them: right, too large, too small.
TEST_F(WrittenEntryCheckTest, TellsTheOutcomeAndTheBytesLeftUnread) {
  const uint64_t data = Write(text(50000));
  const uint64_t size = zip_side.entries.first->compressed_size;
  struct Case {
    const char* name;
    int64_t change;
    bool passes;
    uint64_t unread;
  };
  const Case cases[] = {
      {"the stored size", 0, true, 0},
      {"100 bytes too many", 100, true, 100},
      {"100 bytes too few", -100, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipEntry entry = *zip_side.entries.first;
    entry.compressed_size = size + c.change;
    uint64_t unread = 12345;
    int32_t result = test_written_entry(entry, data, &unread);
    EXPECT_EQ(result == 0, c.passes) << result;
    EXPECT_EQ(unread, c.unread);
  }
  EXPECT_EQ(host_prints, 0);
}

// The file ends 100 bytes into the entry's data: the test fails and counts
// the bytes it never got.
TEST_F(WrittenEntryCheckTest, ACutEntryFailsWithTheBytesNotRead) {
  const uint64_t data = Write(text(50000));
  const uint64_t size = zip_side.entries.first->compressed_size;
  std::string archive = folder_.path() + "archive.zip";
  HANDLE file = CreateFileA(archive.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end;
  end.QuadPart = LONGLONG(data + size - 100);
  SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
  CloseHandle(file);
  uint64_t unread = 0;
  EXPECT_NE(test_written_entry(*zip_side.entries.first, data, &unread), 0);
  EXPECT_EQ(unread, 100u);
  EXPECT_EQ(host_prints, 0);
}

// Without the password the decryption cannot start: its code comes back
// (the traditional scheme refuses), and the line that says so stays with
// the silent substitutes, neither side's host hearing of it. With it the
// entry passes, and the run keeps its password through the test.
TEST_F(WrittenEntryCheckTest, AnEncryptedEntryNeedsTheRunsPassword) {
  const uint64_t data = Write(text(20000), "geheim");
  ASSERT_NE(zip_side.entries.first->flags & kFlagEncrypted, 0);
  FreeText(&entry_password);
  const size_t recorded = host_.lines.size();
  int32_t without = test_written_entry(*zip_side.entries.first, data, nullptr);
  EXPECT_EQ(without, kDecryptRefused);
  EXPECT_EQ(host_prints, 0);
  EXPECT_EQ(host_.lines.size(), recorded) << testing::PrintToString(host_.lines);

  entry_password = DuplicateText("geheim");
  EXPECT_EQ(test_written_entry(*zip_side.entries.first, data, nullptr), 0);
  ASSERT_NE(entry_password, nullptr);
  EXPECT_STREQ(entry_password, "geheim");
}

// The host's slots are back after the test, also when a failure was thrown
// inside it (the string lookup of the message that the archive cannot be
// opened throws); the failure is the result 3.
TEST_F(WrittenEntryCheckTest, TheHostsSlotsAreBackAfterwards) {
  const uint64_t data = Write(text(1000));
  auto slots = [] {
    return std::vector<const void*>{
        reinterpret_cast<const void*>(unzip_host.print_coded_message),
        reinterpret_cast<const void*>(unzip_host.print_message),
        reinterpret_cast<const void*>(unzip_host.announce_entry),
        reinterpret_cast<const void*>(unzip_host.report_extract_progress),
        reinterpret_cast<const void*>(unzip_host.write_output_data),
        reinterpret_cast<const void*>(unzip_host.ask_overwrite),
        reinterpret_cast<const void*>(unzip_host.locate_part)};
  };
  const std::vector<const void*> before = slots();
  EXPECT_EQ(test_written_entry(*zip_side.entries.first, data, nullptr), 0);
  EXPECT_EQ(slots(), before);

  zip_side.archive_path = FidString(wide(folder_.path() + "missing.zip").c_str());
  LookupStringFn lookup = string_lookup_hook;
  string_lookup_hook = throwing_lookup;
  int32_t result = test_written_entry(*zip_side.entries.first, data, nullptr);
  string_lookup_hook = lookup;
  EXPECT_EQ(result, 3);
  EXPECT_EQ(slots(), before);
  EXPECT_EQ(host_prints, 0);
}

}  // namespace

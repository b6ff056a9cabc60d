// The zip run in one process, where a test must reach inside: the archive's
// security zone through the store double (Wine keeps no marks), and sources
// that another program writes between their compression and the end of a
// move.
#include "tkarc.h"

#include "frame/host_callbacks.h"
#include "zone_store_double.h"

#include "temp_folder.h"
#include "zip_host_recorder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class ZipRunFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    archive_ = wide(folder_.path() + "archive.zip");
    base_ = wide(folder_.path());
    request_.archive = archive_.c_str();
    request_.action = 1;
    request_.method = 8;
    request_.level = 6;
  }
  // One include node per name, stored relative to the test's folder.
  int Zip(const std::vector<std::string>& names) {
    patterns_.clear();
    for (const std::string& name : names) patterns_.push_back(wide(folder_.path() + name));
    nodes_.assign(patterns_.size(), ZipNamePattern{});
    for (size_t i = 0; i < patterns_.size(); i++)
      nodes_[i] = {i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr, patterns_[i].c_str(),
                   base_.c_str(), 5, 0};
    request_.include_list = nodes_.empty() ? nullptr : nodes_.data();
    return zip(&request_);
  }

  TempFolder folder_;
  ZipHostRecorder host_;
  std::wstring archive_;
  std::wstring base_;
  std::vector<std::wstring> patterns_;
  std::vector<ZipNamePattern> nodes_;
  ZipOptions request_ = {};
};

TEST_F(ZipRunFaultsTest, TheArchivesZoneIsReadOnceAndLandsOnTheNewArchive) {
  ZoneStoreDouble zones;
  folder_.MakeFile("a.txt", "first");
  ASSERT_EQ(Zip({"a.txt"}), 1);
  ASSERT_EQ(request_.result, 0);
  zones.marks[archive_] = 3;
  zones.reads = 0;
  folder_.MakeFile("b.txt", "second");
  ASSERT_EQ(Zip({"b.txt"}), 1);
  EXPECT_EQ(request_.result, 0) << testing::PrintToString(host_.lines);
  EXPECT_EQ(zones.reads, 1);
  EXPECT_EQ(zones.marks[archive_], 3u);
}

// A source read while another program could write it goes at the end of a
// move only when its size and time are still the entry's: one that changed
// in between stays, and the run says that not all went as asked.
TEST_F(ZipRunFaultsTest, AMoveKeepsASourceInUseThatChangedAfterItWasRead) {
  std::string changed = folder_.MakeFile("changed.txt", std::string(5000, 'c'));
  std::string same = folder_.MakeFile("same.txt", std::string(5000, 's'));
  auto hold = [](const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  };
  HANDLE writer = hold(changed);
  HANDLE reader = hold(same);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // The comment step comes after the entries are written and before the
  // move: the other program writes one source then and lets both go.
  host_.entry_comment = [&](const std::string&, std::string*) {
    if (writer != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      SetFilePointer(writer, 0, nullptr, FILE_END);
      WriteFile(writer, "more", 4, &written, nullptr);
      CloseHandle(writer);
      CloseHandle(reader);
      writer = reader = INVALID_HANDLE_VALUE;
    }
    return false;
  };
  request_.move_sources = 1;
  request_.comment_mode = 2;
  ASSERT_EQ(Zip({"changed.txt", "same.txt"}), 1);
  EXPECT_EQ(request_.result, 18) << testing::PrintToString(host_.lines);
  EXPECT_TRUE(exists(changed));
  EXPECT_FALSE(exists(same));
  EXPECT_EQ(host_.With("comment").size(), 2u);
}

}  // namespace

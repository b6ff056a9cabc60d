/*
 * Runs single command lines through the builder's parser and compares all reported settings before
 * and after. SetUp makes the test folder current and points the global response buffer at guarded
 * memory; TearDown checks the guard bytes and takes both back. In between, Check resets the shared
 * globals for each row, so rows do not depend on one another.
 */
#include "parse_fixture.h"

#include "build/build_settings.h"
#include "command/command_line.h"
#include "program.h"

#include <stdio.h>

// The 18 zero bytes are added as a counted string because a literal would end at its first NUL;
// with the 4-byte signature that makes 22 bytes.
const std::string kEmptyZip("PK\x05\x06" + std::string(18, '\0'));

namespace {

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, or the loop would never end.
void replace_all(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

}  // namespace

void ParseTest::SetUp() {
  BuilderTest::SetUp();
  GetCurrentDirectoryA(sizeof previous_dir_, previous_dir_);
  ASSERT_TRUE(SetCurrentDirectoryA(folder_.path().c_str()));
  char path[MAX_PATH];
  GetCurrentDirectoryA(sizeof path, path);
  // Copied out here because the short path is written into the same buffer next.
  dir_ = std::string(path) + "\\";
  ASSERT_GT(GetShortPathNameA(dir_.c_str(), path, sizeof path), 0u);
  CharUpperA(path);
  short_dir_ = path;
  seam.drive_types['A'] = DRIVE_REMOVABLE;
  seam.drive_types['C'] = DRIVE_FIXED;
  // The response buffer is the work buffer's start; its end must stay
  // untouched.
  work_buffer_.assign(9000, 0xEE);
  achBuf = work_buffer_.data();
  achBuf_size = uint32_t(work_buffer_.size());
  reset_for_parse();
}

void ParseTest::TearDown() {
  // Bytes 0 to 8192 may be written; the 807 from 8193 to 8999 must still hold the fill value.
  for (size_t i = 8193; i < work_buffer_.size(); ++i)
    ASSERT_EQ(0xEE, work_buffer_[i]) << "work buffer written at " << i;
  achBuf = nullptr;
  achBuf_size = 0;
  // Windows cannot remove a folder while it is a process's current directory.
  SetCurrentDirectoryA(previous_dir_);
  BuilderTest::TearDown();
}

std::string ParseTest::Expand(std::string text) const {
  replace_all(&text, "{dir}", dir_);
  replace_all(&text, "{short}", short_dir_);
  return text;
}

void ParseTest::Write(const std::string& name, const std::string& content) {
  folder_.MakeFile(name, content);
}

void ParseTest::Check(const ParseRow& row) {
  const std::string where(FidString(row.line.c_str()).GetAnsi());
  reset_for_parse();
  seam.boxes.clear();
  // Taken after the reset, so unchanged values are compared with the starting state and not with
  // what the previous row left.
  const SettingsFields before = settings_fields();
  EXPECT_EQ(row.result, parse_options(FidString(row.line.c_str()))) << where;

  std::vector<std::string> expected_boxes;
  for (const std::string& box : row.boxes) expected_boxes.push_back(Expand(box));
  EXPECT_EQ(expected_boxes, box_texts()) << where;
  for (const RecordedBox& box : seam.boxes) {
    EXPECT_EQ(UINT(MB_OK | MB_ICONSTOP), box.style) << where;
    EXPECT_EQ("Tarlok Self-Extractor", box.caption) << where;
  }
  // A stop on an error ends the builder with exit code 2.
  EXPECT_EQ(row.result == 3, parse_stopped_on_error != 0) << where;

  const SettingsFields after = settings_fields();
  // The loop below walks only the names that exist, so a misspelt name in a row would go unnoticed
  // without this check.
  for (const auto& [name, value] : row.changed)
    EXPECT_EQ(1u, after.count(name)) << where << ": no value " << name;
  for (const auto& [name, value] : after) {
    const auto changed = row.changed.find(name);
    const std::string expected =
        changed != row.changed.end() ? Expand(changed->second) : before.at(name);
    EXPECT_EQ(expected, value) << where << ": " << name;
  }
}

// The stub's disk logic through its volume seam: labels, the two questions,
// part names, and reading and skipping across disks.
#include <gtest/gtest.h>

#include <string>

#include "span_host.h"

using span_host::Answer;
using span_host::Disk;
using span_host::drive;
using span_host::recovered;

namespace {

std::string read_all(DWORD length) {
  std::string out(length, '\0');
  span_host::read_error_place = 0;
  int r = recovered([&] { sfx_span_read(&out[0], length, 9, 8); });
  return r ? "<" + std::to_string(span_host::read_error_place) + ">" : out;
}

TEST(SpanLabel, DiskNumbers) {
  struct Case {
    const char* label;  // "" = the volume has no label
    int number;
  } cases[] = {
      {"PKBACK# 001", 1},
      {"PKBACK# 010", 10},
      {"PKBACK# 999", 999},
      {"PKBACK#.002", 2},
      {"PKBACK#003", -1},  // the mark must be followed by a blank or a dot
      {"", -1},
      {"DATA", -1},
      {"pkback# 001", -1},
      {"PKBACK", -1},
      // The number ends at its first non-digit (it used to be multiplied
      // once more by ten: "001x" read as disk 10).
      {"PKBACK# 001x", 1},
      {"PKBACK# 12 3", 12},
  };
  for (const Case& c : cases) {
    span_host::reset({{c.label, "SETUP.ZIP", ""}});
    EXPECT_EQ(sfx_disk_number("A:"), c.number) << '"' << c.label << '"';
    ASSERT_EQ(drive.roots_read.size(), 1u);
    EXPECT_EQ(drive.roots_read[0], "A:\\");
  }
}

TEST(SpanLabel, DriveTextOverSevenCharactersIsInternalError) {
  span_host::reset({{"PKBACK# 001", "SETUP.ZIP", ""}});
  EXPECT_EQ(recovered([] { sfx_disk_number("ABCDEFGH"); }), 99);
  EXPECT_NE(span_host::internal_error_line, 0);
  EXPECT_EQ(recovered([] { sfx_disk_number("ABCDEFG"); }), 0);
}

// The questions as the user sees them, for the disk asked for and the drive.
std::string insert_text(int n, const std::string& drive_text) {
  return "Please insert disk " + std::to_string(n) + " in drive " + drive_text + ".";
}
std::string missing_text(int n) {
  return "The disk in the drive appears to be\nmissing or has an incorrect label.\n"
         "Insert disk number " + std::to_string(n) + ".";
}

TEST(SpanOpenDisk, RightDiskOpensItsPartWithoutQuestion) {
  span_host::reset({{"PKBACK# 001", "SETUP.ZIP", "zip part"}});
  ASSERT_EQ(recovered([] { sfx_open_disk(1, false); }), 0);
  EXPECT_TRUE(drive.asked.empty());
  EXPECT_EQ(sfx_current_disk, 1);
  EXPECT_EQ(read_all(8), "zip part");
  // The drive is the first character of the own path.
  EXPECT_EQ(drive.roots_read[0], std::string(1, sfx_own_path[0]) + ":\\");
}

TEST(SpanOpenDisk, ExeChoiceOpensTheExePart) {
  span_host::reset({{"PKBACK# 001", "SETUP.EXE", "exe part"}}, "setup.exe");
  ASSERT_EQ(recovered([] { sfx_open_disk(1, true); }), 0);
  EXPECT_EQ(read_all(8), "exe part");
}

TEST(SpanOpenDisk, WrongDiskBringsTheInsertQuestion) {
  span_host::reset({{"PKBACK# 003", "SETUP.ZIP", "three"}, {"PKBACK# 002", "SETUP.ZIP", "two"}});
  drive.answers = {{IDOK, -1}, {IDOK, 1}};
  ASSERT_EQ(recovered([] { sfx_open_disk(2, false); }), 0);
  std::string d(1, sfx_own_path[0]);
  ASSERT_EQ(drive.asked.size(), 2u);
  for (const auto& q : drive.asked) {
    EXPECT_EQ(q.text, insert_text(2, d + ":"));
    EXPECT_EQ(q.buttons, static_cast<UINT>(MB_OKCANCEL));
  }
  EXPECT_EQ(sfx_current_disk, 2);
  EXPECT_EQ(read_all(3), "two");
}

TEST(SpanOpenDisk, CancelAtTheInsertQuestionReturnsToRecovery) {
  span_host::reset({{"PKBACK# 001", "SETUP.ZIP", "one"}});
  drive.answers = {{IDCANCEL, -1}};
  EXPECT_EQ(recovered([] { sfx_open_disk(2, false); }), 2);
  EXPECT_EQ(drive.asked.size(), 1u);
  EXPECT_EQ(sfx_archive_file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(span_host::fatal_text.empty()) << "no further message";
}

TEST(SpanOpenDisk, MissingLabelQuestion) {
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    int result;
    size_t questions;
    std::string read;  // what the opened part holds, when one opens
  } cases[] = {
      {"Ignore takes the disk as the one asked for", {{IDIGNORE, -1}}, 0, 1, "plain"},
      {"Retry reads the label again", {{IDRETRY, -1}, {IDRETRY, 1}}, 0, 2, "two"},
      {"Abort ends", {{IDABORT, -1}}, 2, 1, ""},
  };
  for (const Case& c : cases) {
    span_host::reset({{"", "SETUP.ZIP", "plain"}, {"PKBACK# 002", "SETUP.ZIP", "two"}});
    drive.answers = c.answers;
    EXPECT_EQ(recovered([] { sfx_open_disk(2, false); }), c.result) << c.name;
    ASSERT_EQ(drive.asked.size(), c.questions) << c.name;
    for (const auto& q : drive.asked) {
      EXPECT_EQ(q.text, missing_text(2)) << c.name;
      EXPECT_EQ(q.buttons, static_cast<UINT>(MB_ABORTRETRYIGNORE | MB_ICONQUESTION)) << c.name;
    }
    if (!c.read.empty()) {
      EXPECT_EQ(read_all(static_cast<DWORD>(c.read.size())), c.read) << c.name;
    }
  }
}

TEST(SpanOpenDisk, PartThatCannotBeOpenedIsHeaderCorrupt) {
  span_host::reset({{"PKBACK# 001", "OTHER.ZIP", "x"}});
  EXPECT_EQ(recovered([] { sfx_open_disk(1, false); }), 2);
  EXPECT_TRUE(span_host::header_corrupt);
}

// An own path that cannot name the parts refuses the spanned start before
// any question (it used to read parts named from a path's first character).
TEST(SpanOpenDisk, OwnPathThatCannotNamePartsIsHeaderCorrupt) {
  const char* paths[] = {"C:\\disks\\SETUP", "C:\\disk.d\\SETUP", "\\\\server\\share\\SETUP.EXE",
                         ""};
  for (const char* path : paths) {
    span_host::reset({{"PKBACK# 001", "SETUP.ZIP", "x"}});
    snprintf(sfx_own_path, sizeof sfx_own_path, "%s", path);
    EXPECT_EQ(recovered([] { sfx_open_disk(1, false); }), 2) << path;
    EXPECT_TRUE(span_host::header_corrupt) << path;
    EXPECT_TRUE(drive.roots_read.empty()) << path;
  }
}

TEST(SpanOpenDisk, PartNameReplacesTheLastExtension) {
  span_host::reset({{"PKBACK# 001", "my.setup.ZIP", "dots"}}, "my.setup.exe");
  ASSERT_EQ(recovered([] { sfx_open_disk(1, false); }), 0);
  EXPECT_EQ(read_all(4), "dots");
}

// A set of three disks; the user inserts the next disk at each question.
void three_disks(bool spanned = true) {
  span_host::reset({{"PKBACK# 001", "SETUP.ZIP", "abc"},
                    {"PKBACK# 002", "SETUP.ZIP", "defg"},
                    {"PKBACK# 003", "SETUP.ZIP", "hi"}});
  drive.answers = {{IDOK, 1}, {IDOK, 2}};
  sfx_spanned = spanned;
  ASSERT_EQ(recovered([] { sfx_open_disk(1, false); }), 0);
}

TEST(SpanRead, ReadsOnAcrossDisks) {
  three_disks();
  EXPECT_EQ(read_all(2), "ab");
  EXPECT_EQ(read_all(6), "cdefgh");
  EXPECT_EQ(sfx_current_disk, 3);
  EXPECT_EQ(drive.asked.size(), 1u + 1u);
  EXPECT_EQ(drive.asked[1].text, insert_text(3, std::string(1, sfx_own_path[0]) + ":"));
  EXPECT_EQ(read_all(1), "i");
}

TEST(SpanRead, ShortReadPlaces) {
  // A read that falls short on the disk after the change names the place
  // after the change; a single file names the place before.
  span_host::reset({{"PKBACK# 001", "SETUP.ZIP", "abc"}, {"PKBACK# 002", "SETUP.ZIP", ""}});
  drive.answers = {{IDOK, 1}};
  ASSERT_EQ(recovered([] { sfx_open_disk(1, false); }), 0);
  EXPECT_EQ(read_all(4), "<8>");
  EXPECT_EQ(sfx_current_disk, 2);
  three_disks(false);
  EXPECT_EQ(read_all(4), "<9>");
  EXPECT_TRUE(drive.asked.empty());
}

TEST(SpanRead, SkipsAcrossDisks) {
  three_disks();
  ASSERT_EQ(recovered([] { sfx_span_skip(5); }), 0);
  EXPECT_EQ(read_all(2), "fg");
  ASSERT_EQ(recovered([] { sfx_span_skip(1); }), 0);
  EXPECT_EQ(read_all(1), "i");
  EXPECT_EQ(sfx_current_disk, 3);
  // Data that goes on past the last disk: the stub asks for the next one,
  // and a set that has none ends with the user's Cancel.
  three_disks();
  EXPECT_EQ(recovered([] { sfx_span_skip(10); }), 2);
  EXPECT_EQ(drive.asked.back().text, insert_text(4, std::string(1, sfx_own_path[0]) + ":"));
  // A single file has no next disk: a read error of the data.
  three_disks(false);
  EXPECT_EQ(recovered([] { sfx_span_skip(4); }), 2);
  EXPECT_EQ(span_host::read_error_place, 2);
}

TEST(SpanRead, FirstDiskStartsAtTheArchive) {
  span_host::reset({{"PKBACK# 001", "SETUP.EXE", "stubPK\x07\x08"}});
  sfx_span_exe = true;
  sfx_config.archive_offset = 4;
  ASSERT_EQ(recovered([] { sfx_span_open_first_disk(); }), 0);
  EXPECT_EQ(read_all(4), "PK\x07\x08");
  span_host::reset({{"PKBACK# 001", "SETUP.ZIP", "PK\x07\x08"}});
  ASSERT_EQ(recovered([] { sfx_span_open_first_disk(); }), 0);
  EXPECT_EQ(read_all(4), "PK\x07\x08");
}

}  // namespace

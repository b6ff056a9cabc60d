// The table of command lines that build (build_lines.txt, carried as a
// resource of this program): each line's parse against the values the
// table names, and the option string and the flags that the build composes
// from them (after the checks and the opening-message file that follow the
// parse); the build's own run of the table checks the written files.
#include "parse_fixture.h"

#include "build/build_settings.h"
#include "build/option_string.h"
#include "build/sfx_image.h"
#include "build/text_block.h"
#include "builder_main.h"
#include "command/text_files.h"
#include "fidstring.h"

#include <windows.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TableFile {
  std::string name;
  std::string content;
};

// One block of the table: the command line, the files it needs, and what is expected of it. A
// result of -1 marks a block that had no "result" row.
struct TableRow {
  std::string line;
  int32_t result = -1;
  std::vector<TableFile> files;
  SettingsFields set;
  std::string options;
  std::string flags;
};

// A missing resource gives an empty text, which later fails the check for at least ten rows. The
// length comes from SizeofResource, since resource data carries no terminating zero.
std::string table_text() {
  HRSRC found = FindResourceA(nullptr, "BUILD_LINES", MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (found == nullptr)
    return "";
  const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  return std::string(data, SizeofResource(nullptr, found));
}

// A backslash before any letter but r, n or t gives that letter itself, so a doubled backslash
// becomes one. A lone backslash at the end of the text is kept.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return out;
}

// Splits "word rest" at the first run of blanks.
void split(const std::string& text, std::string* word, std::string* rest) {
  // Without a blank the whole text is the word and the rest is empty; text with only blanks after
  // the word also has an empty rest.
  const size_t end = text.find(' ');
  *word = text.substr(0, end);
  const size_t start = end == std::string::npos ? end : text.find_first_not_of(' ', end);
  *rest = start == std::string::npos ? "" : text.substr(start);
}

// Rows belong to the block that the last "line" row opened, until an empty row closes it. Mistakes
// in the table are reported as test failures and reading goes on, so one run shows them all.
std::vector<TableRow> read_table(const std::string& text) {
  std::vector<TableRow> rows;
  std::istringstream lines(text);
  std::string line;
  bool in_block = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty()) {
      in_block = false;
      continue;
    }
    // A comment row does not close the block, unlike an empty one.
    if (line[0] == '#')
      continue;
    std::string keyword, value;
    split(line, &keyword, &value);
    if (keyword == "line") {
      EXPECT_FALSE(in_block) << "no empty row before: " << line;
      rows.emplace_back();
      rows.back().line = value;
      in_block = true;
      continue;
    }
    if (!in_block) {
      ADD_FAILURE() << "row outside a block: " << line;
      // Skipping is needed here: before the first block there is no last row to fill.
      continue;
    }
    TableRow& row = rows.back();
    std::string name, rest;
    split(value, &name, &rest);
    if (keyword == "archive") {
      row.files.push_back({name, kEmptyZip});
    } else if (keyword == "file") {
      row.files.push_back({name, unescape(rest)});
    } else if (keyword == "stub") {
      // The two letters and 4094 fillers make a file of 4096 bytes.
      row.files.push_back({name, "MZ" + std::string(4094, 'S')});
    } else if (keyword == "icon") {
      row.files.push_back({name, std::string(766, 'I')});
    } else if (keyword == "drive") {
      // This row sets nothing; it only confirms the drive that the line counts on.
      EXPECT_EQ("A removable", value);
    } else if (keyword == "result") {
      row.result = std::stoi(value);
    } else if (keyword == "set") {
      // Checked first, because the assignment below would silently replace the earlier value.
      EXPECT_EQ(0u, row.set.count(name)) << "set twice: " << line;
      row.set[name] = rest;
    } else if (keyword == "options") {
      row.options = value;
    } else if (keyword == "flags") {
      // Two characters for "0x" and eight hex digits, the same form in which the test later prints
      // the flags.
      EXPECT_EQ(10u, value.size()) << line;
      EXPECT_EQ(0u, value.rfind("0x", 0)) << line;
      row.flags = value;
    } else {
      ADD_FAILURE() << "unknown keyword: " << line;
    }
  }
  return rows;
}

using CommandLines = ParseTest;

TEST_F(CommandLines, EachLineOfTheTableSetsWhatItNames) {
  const std::vector<TableRow> rows = read_table(table_text());
  EXPECT_GE(rows.size(), 10u);
  EXPECT_LE(rows.size(), 15u);
  std::set<std::string> named;
  for (const TableRow& row : rows) {
    // The files must exist before the parse, which looks for those named on the line.
    for (const TableFile& file : row.files) Write(file.name, file.content);
    ParseRow parse{FidString(row.line.c_str(), CodePage::kAnsi).GetData(), row.result, {}, row.set};
    for (auto& [name, value] : parse.changed) {
      if (value.rfind("{size:", 0) != 0)
        continue;
      WIN32_FILE_ATTRIBUTE_DATA data;
      // Takes off the six characters of "{size:" and the closing brace: "{size:stub.exe}" has 15
      // characters, so 8 are kept, "stub.exe".
      const std::string file = value.substr(6, value.size() - 7);
      ASSERT_TRUE(GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data)) << file;
      value = std::to_string(data.nFileSizeLow);
    }
    // The parsed values stay in build_settings, from which the steps below read them.
    Check(parse);

    ASSERT_TRUE(check_option_conflicts()) << row.line;
    ASSERT_TRUE(load_message_file(build_settings.archive)) << row.line;
    trim_trailing_blanks(&build_settings.command);
    std::vector<uint8_t> block(kTextBlockRoom);
    ASSERT_NE(0u, lay_out_text_block(block.data(), kTextBlockRoom)) << row.line;
    char options[kOptionStringLimit + 1];
    ASSERT_NE(0u, build_option_string(options, sizeof options)) << row.line;
    EXPECT_EQ(Expand(row.options), options) << row.line;
    char flags[16];
    // The section counts only when it is wanted and the archive does not span disks.
    snprintf(flags, sizeof flags, "0x%08X",
             sfx_flags(build_settings.add_section && !build_settings.spanning));
    EXPECT_EQ(row.flags, flags) << row.line;
    for (const auto& [name, value] : row.set) named.insert(name);
  }
  // Together the lines set every value that reaches the written file.
  for (const auto& [name, value] : settings_fields()) {
    if (name != "post_install_mode" && name != "opening_message") {
      EXPECT_EQ(1u, named.count(name)) << "no line sets " << name;
    }
  }
}

}  // namespace

// The fixture of the command-line tests: a fresh folder made current for
// the files a line names, the work buffer for response files, drive A:
// removable and C: fixed, the settings as the builder's start leaves them;
// and the check of one line against what it must do.
#pragma once

#include "recording_seam.h"
#include "settings_fields.h"
#include "temp_folder.h"

#include <stdint.h>

#include <string>
#include <vector>

struct ParseRow {
  std::wstring line;
  int32_t result;
  std::vector<std::string> boxes;  // every error box, in order
  SettingsFields changed;          // the values that differ from before the parse
};

class ParseTest : public BuilderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces "{dir}" by the folder's full path and "{short}" by its short
  // form in capitals (each with its trailing backslash).
  std::string Expand(std::string text) const;

  // Parses the row's line from a fresh start and checks its result, its
  // boxes, every value (changed or kept) and the exit-code flag.
  void Check(const ParseRow& row);

  // Writes a file of the folder.
  void Write(const std::string& name, const std::string& content);

  TempFolder folder_;
  std::string dir_;
  std::string short_dir_;

 private:
  char previous_dir_[MAX_PATH] = {};
  std::vector<uint8_t> work_buffer_;
};

// A file holding just the end record of an empty Zip archive.
extern const std::string kEmptyZip;

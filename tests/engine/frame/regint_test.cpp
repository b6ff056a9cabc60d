// The settings reader against the real registry (and a real INI file) under
// Wine. Each test works in a section of its own, removed afterwards, since
// the Wine prefix is shared with other tests.
#include "frame/regint.h"

#include "failure_double.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const char kIni[] = "tarlok32.ini";

class RegintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    section_ = "RegintTest" + std::to_string(GetCurrentProcessId());
    subkey_ = "SOFTWARE\\Korvane\\Tarlok\\" + section_;
  }
  void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, subkey_.c_str()); }

  void set(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void set_text(const char* name, const std::string& text) {
    set(name, REG_SZ, text.c_str(), DWORD(text.size() + 1));
  }

  std::string section_;
  std::string subkey_;
};

TEST_F(RegintTest, IntegerSettings) {
  struct Case {
    const char* stored;  // nullptr: a REG_DWORD of 700
    int32_t expected;
  };
  const Case cases[] = {
      {"700", 700},     {nullptr, 0},    {"12ab", 12},         {"ab", 0},
      {" -5", -5},      {"+42", 42},     {"\t 3 4", 3},        {"", 0},
      {"-2147483648", INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "REG_DWORD");
    if (c.stored) {
      set_text("FixedCDSize", c.stored);
    } else {
      DWORD v = 700;
      set("FixedCDSize", REG_DWORD, &v, sizeof v);
    }
    EXPECT_EQ(profile_int(section_.c_str(), "FixedCDSize", 0, kIni), c.expected);
  }
  // The default comes back through its decimal text.
  EXPECT_EQ(profile_int(section_.c_str(), "Missing", -17, kIni), -17);
  // A missing subkey gives the default.
  EXPECT_EQ(profile_int((section_ + "Absent").c_str(), "FixedCDSize", 9, kIni), 9);
}

TEST_F(RegintTest, LengthLimits) {
  // profile_int reads through 100 bytes: 98 characters are read, 99 are not.
  set_text("Long", "7" + std::string(97, '0'));
  EXPECT_EQ(profile_int(section_.c_str(), "Long", 5, kIni), INT32_MAX);
  set_text("Long", "7" + std::string(98, '0'));
  EXPECT_EQ(profile_int(section_.c_str(), "Long", 5, kIni), 5);

  // profile_string: a value that fills the buffer exactly counts as absent.
  char buffer[8];
  set_text("Text", "abcdef");
  EXPECT_EQ(profile_string(section_.c_str(), "Text", "dflt", buffer, sizeof buffer, kIni), 6u);
  EXPECT_STREQ(buffer, "abcdef");
  set_text("Text", "abcdefg");
  EXPECT_EQ(profile_string(section_.c_str(), "Text", "dflt", buffer, sizeof buffer, kIni), 4u);
  EXPECT_STREQ(buffer, "dflt");
}

TEST_F(RegintTest, FileNameDecidesTheBranch) {
  set_text("Key", "700");
  for (const char* name : {"tarlok32.ini", "TARLOK32.INI", "TarLok.x"})
    EXPECT_EQ(profile_int(section_.c_str(), "Key", 0, name), 700) << name;

  // With a folder in front the INI file itself is read.
  char folder[MAX_PATH];
  ASSERT_NE(GetTempPathA(sizeof folder, folder), 0u);
  std::string ini = std::string(folder) + "tarlok32.ini";
  FILE* f = fopen(ini.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fprintf(f, "[%s]\nKey=42\nName=from file\n", section_.c_str());
  fclose(f);
  EXPECT_EQ(profile_int(section_.c_str(), "Key", 0, ini.c_str()), 42);
  char buffer[32];
  EXPECT_EQ(profile_string(section_.c_str(), "Name", "", buffer, sizeof buffer, ini.c_str()), 9u);
  EXPECT_STREQ(buffer, "from file");
  EXPECT_EQ(profile_int(section_.c_str(), "Key", 3, "other.ini"), 3);
  remove(ini.c_str());
}

TEST_F(RegintTest, ListingWithNullKey) {
  char buffer[16];
  memset(buffer, 'x', sizeof buffer);
  // A key without values gives a single NUL.
  set_text("A", "a");
  RegDeleteKeyA(HKEY_CURRENT_USER, subkey_.c_str());
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(profile_string(section_.c_str(), nullptr, "d", buffer, sizeof buffer, kIni), 0u);
  EXPECT_EQ(buffer[0], '\0');

  set_text("First", "a");
  set_text("Second", "bc");
  EXPECT_EQ(profile_string(section_.c_str(), nullptr, "d", buffer, sizeof buffer, kIni), 1u);
  EXPECT_EQ(std::string(buffer, 6), std::string("a\0bc\0\0", 6));

  // A value that is not a string turns the whole listing into the default.
  DWORD v = 1;
  set("Third", REG_DWORD, &v, sizeof v);
  EXPECT_EQ(profile_string(section_.c_str(), nullptr, "d", buffer, sizeof buffer, kIni), 1u);
  EXPECT_STREQ(buffer, "d");
}

TEST_F(RegintTest, KeyHelpers) {
  EXPECT_TRUE(close_settings_key(nullptr));
  EXPECT_EQ(open_settings_key((subkey_ + "Absent").c_str()), nullptr);
  set_text("X", "1");
  HKEY key = open_settings_key(subkey_.c_str());
  ASSERT_NE(key, nullptr);
  char buffer[4];
  EXPECT_EQ(read_settings_value(key, "X", buffer, sizeof buffer), buffer);
  EXPECT_EQ(read_settings_value(key, "Y", buffer, sizeof buffer), nullptr);
  EXPECT_TRUE(close_settings_key(key));
}

TEST_F(RegintTest, OverlongTextsAreInternalFailures) {
  // The subkey text must fit in 260 characters.
  std::string section(240, 's');
  EXPECT_INTERNAL_FAILURE(profile_int(section.c_str(), "K", 0, kIni), "counted_copy", "regint");
  // A default that does not fit the caller's buffer.
  char buffer[4];
  EXPECT_INTERNAL_FAILURE(profile_string(section_.c_str(), "K", "long", buffer, sizeof buffer, kIni),
                          "counted_copy", "regint");
}

}  // namespace

// The Zip64 limits from section "Zip64" of the settings (the registry key
// of the engine's settings, lock engine_settings) and the DOS time clamp.
#include "zip/zip_limits.h"

#include "method_host.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <utility>
#include <vector>

namespace {

// A real key under the current user's hive: running these tests deletes whatever that user has
// stored there.
const char kKey[] = "SOFTWARE\\Korvane\\Tarlok\\Zip64";

class Zip64LimitsTest : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteKeyA(HKEY_CURRENT_USER, kKey); }
  // The limits and the forced header switch are globals, so they are put back for the tests that
  // run later in the same process.
  void TearDown() override {
    RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
    zip_side.zip64_limits = Zip64Limits();
    force_extended_local_headers = 0;
  }
  // Deletes the key before writing it, so a second call in the same test sees only its own values
  // and nothing left from the first.
  static void read_with(const std::vector<std::pair<const char*, const char*>>& values) {
    RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // Numbers are written as strings too. The size of a REG_SZ value counts the terminating null,
    // hence the added 1.
    for (const auto& [name, value] : values)
      RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                     DWORD(strlen(value) + 1));
    RegCloseKey(key);
    read_zip64_limits();
  }
};

TEST_F(Zip64LimitsTest, WithoutTheSectionEveryLimitIsItsFieldsLargestValue) {
  // Both are moved off their defaults first, so the checks prove that reading without a section
  // puts the defaults back rather than leaving old values alone.
  zip_side.zip64_limits.max_files = 3;
  force_extended_local_headers = 1;
  read_zip64_limits();
  EXPECT_EQ(zip_side.zip64_limits.max_file_size, 0xFFFFFFFFu);
  EXPECT_EQ(zip_side.zip64_limits.max_offset, 0xFFFFFFFFu);
  EXPECT_EQ(zip_side.zip64_limits.max_files, 65535u);
  EXPECT_EQ(zip_side.zip64_limits.max_parts, 65535u);
  EXPECT_EQ(zip_side.zip64_limits.expansion_threshold, 7);
  EXPECT_EQ(zip_side.zip64_limits.force_zip64_format, 0);
  EXPECT_EQ(force_extended_local_headers, 0);
}

TEST_F(Zip64LimitsTest, LoweredLimitsCountOnlyInTheirRange) {
  // Zero parts is out of range and leaves 65535, while 2147483647, the largest signed 32-bit
  // value, is still accepted as a file size.
  read_with({{"SetZip32MaxValues", "1"}, {"MaxFiles", "65535"}, {"MaxParts", "0"},
             {"MaxFilesize", "2147483647"}, {"MaxOffset", "-1"}});
  EXPECT_EQ(zip_side.zip64_limits.max_files, 65535u);
  EXPECT_EQ(zip_side.zip64_limits.max_parts, 65535u);
  EXPECT_EQ(zip_side.zip64_limits.max_file_size, 2147483647u);
  EXPECT_EQ(zip_side.zip64_limits.max_offset, 0xFFFFFFFFu);
  // 65534 is one below the field's maximum and counts. An offset of -4 is not taken as 0xFFFFFFFC;
  // the limit stays at 0xFFFFFFFF.
  read_with({{"SetZip32MaxValues", "1"}, {"MaxFiles", "10"}, {"MaxParts", "65534"},
             {"MaxOffset", "-4"}});
  EXPECT_EQ(zip_side.zip64_limits.max_files, 10u);
  EXPECT_EQ(zip_side.zip64_limits.max_parts, 65534u);
  EXPECT_EQ(zip_side.zip64_limits.max_offset, 0xFFFFFFFFu);
  // The previous read left max_files at 10, so 65535 here shows both that MaxFiles is ignored
  // without the switch and that each read starts again from the defaults.
  read_with({{"MaxFiles", "10"}});
  EXPECT_EQ(zip_side.zip64_limits.max_files, 65535u) << "only with SetZip32MaxValues";
}

TEST_F(Zip64LimitsTest, SwitchesAndTheThreshold) {
  // A threshold of zero or less falls back to 7, and 12 is kept. The switches written below as 2
  // and -1 both come out as 1, so any nonzero value tried here means on.
  const struct {
    const char* threshold;
    int32_t expected;
  } cases[] = {{"-5", 7}, {"0", 7}, {"12", 12}};
  for (const auto& c : cases) {
    read_with({{"ExpansionThreshold", c.threshold}, {"ForceZip64Format", "2"},
               {"ForceExtendedLocalHeaders", "-1"}});
    EXPECT_EQ(zip_side.zip64_limits.expansion_threshold, c.expected) << c.threshold;
    EXPECT_EQ(zip_side.zip64_limits.force_zip64_format, 1);
    EXPECT_EQ(force_extended_local_headers, 1);
  }
}

TEST(DosRange, TimesOutsideTheDosRangeTakeItsBounds) {
  // The upper bound is not the year at which clamping starts: 2100 passes unchanged, yet 2108 is
  // set back to the end of 2099. A time before 1980 becomes noon, not midnight, of 1 January 1980.
  const struct {
    DateTimeValue time;
    bool clamped;
    DateTimeValue after;
  } cases[] = {
      {{1979, 12, 31, 8, 0, 0, 0}, true, {1980, 1, 1, 12, 0, 0, 0}},
      {{2108, 1, 1, 0, 0, 0, 0}, true, {2099, 12, 31, 23, 59, 0, 0}},
      {{2000, 6, 1, 10, 30, 0, 0}, false, {2000, 6, 1, 10, 30, 0, 0}},
      {{2100, 1, 1, 0, 0, 0, 0}, false, {2100, 1, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // Clamping changes its argument in place, so it works on a copy and the table row stays intact
    // for the failure text.
    DateTimeValue time = c.time;
    EXPECT_EQ(clamp_to_dos_range(time), c.clamped) << c.time.GetYear();
    EXPECT_EQ(time.GetYear(), c.after.GetYear());
    EXPECT_EQ(time.GetMonth(), c.after.GetMonth());
    EXPECT_EQ(time.GetDay(), c.after.GetDay());
    EXPECT_EQ(time.GetHour(), c.after.GetHour());
    EXPECT_EQ(time.GetMinute(), c.after.GetMinute());
  }
}

}  // namespace

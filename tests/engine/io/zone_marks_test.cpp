// Security-zone marks: when a source's mark is read and when one is
// written, through the zone double (Wine has no zone identifiers), and the
// system's side under Wine, which gives the service up without a word.
#include "io/zone_marks.h"

#include "frame/unzip_run_release.h"
#include "zone_store_double.h"

#include "failure_double.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <string>

namespace {

// Does nothing but return 0; the hook test needs only a non-null extracted_file_hook.
int32_t TK_CALL zone_hook(const wchar_t*, const wchar_t*, uint32_t) { return 0; }

class ZoneMarksTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Runs on both sides of each test because the availability flag and the marking settings are
  // globals: a test that ends with the service given up would make later reads return 0.
  static void reset() {
    zone_service_available = true;
    reset_zone_marks();
  }
  FidString path(const char* name) const {
    return FidString((folder_.path() + name).c_str(), CodePage::kAnsi);
  }
  std::wstring full(const char* name) const { return path(name).GetData(); }

  TempFolder folder_;
};

TEST_F(ZoneMarksTest, ASourceMarkIsReadOnceAndWrittenOntoWhatIsMade) {
  ZoneStoreDouble zones;
  zones.marks[full("a.zip")] = 3;
  // The folder sub is not created; the path is resolved as text to the key that full("a.zip")
  // gives.
  EXPECT_EQ(read_zone(path("sub\\..\\a.zip")), 3u) << "the store sees the full path";
  EXPECT_EQ(zones.reads, 1);
  write_zone(path("out.txt"), 3);
  EXPECT_EQ(zones.marks[full("out.txt")], 3u);
  EXPECT_EQ(read_zone(path("plain.zip")), 0u) << "no mark";
}

TEST_F(ZoneMarksTest, NothingIsWrittenWithMarkingOffOrAHook) {
  ZoneStoreDouble zones;
  zones.marks[full("a.zip")] = 3;
  zone_marks_enabled = false;  // the request's no_zone_marks
  EXPECT_EQ(read_zone(path("a.zip")), 0u);
  write_zone(path("out.txt"), 3);
  // The mark of 3 is in the store, so the 0 comes from the switch, before the store is asked.
  EXPECT_EQ(zones.reads + zones.writes, 0);

  // Turns marking on again; otherwise the switch, not the hook, would explain the missing write.
  reset_zone_marks();
  extracted_file_hook = zone_hook;  // the request's extracted_file_hook: it marks the files
  EXPECT_EQ(read_zone(path("a.zip")), 3u);
  write_zone(path("out.txt"), 3);
  EXPECT_EQ(zones.writes, 0);
  // Uses count because operator[] would insert the missing key.
  EXPECT_EQ(zones.marks.count(full("out.txt")), 0u);
}

TEST_F(ZoneMarksTest, TheServiceIsGivenUpForTheProcessAtItsFirstFailure) {
  ZoneStoreDouble zones;
  zones.failing.insert(full("locked.txt"));
  write_zone(path("locked.txt"), 3);
  EXPECT_TRUE(zone_service_available) << "one file's failed mark is ignored";
  zones.no_service = true;
  EXPECT_EQ(read_zone(path("a.zip")), 0u);
  EXPECT_FALSE(zone_service_available);
  // The service works again and a mark exists, yet the cleared flag still keeps both calls away
  // from it.
  zones.no_service = false;
  zones.marks[full("a.zip")] = 3;
  EXPECT_EQ(read_zone(path("a.zip")), 0u);
  write_zone(path("out.txt"), 3);
  // The one read is the one that found no service, the one write is that of locked.txt.
  EXPECT_EQ(zones.reads, 1);
  EXPECT_EQ(zones.writes, 1);
}

TEST_F(ZoneMarksTest, WinesServiceMarksNothingAndReportsNothing) {
  // No double is installed here, so the calls reach the system's service, with COM initialised on
  // this thread first.
  CoInitialize(nullptr);
  FidString file(folder_.MakeFile("made.txt").c_str(), CodePage::kAnsi);
  write_zone(file, 3);
  EXPECT_FALSE(zone_service_available);
  EXPECT_EQ(read_zone(file), 0u);
  CoUninitialize();
}

}  // namespace

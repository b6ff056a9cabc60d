// Disk preparation and drive tests: tree deletion on real folders, drives,
// labels and media through the VolumeProbe double. Wipes of a real
// removable drive are span_disks_test.py's (drive A: on a tmpfs floppy).
#include "io/disk_prep.h"

#include "frame/zip_errors.h"
#include "frame/zip_run_state.h"

#include "volume_probe_double.h"
#include "zip_host_recorder.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Turns the int that the engine throws on a fatal error into a value to compare. -1 means fn
// returned normally, so it can't serve as an expected code; an exception of another type passes
// through to the test framework.
template <typename F>
int thrown(F fn) {
  try {
    fn();
  } catch (int code) {
    return code;
  }
  return -1;
}

// Answers for folders as well as files, since only the attribute query has to succeed. Every
// failure of that query counts as absence.
bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A line that isn't there yields lines.size(), which is larger than the index of any line found.
// As the left side of EXPECT_LT a missing line therefore fails the comparison.
size_t position(const std::vector<std::string>& lines, const std::string& line) {
  return size_t(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// Each test gets its own folder and recorder, so files and recorded lines don't carry over. The
// path ends in a separator, as the tests append names to it directly. zip_side is global and
// outlives the fixture: a test that changes it has to put it back itself.
class DiskPrepTest : public ::testing::Test {
 protected:
  FidString folder() const { return FidString(folder_.path().c_str(), CodePage::kAnsi); }
  TempFolder folder_;
  ZipHostRecorder host_;
};

TEST_F(DiskPrepTest, DeletingATreeTakesEveryItemAFoldersContentsFirst) {
  folder_.MakeFile("a.txt");
  folder_.MakeFolder("sub");
  folder_.MakeFile("sub\\b.txt");
  // Windows refuses to delete a read-only file, so this one goes only if its attribute is cleared
  // first. The hidden system file after it checks that the enumeration doesn't pass over such
  // items.
  folder_.MakeFile("c.txt", "x", FILE_ATTRIBUTE_READONLY);
  folder_.MakeFile("d.txt", "x", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // Emptied beforehand so that the last check can tell whether the deletion wrote here.
  zip_side.last_status_text[0] = '\0';
  EXPECT_EQ(delete_tree(folder()), 0);
  std::vector<std::string> lines = host_.With("status 23");
  // One line per item: a.txt, sub, sub\b.txt, c.txt and d.txt make five, and the top folder gets
  // none.
  EXPECT_EQ(lines.size(), 5u);
  // Only this pair has a fixed order, since a folder must be empty before it can be removed. The
  // order of siblings depends on the file system's enumeration and is left unchecked.
  EXPECT_LT(position(lines, "status 23 Lösche: b.txt"), position(lines, "status 23 Entferne: sub"));
  for (const char* name : {"a.txt", "sub", "c.txt", "d.txt"})
    EXPECT_FALSE(exists(folder_.path() + name)) << name;
  EXPECT_TRUE(exists(folder_.path())) << "the folder itself stays";
  EXPECT_EQ(zip_side.last_status_text[0], '\0') << "the lines are not the run's last status";
}

TEST_F(DiskPrepTest, AnItemThatStaysIsNamedAfterEverythingElseWent) {
  folder_.MakeFolder("sub");
  std::string held = folder_.MakeFile("sub\\held.txt");
  folder_.MakeFile("sub\\free.txt");
  folder_.MakeFile("z.txt");
  // Share mode 0 makes every deletion of held.txt fail with a sharing violation for as long as
  // this handle is open.
  HANDLE open = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  zip_side.wipe_failed_path.MakeNull();
  // One stuck file must not end the run: free.txt beside it and z.txt one level up still go, and
  // only then does 19 come back.
  EXPECT_EQ(delete_tree(folder()), 19);
  // Closed before the checks, because the open handle would also keep the fixture from removing
  // its folder.
  CloseHandle(open);
  // The name kept is that of the file, not of sub, although sub can't be removed either while the
  // file is in it.
  EXPECT_EQ(zip_side.wipe_failed_path, FidString(held.c_str(), CodePage::kAnsi));
  EXPECT_FALSE(exists(folder_.path() + "sub\\free.txt"));
  EXPECT_FALSE(exists(folder_.path() + "z.txt"));
  EXPECT_TRUE(exists(folder_.path() + "sub")) << "the folder of what stayed";
  zip_side.wipe_failed_path.MakeNull();
}

// The double is keyed by root path with a trailing backslash, while the engine is given "Q:". The
// refusal arrives as the thrown code 27, not as a return value.
TEST_F(DiskPrepTest, OnlyARemovableDiskIsWiped) {
  VolumeProbeDouble probe;
  probe.drive(L"Q:\\").type = DRIVE_FIXED;
  EXPECT_EQ(thrown([] { wipe_disk(FidString(L"Q:")); }), 27);
}

TEST_F(DiskPrepTest, LabelsOfDisks) {
  VolumeProbeDouble probe;
  probe.drive(L"A:\\").type = DRIVE_REMOVABLE;
  label_disk(FidString(L"A:"), 2);
  label_disk(FidString(L"A:\\SET.ZIP"), 1000);
  // The double still logs a refused call but keeps the old label. That is why the log ends with
  // 003 while the drive still reads 1000.
  probe.drive(L"A:\\").label_refused = true;
  label_disk(FidString(L"A:"), 3);
  EXPECT_EQ(probe.log(), (std::vector<std::wstring>{L"set_label A:\\ PKBACK# 002",
                                                    L"set_label A:\\ PKBACK# 1000",
                                                    L"set_label A:\\ PKBACK# 003"}));
  EXPECT_EQ(probe.drive(L"A:\\").label, L"PKBACK# 1000") << "a refusal is ignored";

  // Text appears only for a readable volume with a label that fits. No label, one of 20 characters
  // and a drive that isn't ready all give an empty string, the last even though a good label is
  // set.
  struct Case {
    const wchar_t* label;
    uint32_t error;
    const char* text;
  } cases[] = {
      {L"PKBACK# 003", 0, "Bezeichnung [PKBACK# 003]"},
      {L"", 0, ""},
      {L"A LABEL OF TWENTY CH", 0, ""},
      {L"PKBACK# 003", ERROR_NOT_READY, ""},
  };
  for (const Case& c : cases) {
    probe.drive(L"A:\\").label = c.label;
    probe.drive(L"A:\\").volume_error = c.error;
    // Starts non-empty, so an empty result proves that the function wrote the terminator itself.
    char text[300] = "x";
    volume_label_text(FidString(L"A:"), text, sizeof text);
    EXPECT_EQ(ansi_to_utf8(text), c.text) << wide_to_utf8(c.label);
  }
}

TEST_F(DiskPrepTest, DrivesByType) {
  VolumeProbeDouble probe;
  probe.drive(L"\\\\server\\share\\").type = DRIVE_REMOTE;
  probe.drive(L"A:\\").type = DRIVE_REMOVABLE;
  EXPECT_EQ(drive_type_of(FidString(L"\\\\server\\share\\set\\a.zip")), uint32_t(DRIVE_REMOTE));
  EXPECT_EQ(drive_type_of(FidString(L"A:\\a.zip")), uint32_t(DRIVE_REMOVABLE));
  EXPECT_EQ(drive_type_of(FidString((L"A:\\" + std::wstring(300, L'x')).c_str())), 0u);
  probe.drive(L"A:\\").volume_error = ERROR_NOT_READY;
  EXPECT_TRUE(drive_not_ready(FidString(L"A:")));
  // Only ERROR_NOT_READY means that no medium is there. Another error, such as a denied access,
  // must not lead to a request for a disk.
  probe.drive(L"A:\\").volume_error = ERROR_ACCESS_DENIED;
  EXPECT_FALSE(drive_not_ready(FidString(L"A:")));
  probe.drive(L"A:\\").volume_error = 0;
  EXPECT_FALSE(drive_not_ready(FidString(L"A:")));
  EXPECT_TRUE(is_existing_folder(folder()));
  EXPECT_FALSE(is_existing_folder(FidString(folder_.MakeFile("f").c_str(), CodePage::kAnsi)));
  EXPECT_TRUE(disk_has_files(FidString(L"C:")));
}

TEST_F(DiskPrepTest, WaitingForAMediumAsksUntilOneIsThere) {
  VolumeProbeDouble probe;
  probe.drive(L"A:\\").volume_error = ERROR_NOT_READY;
  int asked = 0;
  // The first OK leaves the drive empty and the second makes it ready. Two boxes therefore prove
  // that the drive is queried again after each OK instead of the answer being believed.
  host_.box = [&](const std::string&, unsigned) {
    if (++asked == 2) probe.drive(L"A:\\").volume_error = 0;
    return IDOK;
  };
  wait_for_medium(FidString(L"A:"));
  EXPECT_EQ(asked, 2);
  // 17 is MB_OKCANCEL (1) plus MB_ICONSTOP (16).
  EXPECT_EQ(host_.lines[0], "box 17 Es befindet sich kein Datenträger in Laufwerk A:. Bitte legen "
                            "Sie einen Datenträger in das Laufwerk ein und wählen Sie \"OK\", oder "
                            "klicken Sie auf \"Abbrechen\", um den aktuellen Vorgang zu beenden.");
  probe.drive(L"A:\\").volume_error = ERROR_NOT_READY;
  // With the drive still empty, Cancel is the only way out of the loop, and it leaves by throwing
  // 99.
  host_.box = [](const std::string&, unsigned) { return IDCANCEL; };
  EXPECT_EQ(thrown([] { wait_for_medium(FidString(L"A:")); }), 99);
}

}  // namespace

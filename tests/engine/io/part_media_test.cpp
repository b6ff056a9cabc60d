// The media of an archive's parts, through the volume double (Wine has no
// medium that comes and goes): the volume kind by drive, disk prompts and
// labels of a spanned set, a split part found on an inserted disk, and the
// question for the last disk. The test's folder stands for the disk: its
// drive is made removable in the double, and the test "changes the disk"
// by rewriting the archive's file and the label before it answers.
#include "io/part_media.h"

#include "reader_host.h"
#include "volume_probe_double.h"

#include "fileid.h"
#include "method_host.h"

#include "failure_double.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kInsertDisk[] =
    "Legen Sie Datentr\xE4ger %d des datentr\xE4ger\xFC" "bergreifenden Archivs in Laufwerk %s ein.";

std::string wrong_label_box(const std::string& found, const std::string& expected) {
  return "box 114 Der Datentr\xE4ger in Laufwerk C: tr\xE4gt die Bezeichnung \"" + found +
         "\", Tarlok hat die Bezeichnung \"" + expected +
         "\" erwartet.\n\nM\xF6" "chten Sie diesen Datentr\xE4ger trotzdem verwenden?";
}

// A spanned set on the test folder's drive: the archive is the last disk's
// part (part 4, labelled PKBACK# 005).
class SpannedSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = GetDriveRootPart(FidString(host_.path("").c_str(), CodePage::kAnsi)).GetData();
    ASSERT_EQ(root_, L"C:\\") << "the texts below name drive C:";
    drive().type = DRIVE_REMOVABLE;
    drive().label = L"PKBACK# 005";
    host_.write_parts({{"ARCHIVE.ZIP", 20000}});
    reader_ = host_.open("ARCHIVE.ZIP", 4);
    ASSERT_NE(reader_, nullptr);
  }
  DriveDouble& drive() { return probe_.drive(root_); }
  // Puts part d's disk in: its bytes are the stream from d * 100000.
  void insert(uint64_t d, const wchar_t* label) {
    host_.rewrite("ARCHIVE.ZIP", d * 100000, 20000);
    drive().label = label;
  }
  std::string prompt(int disk) const {
    return "ask_for_disk " + std::to_string(disk) + " C: " + kInsertDisk;
  }

  VolumeProbeDouble probe_;
  ReaderHost host_;
  std::wstring root_;
  ArchiveReader* reader_ = nullptr;
};

TEST_F(SpannedSetTest, ADiskWithTheRightLabelIsTakenWithoutAQuestion) {
  EXPECT_TRUE(archive_on_removable_media());
  host_.on_ask_for_disk = [&](int) {
    insert(3, L"pkback# 004");
    return 1;
  };
  ASSERT_TRUE(position_archive_input(reader_, 3, 0));
  EXPECT_TRUE(host_.input_is_stream_from(300000));
  EXPECT_EQ(reader_->volume_kind, VolumeKind::kSpannedDisks);
  EXPECT_EQ(reader_->current_disk, 3u);
  EXPECT_EQ(host_.log, (std::vector<std::string>{prompt(4)}));
  EXPECT_TRUE(probe_.log().empty()) << "no eject on a floppy drive";
}

// On a CD-ROM drive the tray is opened before each prompt. Another label
// asks (message 870): No brings the prompt back, Yes takes the disk.
TEST_F(SpannedSetTest, AnotherLabelAsksAndNoPromptsAgain) {
  drive().type = DRIVE_CDROM;
  int asked = 0;
  host_.on_ask_for_disk = [&](int) {
    if (++asked == 1)
      insert(9, L"BACKUP");
    else
      insert(3, L"PKBACK# 004");
    return 1;
  };
  host_.box_answers = {IDNO};
  ASSERT_TRUE(position_archive_input(reader_, 3, 0));
  EXPECT_TRUE(host_.input_is_stream_from(300000));
  EXPECT_EQ(host_.log, (std::vector<std::string>{
                           prompt(4), wrong_label_box("BACKUP", "PKBACK# 004"), prompt(4)}));
  EXPECT_EQ(probe_.log(), (std::vector<std::wstring>{L"eject C:", L"eject C:"}));

  host_.log.clear();
  host_.on_ask_for_disk = [&](int) {
    insert(2, L"OTHER");
    return 1;
  };
  host_.box_answers = {IDYES};
  ASSERT_TRUE(position_archive_input(reader_, 2, 0));
  EXPECT_TRUE(host_.input_is_stream_from(200000));
  EXPECT_EQ(host_.log,
            (std::vector<std::string>{prompt(3), wrong_label_box("OTHER", "PKBACK# 003")}));
}

// An empty drive's volume cannot be read: it counts as the wrong disk and
// the prompt comes again (no failure of the host).
TEST_F(SpannedSetTest, AnEmptyDriveBringsThePromptBack) {
  int asked = 0;
  host_.on_ask_for_disk = [&](int) {
    drive().volume_error = ++asked == 1 ? ERROR_NOT_READY : 0;
    insert(3, L"PKBACK# 004");
    return 1;
  };
  ASSERT_TRUE(position_archive_input(reader_, 3, 0));
  EXPECT_EQ(host_.log, (std::vector<std::string>{prompt(4), prompt(4)}));
}

TEST_F(SpannedSetTest, ASplitPartOnTheInsertedDiskSwitchesToPartsByName) {
  host_.on_ask_for_disk = [&](int) {
    DeleteFileA(host_.path("ARCHIVE.ZIP").c_str());
    host_.rewrite("ARCHIVE.Z04", 300000, 20000);
    host_.rewrite("ARCHIVE.Z03", 200000, 20000);
    drive().label = L"";
    return 1;
  };
  ASSERT_TRUE(position_archive_input(reader_, 3, 0));
  EXPECT_TRUE(host_.input_is_stream_from(300000));
  EXPECT_EQ(reader_->volume_kind, VolumeKind::kSplitParts);
  EXPECT_EQ(reader_->part_finding, PartFinding::kByScheme);
  EXPECT_EQ(reader_->naming_scheme, NamingScheme::kZ);
  EXPECT_EQ(reader_->archive_path, FidString(host_.path("ARCHIVE.ZIP").c_str(), CodePage::kAnsi));
  ASSERT_TRUE(position_archive_input(reader_, 2, 0)) << "the next part by its name";
  EXPECT_TRUE(host_.input_is_stream_from(200000));
  EXPECT_EQ(host_.log, (std::vector<std::string>{prompt(4)}));
}

TEST_F(SpannedSetTest, CancelAtTheDiskPromptThrowsTheInterruption) {
  host_.on_ask_for_disk = [](int) { return 2; };
  try {
    position_archive_input(reader_, 0, 0);
    ADD_FAILURE() << "no interruption";
  } catch (int code) {
    EXPECT_EQ(code, 0);
  }
  EXPECT_EQ(host_.log, (std::vector<std::string>{prompt(1)}));
}

// The directory opener found no end record on a removable drive: the box
// names the first disk of a spanned set or a file that is no whole archive;
// OK opens the file again, asking until it opens.
TEST_F(SpannedSetTest, TheLastDiskQuestion) {
  struct Case {
    const char* what;
    std::string start;  // the file's first bytes
    uint32_t type;
    const char* box;    // null: nothing asked
  };
  const Case cases[] = {
      {"the first disk", std::string("PK\x07\x08", 4) + std::string(40, 'x'), DRIVE_REMOVABLE,
       "box 1 Der Datentr\xE4ger in Laufwerk C: ist der erste eines datentr\xE4ger\xFC"
       "bergreifenden Archivs.\n\nBitte legen Sie den letzte Datentr\xE4ger des "
       "Sicherungssatzes ein und w\xE4hlen Sie \"OK\"."},
      {"another file", std::string("PK\x03\x04", 4) + std::string(40, 'x'), DRIVE_CDROM,
       "box 1 Der Datentr\xE4ger in Laufwerk C: enth\xE4lt keine vollst\xE4ndige ZIP-Datei.\n\n"
       "Wenn es sich um ein datentr\xE4ger\xFC" "bergreifendes Archiv handelt, legen Sie den "
       "letzten Datentr\xE4ger des Sicherungssatzes ein und w\xE4hlen Sie \"OK\", andernfalls "
       "klicken Sie auf \"Abbrechen\"."},
      {"shorter than an end record", std::string(21, 'x'), DRIVE_REMOVABLE, nullptr},
      {"a fixed drive", std::string(40, 'x'), DRIVE_FIXED, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    close_archive_input(reader_);
    write_file(host_.path("ARCHIVE.ZIP"), c.start);
    drive().type = c.type;
    unzip_shared.archive_reader = reader_ = host_.open("ARCHIVE.ZIP", kNoPart);
    host_.log.clear();
    host_.box_calls = 0;
    host_.box_answers = {IDOK, IDOK};
    // At the first OK the drive is empty; at the second the last disk is in.
    host_.on_box = [&](int call) {
      if (call == 1) DeleteFileA(host_.path("ARCHIVE.ZIP").c_str());
      if (call == 2) write_file(host_.path("ARCHIVE.ZIP"), std::string(777, 'L'));
    };
    unzip_shared.archive_size = 0;
    EXPECT_EQ(ask_for_last_disk(reader_), c.box != nullptr);
    if (c.box == nullptr) {
      EXPECT_TRUE(host_.log.empty());
      continue;
    }
    EXPECT_EQ(host_.log, (std::vector<std::string>{c.box, c.box}));
    EXPECT_EQ(unzip_shared.archive_size, 777u);
    uint8_t first = 0;
    EXPECT_EQ(archive_read(reader_, &first, 1, 0), 1);
    EXPECT_EQ(first, 'L');
  }
  host_.on_box = nullptr;
  host_.box_answers = {IDCANCEL};
  drive().type = DRIVE_REMOVABLE;
  write_file(host_.path("ARCHIVE.ZIP"), std::string(40, 'x'));
  try {
    ask_for_last_disk(reader_);
    ADD_FAILURE() << "no interruption";
  } catch (int code) {
    EXPECT_EQ(code, 0);
  }
}

// ---------------------------------------------------------------------------

class SettingTest : public ::testing::Test {
 protected:
  void TearDown() override { set(nullptr); }
  // The setting "FloppyThreshold" of section "Tarlok"; null removes it.
  static void set(const char* value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Korvane\\Tarlok\\Tarlok", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (value != nullptr)
      RegSetValueExA(key, "FloppyThreshold", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                     DWORD(strlen(value) + 1));
    else
      RegDeleteValueA(key, "FloppyThreshold");
    RegCloseKey(key);
  }
};

TEST_F(SettingTest, FloppyThresholdInMegabytesOrBytes) {
  const struct {
    const char* value;
    uint64_t bytes;
  } cases[] = {{nullptr, 5 << 20}, {"999", 999ull << 20}, {"1000", 1000}, {"-7", 5 << 20},
               {"0", 0}};
  for (const auto& c : cases) {
    set(c.value);
    EXPECT_EQ(floppy_threshold(), c.bytes) << (c.value ? c.value : "absent");
  }
}

// The kind of a set whose parts have not been looked for yet, by the
// archive's drive (no numbered parts beside it on drive Q:).
TEST_F(SettingTest, TheVolumeKindByDrive) {
  const struct {
    const char* what;
    uint32_t type;
    const wchar_t* label;
    const wchar_t* path;
    uint64_t total;
    VolumeKind kind;
  } cases[] = {
      {"a fixed drive", DRIVE_FIXED, L"PKBACK# 004", L"Q:\\ARCHIVE.ZIP", 1474560,
       VolumeKind::kSplitParts},
      {"the label of the current part", DRIVE_REMOVABLE, L"PKBACK# 004", L"Q:\\SETS\\ARCHIVE.ZIP",
       1474560, VolumeKind::kSpannedDisks},
      {"another label, in a folder", DRIVE_REMOVABLE, L"DATA", L"Q:\\SETS\\ARCHIVE.ZIP", 1474560,
       VolumeKind::kSplitParts},
      {"another label, at the root of a floppy", DRIVE_REMOVABLE, L"DATA", L"Q:\\ARCHIVE.ZIP",
       1474560, VolumeKind::kSpannedDisks},
      {"at the root of a CD", DRIVE_CDROM, L"DATA", L"Q:\\ARCHIVE.ZIP", 650ull << 20,
       VolumeKind::kSplitParts},
      {"an empty drive", DRIVE_REMOVABLE, nullptr, L"Q:\\ARCHIVE.ZIP", 0,
       VolumeKind::kSplitParts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VolumeProbeDouble probe;
    DriveDouble& q = probe.drive(L"Q:\\");
    q.type = c.type;
    q.label = c.label != nullptr ? c.label : L"";
    q.volume_error = c.label != nullptr ? 0 : ERROR_NOT_READY;
    q.space_readable = c.label != nullptr;
    q.free_bytes = 0;
    q.total_bytes = c.total;
    ArchiveReader reader;
    reader.part_path = FidString(c.path);
    set_archive_disks(&reader, 3, 3);
    EXPECT_EQ(decide_volume_kind(&reader), c.kind);
    EXPECT_EQ(reader.archive_path, reader.part_path);
  }
}

}  // namespace

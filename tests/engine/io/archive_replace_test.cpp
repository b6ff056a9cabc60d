// Temporary names, free space, putting a finished archive in the place of
// the old one, and the zip side's small file operations. Two Wine drives
// reach real folders: the test's own (Z:) and the prefix's temporary
// folder (C:); free space is the VolumeProbe double's.
#include "io/archive_replace.h"

#include "frame/zip_run_state.h"
#include "io/file_ops.h"
#include "io/free_space.h"
#include "io/protected_folders.h"
#include "io/temp_names.h"
#include "tkarc.h"

#include "volume_probe_double.h"
#include "zip_host_recorder.h"
#include "zone_store_double.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Runs the replacement of an archive and its helpers against real files in two folders on
// different drives, since a move across drives must copy while one on a single drive can rename.
// Doubles stand in where real conditions cannot be arranged: free space comes from a probe, zone
// marks from a store, and messages, answers and cancels from a recording host. The tests go from
// making temporary names, through measuring space, to the replacement that uses both, and end with
// copying, folder removal and file modes. The work folder and the new archive's path are globals,
// cleared after each test.
template <typename F>
int thrown(F fn) {
  try {
    fn();
  } catch (int code) {
    return code;
  }
  return -1;
}

// A file that cannot be opened gives "(none)", so a comparison with expected content fails
// visibly. At most 4 MiB are read, enough for the 3 MiB file of the copy test; a larger one would
// be cut without notice.
std::string read_text(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(none)";
  std::string text(4 << 20, '\0');
  DWORD got = 0;
  ReadFile(h, &text[0], DWORD(text.size()), &got, nullptr);
  CloseHandle(h);
  text.resize(got);
  return text;
}

// Answers for folders as well as files.
bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

FidString fid(const std::string& path) { return FidString(path.c_str(), CodePage::kAnsi); }

// Gives each test a folder on the current drive and one in the temporary folder. Tests pick the
// cross-drive or same-drive path simply by choosing where the new file is made.
class ArchiveReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    // The process number keeps test processes running at the same time out of each other's folder.
    here_ = std::string(current) + "\\replace-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(here_.c_str(), nullptr);
    // On one drive the cross-drive cases would quietly take the rename path, so the setup refuses
    // to go on.
    ASSERT_NE(toupper(here_[0]), toupper(folder_.path()[0])) << "two drives";
  }
  void TearDown() override {
    // RemoveDirectory takes only an empty folder. A test that makes a file of another name here
    // has to add it to this list, or the folder stays behind.
    for (const char* name : {"new.zip", "big", "x"}) DeleteFileA((here_ + name).c_str());
    RemoveDirectoryA(here_.c_str());
    zip_side.work_folder.MakeNull();
    zip_side.new_archive_path.MakeNull();
  }
  // A file of the test's own drive (not the temporary folder's).
  std::string here(const char* name, const std::string& content) {
    std::string path = here_ + name;
    // An existing file of the name is emptied first, and the handle is closed before the path is
    // returned, so the code under test finds the file free.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, content.data(), DWORD(content.size()), &written, nullptr);
    CloseHandle(h);
    return path;
  }
  std::wstring temp_root() const {
    // The root is the first three characters, such as C:\, and serves as the key under which the
    // probe keeps a drive.
    return FidString(folder_.path().substr(0, 3).c_str(), CodePage::kAnsi).GetData();
  }

  std::string here_;
  TempFolder folder_;
  ZipHostRecorder host_;
};

TEST_F(ArchiveReplaceTest, TemporaryArchiveNames) {
  zip_side.work_folder = fid(folder_.path());
  FidString first = make_temp_archive_name();
  FidString second = make_temp_archive_name();
  ASSERT_TRUE(first.HasText());
  EXPECT_NE(first, second);
  for (const FidString& name : {first, second}) {
    std::string text = name.GetAnsi();
    EXPECT_EQ(text.substr(0, folder_.path().size() + 2), folder_.path() + "_Z") << text;
    // Two characters for "_Z" and six more make the eight added to the folder.
    EXPECT_EQ(text.size(), folder_.path().size() + 8);
    EXPECT_TRUE(exists(text)) << "the name is taken by an empty file";
  }
  // More names in one process than a six-letter template's 26 tries give,
  // each a file of its own.
  std::set<std::wstring> taken = {first.GetData(), second.GetData()};
  for (int i = 0; i < 40; i++) {
    FidString name = make_temp_archive_name();
    ASSERT_TRUE(name.HasText()) << "name " << i + 3;
    // The insert reports false for a name already in the set, which also holds the first two, so
    // 42 names are compared in all.
    EXPECT_TRUE(taken.insert(name.GetData()).second) << "name " << i + 3 << " given twice";
  }
  // The folder has 253 characters. A separator and the eight of the name bring it to 262, past
  // what a path may have, and the result is an invalid string instead of a shortened name.
  zip_side.work_folder = fid("C:\\" + std::string(250, 'w'));
  EXPECT_FALSE(make_temp_archive_name().IsValid()) << "261 characters or more";
  zip_side.work_folder.MakeNull();
  // Without a work folder the name is made in the current folder, which is why this file is
  // deleted by hand below.
  FidString plain = make_temp_archive_name();
  char current[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, current);
  EXPECT_EQ(std::string(plain.GetAnsi()).substr(0, strlen(current) + 3),
            std::string(current) + "\\_Z");
  DeleteFileW(plain.GetData());
}

TEST_F(ArchiveReplaceTest, TemporaryNamesBesideAnArchive) {
  FidString out(L"unchanged");
  char current[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, current);
  // As the system gives it: relative in the current folder.
  struct Case {
    std::string path;
    std::string folder;
  } cases[] = {
      {folder_.path() + "a.zip", folder_.path()},
      {"a.zip", ".\\"},
      {"\\a.zip", std::string(current).substr(0, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_NE(make_temp_name_in_folder(fid(c.path), &out), 0u);
    std::string name = out.GetAnsi();
    EXPECT_EQ(name.substr(0, c.folder.size() + 2), c.folder + "TK");
    EXPECT_FALSE(exists(name)) << "only the name is kept";
  }
  out = FidString(L"unchanged");
  // Failure is the return value 0, and the caller's string keeps what it held.
  EXPECT_EQ(make_temp_name_in_folder(fid(folder_.path() + "missing\\a.zip"), &out), 0u);
  EXPECT_EQ(out, FidString(L"unchanged"));
}

TEST_F(ArchiveReplaceTest, TemporaryOutputFilesMadeBesideTheirName) {
  FidString first(L"unchanged"), second(L"unchanged");
  // Here the file itself comes back open along with its name, unlike the function above, which
  // leaves nothing on disk. Both calls get the same neighbour path and must still differ.
  EngineFile* a = create_temp_file_in_folder(fid(folder_.path() + "a.txt"), &first);
  EngineFile* b = create_temp_file_in_folder(fid(folder_.path() + "a.txt"), &second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::string name = first.GetAnsi();
  EXPECT_EQ(name.substr(0, folder_.path().size() + 2), folder_.path() + "TK");
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_NE(first, second) << "each call makes a file of its own";
  EXPECT_EQ(file_write("x", 1, 1, a), 1u);
  file_close(a);
  file_close(b);
  EXPECT_TRUE(exists(name));
  EXPECT_TRUE(exists(second.GetAnsi()));
  FidString missing(L"unchanged");
  // A missing folder gives a null file and, as with the name alone, an untouched output string.
  EXPECT_EQ(create_temp_file_in_folder(fid(folder_.path() + "missing\\a.txt"), &missing),
            nullptr);
  EXPECT_EQ(missing, FidString(L"unchanged"));
}

TEST_F(ArchiveReplaceTest, FreeSpaceOfADrive) {
  VolumeProbeDouble probe;
  DriveDouble& drive = probe.drive(temp_root());
  drive.free_bytes = 1 << 20;
  drive.total_bytes = 8 << 20;
  drive.cluster_bytes = 4096;
  uint32_t cluster = 0;
  uint64_t total = 0;
  FidString path = fid(folder_.path() + "a.zip");
  EXPECT_EQ(disk_free_space(path, &cluster, &total), 1u << 20);
  EXPECT_EQ(cluster, 4096u);
  EXPECT_EQ(total, 8u << 20);
  // With the direct query failing, the same 1 MiB has to come out of the drive's cluster figures.
  drive.space_readable = false;
  EXPECT_EQ(disk_free_space(path, &cluster, &total), 1u << 20) << "from the cluster counts";
  drive.clusters_readable = false;
  // Unknown space is the largest 64-bit value, not 0, so a drive that cannot be measured is not
  // mistaken for a full one. The two outputs are cleared rather than left at their earlier values.
  EXPECT_EQ(disk_free_space(path, &cluster, &total), ~uint64_t(0));
  EXPECT_EQ(cluster, 0u);
  EXPECT_EQ(total, 0u);
  EXPECT_TRUE(has_disk_free_space_ex());
}

// The new file has 3000 bytes throughout. With 8192 free it fits; with 1024 free it fits only once
// the 2500 of the old archive are added, so the old one is deleted. A drive of 2048 in total can
// never hold it, so asking would be pointless. With 100 free on a large drive the user decides.
TEST_F(ArchiveReplaceTest, RoomForTheNewArchive) {
  struct Case {
    const char* title;
    bool same_drive;
    bool space_readable;
    uint64_t free_bytes;
    uint64_t total_bytes;
    size_t old_size;  // 0: no old archive
    std::vector<int> answers;
    bool room;
    bool old_deleted;
    size_t questions;
  } cases[] = {
      {"on the new file's drive it never asks", true, true, 0, 4096, 100, {}, true, false, 0},
      {"a drive that cannot tell goes ahead", false, false, 0, 0, 100, {}, true, false, 0},
      {"it fits beside the old one", false, true, 8192, 1 << 20, 2500, {}, true, false, 0},
      {"it fits only without the old one, which goes at once", false, true, 1024, 1 << 20, 2500,
       {}, true, true, 0},
      {"larger than the drive: refused without a question", false, true, 0, 2048, 0, {}, false,
       false, 0},
      {"Abort", false, true, 100, 1 << 20, 0, {3}, false, false, 1},
      {"Ignore", false, true, 100, 1 << 20, 0, {5}, true, false, 1},
      {"Retry measures again", false, true, 100, 1 << 20, 0, {4, 0}, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    VolumeProbeDouble probe;
    DriveDouble& drive = probe.drive(temp_root());
    drive.space_readable = drive.clusters_readable = c.space_readable;
    drive.free_bytes = c.free_bytes;
    drive.total_bytes = c.total_bytes;
    drive.cluster_bytes = 512;
    std::string target = folder_.path() + "old.zip";
    // The previous case may have left an old archive or lost it, so each case starts without one.
    DeleteFileA(target.c_str());
    if (c.old_size) folder_.MakeFile("old.zip", std::string(c.old_size, 'o'));
    std::string new_file = c.same_drive ? folder_.MakeFile("new.zip", std::string(3000, 'n'))
                                        : here("new.zip", std::string(3000, 'n'));
    size_t asked = 0;
    host_.lines.clear();
    // The answer function refers to this round's probe, case and counter, so it is set anew in
    // every round.
    host_.box = [&](const std::string&, unsigned) {
      int answer = c.answers[asked++];
      // Retry makes room before the answer returns. The second measurement then finds 1 MiB and no
      // further question follows, which leaves the second answer in the row unused.
      if (answer == 4) drive.free_bytes = 1 << 20;
      return answer;
    };
    EXPECT_EQ(has_room_for_replacement(fid(new_file), fid(target)), c.room);
    EXPECT_EQ(asked, c.questions);
    EXPECT_EQ(c.old_size != 0 && !exists(target), c.old_deleted);
    if (c.questions) {
      std::string drive_text = folder_.path().substr(0, 2);
      // The size in the question is rounded: 3000 bytes appear as 3K.
      EXPECT_EQ(host_.lines[0], "box 18 Es steht nicht genügend Platz auf dem Laufwerk " +
                                    drive_text + " zur Verfügung; das neue Archiv beansprucht 3K "
                                                 "Speicherplatz.");
    }
  }
}

TEST_F(ArchiveReplaceTest, ReplacingTheArchive) {
  ZoneStoreDouble zones;
  std::string archive = folder_.MakeFile("a.zip", "old");
  // Across drives: copied beside the archive, then renamed.
  std::string new_file = here("new.zip", "new archive");
  // The archive comes first and the file that takes its place second. The source on the other
  // drive must be gone afterwards, and zone 3 must be attached to the final name, not to the
  // temporary one.
  EXPECT_EQ(replace_archive(fid(archive), fid(new_file), 3), 0);
  EXPECT_EQ(read_text(archive), "new archive");
  EXPECT_FALSE(exists(new_file));
  EXPECT_EQ(zones.marks[FidString(archive.c_str(), CodePage::kAnsi).GetData()], 3u);
  // The temporary name beside the archive stays recorded in the global even after the rename
  // succeeded.
  EXPECT_EQ(std::string(zip_side.new_archive_path.GetAnsi()).substr(0, folder_.path().size() + 2),
            folder_.path() + "TK");
  EXPECT_EQ(host_.With("status 0"), std::vector<std::string>{"status 0 ersetze alte ZIP-Datei"});
  // On one drive: renamed, no zone.
  new_file = folder_.MakeFile("b.new", "newer");
  EXPECT_EQ(replace_archive(fid(archive), fid(new_file), 0), 0);
  EXPECT_EQ(read_text(archive), "newer");
  // Still the one write from the first replacement: a zone of 0 writes no mark.
  EXPECT_EQ(zones.writes, 1);
}

TEST_F(ArchiveReplaceTest, ReplacementsThatFail) {
  VolumeProbeDouble probe;
  // The drive is smaller than the 5000 bytes, so the replacement is refused without a question,
  // with code 10 and before the old archive is touched. The later cases keep their new file on the
  // target's own drive, where space is not asked about.
  probe.drive(temp_root()).free_bytes = 0;
  probe.drive(temp_root()).total_bytes = 1024;
  std::string archive = folder_.MakeFile("a.zip", "old");
  std::string new_file = here("big", std::string(5000, 'b'));
  EXPECT_EQ(replace_archive(fid(archive), fid(new_file), 0), 10);
  EXPECT_EQ(host_.With("warning"),
            std::vector<std::string>{"warning 0 Warnung: Es stand nicht genügend Platz auf dem "
                                     "Datenträger zur Verfügung für" + archive});
  EXPECT_EQ(read_text(archive), "old");

  host_.lines.clear();
  new_file = folder_.MakeFile("n1", "new");
  EXPECT_EQ(replace_archive(fid(folder_.path() + "missing\\a.zip"), fid(new_file), 0), 15);
  EXPECT_EQ(host_.With("warning"),
            std::vector<std::string>{"warning 0 Warnung: Kann nicht verschieben" + new_file});

  host_.lines.clear();
  // A handle that shares nothing keeps Windows from deleting the archive. It is closed before the
  // content is read, since it would block that read as well.
  HANDLE held = CreateFileA(archive.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(replace_archive(fid(archive), fid(new_file), 0), 15);
  CloseHandle(held);
  EXPECT_EQ(host_.With("warning"),
            std::vector<std::string>{"warning 0 Warnung: Ersetzen: konnte nicht löschen " +
                                     archive});
  EXPECT_EQ(read_text(archive), "old");

  host_.lines.clear();
  new_file = folder_.MakeFile("n2", "new");
  // Windows allows no | in a file name. The move to a temporary name beside the target works, and
  // only the last rename fails.
  EXPECT_EQ(replace_archive(fid(folder_.path() + "bad|name.zip"), fid(new_file), 0), 15);
  std::vector<std::string> warnings = host_.With("warning");
  const std::string prefix = "warning 0 Warnung: Ersetzen: konnte nicht umbenennen ";
  ASSERT_EQ(warnings.size(), 1u);
  ASSERT_EQ(warnings[0].substr(0, prefix.size()), prefix);
  // The temporary name is not known in advance, so it is taken from the warning and then compared
  // with the recorded path.
  std::string waiting = warnings[0].substr(prefix.size());
  EXPECT_EQ(zip_side.new_archive_path, fid(waiting))
      << "the new archive waits under its temporary name";
  EXPECT_EQ(read_text(waiting), "new");
  DeleteFileA(waiting.c_str());
}

TEST_F(ArchiveReplaceTest, CopyingFiles) {
  // The source is opened before the target is made, so a missing source leaves no empty target
  // behind.
  EXPECT_FALSE(copy_file(fid(here_ + "missing"), fid(folder_.path() + "t")));
  EXPECT_EQ(host_.With("warning"),
            std::vector<std::string>{"warning 0 Warnung: Ersetzen: konnte nicht öffnen " + here_ +
                                     "missing"});
  EXPECT_FALSE(exists(folder_.path() + "t"));

  // A cancel during the copy: no partial target, the source stays.
  std::string source = here("big", std::string(3 << 20, 'c'));
  host_.cancel_from_poll = 1;
  // The cancel leaves the copy as a thrown 99, not as a false result, so the partial target has to
  // be removed on the way out.
  EXPECT_EQ(thrown([&] { copy_file(fid(source), fid(folder_.path() + "t")); }), 99);
  EXPECT_FALSE(exists(folder_.path() + "t"));
  EXPECT_TRUE(exists(source));
  // The move below copies across drives and polls too, so cancelling has to stop first.
  host_.cancel_from_poll = 0;

  // The target comes first here, whereas copy_file takes the source first. Swapping them would
  // still compile, as both are strings.
  EXPECT_TRUE(move_file(fid(folder_.path() + "t"), fid(source), false));
  EXPECT_EQ(read_text(folder_.path() + "t").size(), size_t(3 << 20));
  EXPECT_FALSE(exists(source));
  EXPECT_EQ(host_.With("status 0").back(), "status 0 kopiere Archiv");
}

TEST_F(ArchiveReplaceTest, RemovingAnEmptiedFolder) {
  // Two lists are used: one that protects none of the test's folders, so that the other conditions
  // decide, and the default one, which covers the Windows folder.
  ProtectedFolderList nothing("kernel32.dll");
  ProtectedFolderList shell;
  std::string empty = folder_.MakeFolder("empty");
  std::string full = folder_.MakeFolder("full");
  folder_.MakeFile("full\\f.txt");
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  // The results tell the cases apart: 0 when removal is not attempted, as for a name without a
  // folder, 1 for a folder that still has content, 2 for one removed and 3 for one that does not
  // exist.
  EXPECT_EQ(remove_emptied_parent(fid("a.txt"), nothing), 0);
  EXPECT_EQ(remove_emptied_parent(fid(std::string(windows) + "\\moved.txt"), shell), 0);
  EXPECT_EQ(remove_emptied_parent(fid(full + "\\moved.txt"), nothing), 1);
  EXPECT_EQ(remove_emptied_parent(fid(folder_.path() + "missing\\moved.txt"), nothing), 3);
  ZipOptions request = {};
  request.owner_window = GetDesktopWindow();
  zip_side.options = &request;
  char current[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, current);
  SetCurrentDirectoryA(empty.c_str());
  // The folder is empty but is the process's current folder, and so it is left alone. The same
  // folder goes once the current folder is set back.
  EXPECT_EQ(remove_emptied_parent(fid(empty + "\\moved.txt"), nothing), 0);
  SetCurrentDirectoryA(current);
  zip_side.options = nullptr;
  // The trailing backslash is not taken as one more level: the parent is still the emptied folder.
  EXPECT_EQ(remove_emptied_parent(fid(empty + "\\moved.txt\\"), nothing), 2);
  EXPECT_FALSE(exists(empty));
}

TEST_F(ArchiveReplaceTest, FileModesAndDeletions) {
  FidString file = fid(folder_.MakeFile("m.txt"));
  // Bit 0x100 is the owner's read permission and 0x80 the write permission, so this makes the file
  // read-only and 0x180 makes it writable again.
  EXPECT_EQ(set_file_mode(file, 0x100), 0);
  EXPECT_EQ(get_file_mode(file) & 0x80, 0) << "read-only";
  // A read-only file is not deleted; the caller has to restore the write bit first, as the next
  // steps do.
  EXPECT_EQ(delete_file(file), -1);
  EXPECT_EQ(set_file_mode(file, 0x180), 0);
  EXPECT_EQ(get_file_mode(file) & 0x80, 0x80);
  EXPECT_EQ(delete_file(file), 0);
  // A missing file reads as mode 0, while setting a mode on it is an error.
  EXPECT_EQ(get_file_mode(file), 0);
  EXPECT_EQ(set_file_mode(file, 0x180), -1);
  FidString sub = fid(folder_.MakeFolder("sub"));
  EXPECT_EQ(delete_folder(sub), 0);
  EXPECT_EQ(delete_folder(sub), -1);
}

}  // namespace

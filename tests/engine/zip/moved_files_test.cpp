// Removing the sources of a move on a synthetic entry list: the order of
// files, folders and emptied parents, protected folders, a folder link made
// on the Linux side (the fixture links\ beside the test, CMakeLists.txt),
// and the Recycle Bin, which under Wine is the desktop trash below
// XDG_DATA_HOME (pointed at this test's folder).
#include "zip/moved_files.h"

#include "frame/zip_run_state.h"
#include "io/protected_folders.h"
#include "tarlok_setting.h"
#include "zip_host_recorder.h"

#include "failure_double.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// Deletes the sources of a move from a hand-built list and checks what is left on disk and which
// warnings the recording host received. Add makes the file or folder and lists it; a test then
// passes the list to delete_moved_sources, with a null operation for plain deletion or with
// counting_operation for batches in the shell's format. That operation notes its calls in globals
// which RecycleBinTest resets before each test. The last tests call pack_name_list and
// recycle_files directly, to pin the byte limit of a batch.
FidString fid(const std::string& text) { return FidString(text.c_str(), CodePage::kAnsi); }

bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The links fixture is looked up from here, so the test must be started in the folder that holds
// links\.
std::string current_folder() {
  char folder[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, folder);
  return std::string(folder) + "\\";
}

class MovedFilesTest : public ::testing::Test {
 protected:
  // Keeps the test's own folder from becoming empty: it is the parent of the files at the top
  // level and would otherwise be a candidate for removal.
  void SetUp() override { folder_.MakeFile("stays.txt"); }
  // zip_side outlives the fixture, while RecycleBinTest points its options at a member of the
  // fixture.
  void TearDown() override { zip_side.options = nullptr; }

  // An entry below the test's folder: a name ending in "\" is a folder.
  void Add(const std::string& name, bool make = true) {
    std::string path = folder_.path() + name;
    if (make && name.back() == '\\')
      folder_.MakeFolder(name.substr(0, name.size() - 1));
    else if (make)
      folder_.MakeFile(name);
    // A folder's path keeps its closing backslash here; the warning for a folder is expected
    // without it.
    sources_.push_back({fid(name), fid(path)});
  }
  std::string Path(const std::string& name) const { return folder_.path() + name; }
  std::vector<std::string> Warnings() const { return host_.With("warning"); }

  ZipHostRecorder host_;
  TempFolder folder_;
  std::vector<MovedSource> sources_;
};

// The list names each folder ahead of its contents, so deletion in list order would meet folders
// that are still full.
TEST_F(MovedFilesTest, FilesThenFoldersDeepestFirstThenEmptiedParents) {
  ProtectedFolderList nothing("kernel32.dll");
  for (const char* name : {"m\\", "m\\sub\\", "m\\sub\\deep\\", "m\\a.txt", "m\\sub\\b.txt",
                           "m\\sub\\deep\\c.txt", "m\\sub\\deep\\d.txt"})
    Add(name);
  folder_.MakeFolder("p");
  folder_.MakeFolder("p\\q");
  // p and p\q exist on disk but are not listed; the file is the one source, so p\q can go as its
  // parent only.
  Add("p\\q\\only.txt");
  folder_.MakeFolder("kept");
  folder_.MakeFile("kept\\other.txt");
  // other.txt keeps this parent from being emptied. The folder has to stay, and without a warning.
  Add("kept\\moved.txt");
  delete_moved_sources(sources_, nothing, nullptr);
  EXPECT_TRUE(Warnings().empty());
  EXPECT_FALSE(exists(Path("m"))) << "the tree went, its folders deepest first";
  EXPECT_FALSE(exists(Path("p\\q"))) << "a parent the move emptied";
  EXPECT_TRUE(exists(Path("p"))) << "only the file's own parent is tried";
  EXPECT_TRUE(exists(Path("kept\\other.txt")));
  EXPECT_FALSE(exists(Path("kept\\moved.txt")));
  EXPECT_TRUE(exists(Path("stays.txt"))) << "the folder above the tree was not emptied";
}

TEST_F(MovedFilesTest, ProtectedFoldersStay) {
  ProtectedFolderList shell;
  shell.Add(fid(Path("desk")));
  shell.Add(fid(Path("docs")));
  // desk is an entry of the list and docs merely the parent of one, which covers both ways a
  // folder comes up for removal.
  Add("desk\\");
  Add("desk\\note.txt");
  folder_.MakeFolder("docs");
  Add("docs\\letter.txt");
  delete_moved_sources(sources_, shell, nullptr);
  EXPECT_TRUE(Warnings().empty());
  EXPECT_FALSE(exists(Path("desk\\note.txt")));
  EXPECT_FALSE(exists(Path("docs\\letter.txt")));
  EXPECT_TRUE(exists(Path("desk"))) << "a protected folder entry";
  EXPECT_TRUE(exists(Path("docs"))) << "a protected parent";
}

TEST_F(MovedFilesTest, WhatCannotBeDeletedIsNamedOnce) {
  ProtectedFolderList nothing("kernel32.dll");
  Add("busy.txt");
  Add("gone.txt", false);
  Add("absent\\", false);
  // Share mode 0 makes a deletion fail for as long as the handle is open, so it is closed after
  // the call under test.
  HANDLE busy = CreateFileA(Path("busy.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  delete_moved_sources(sources_, nothing, nullptr);
  CloseHandle(busy);
  std::string prefix = "warning 0 Warnung: ";
  // Comparing the whole vector also rejects a repeated warning and a changed order. Files get
  // message 939, the folder 940.
  EXPECT_EQ(Warnings(), (std::vector<std::string>{
                            prefix + ZipHostRecorder::Message(939) + Path("busy.txt"),
                            prefix + ZipHostRecorder::Message(939) + Path("gone.txt"),
                            prefix + ZipHostRecorder::Message(940) + Path("absent")}));
}

// links\tree\link -> ..\target (made by the fixture moved_files_links):
// the link is never entered. Wine cannot remove a link made on the Linux
// side while its target holds anything, so there it stays (as a folder
// that is not empty: no warning); Windows removes the link itself.
TEST_F(MovedFilesTest, AFolderLinkIsNeverEntered) {
  std::string links = current_folder() + "links\\";
  ASSERT_TRUE(GetFileAttributesA((links + "tree\\link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
      << "the fixture's link";
  ProtectedFolderList nothing("kernel32.dll");
  // Filled directly because Add would put the temporary folder in front. The last entry leads
  // through the link to a file in target, which must survive although it is listed.
  sources_ = {{fid("tree\\"), fid(links + "tree\\")},
              {fid("tree\\a.txt"), fid(links + "tree\\a.txt")},
              {fid("tree\\link\\"), fid(links + "tree\\link\\")},
              {fid("tree\\link\\keep.txt"), fid(links + "tree\\link\\keep.txt")}};
  delete_moved_sources(sources_, nothing, nullptr);
  EXPECT_TRUE(Warnings().empty());
  // The run uses up a.txt. A second run on the same fixture would warn about the missing file, so
  // the fixture has to be made anew each time.
  EXPECT_FALSE(exists(links + "tree\\a.txt"));
  EXPECT_TRUE(exists(links + "target\\keep.txt")) << "the link's target is untouched";
}

// Counts the calls and the bytes of each batch; hands them to the shell,
// or only counts (a file deleted under Wine costs about 4 ms), or refuses
// from a call on.
std::vector<size_t> batch_bytes;
// Counted from 1; 0 turns refusing off.
int refuse_from_call = 0;
bool through_shell = true;

int WINAPI counting_operation(SHFILEOPSTRUCTW* operation) {
  size_t bytes = 0;
  // pFrom holds names that each end in a NUL, with an empty name closing the list. The sum
  // includes each name's NUL but not the closing one: "one" and "two" give 8 + 8 = 16 bytes.
  for (const wchar_t* name = operation->pFrom; *name != 0; name += wcslen(name) + 1)
    bytes += (wcslen(name) + 1) * sizeof(wchar_t);
  // Noted before the refusal below, so a refused call counts too, and the vector's size is the
  // number of the present call.
  batch_bytes.push_back(bytes);
  EXPECT_EQ(operation->wFunc, unsigned(FO_DELETE));
  EXPECT_EQ(operation->fFlags, 0x454);
  EXPECT_EQ(operation->pTo, nullptr);
  // SHFileOperation reports failure by a nonzero result, so this passes for a failed shell call
  // with nothing deleted.
  if (refuse_from_call != 0 && int(batch_bytes.size()) >= refuse_from_call) return 1124;
  return through_shell ? SHFileOperationW(operation) : 0;
}

class RecycleBinTest : public MovedFilesTest {
 protected:
  void SetUp() override {
    MovedFilesTest::SetUp();
    batch_bytes.clear();
    refuse_from_call = 0;
    through_shell = true;
    request_.owner_window = GetDesktopWindow();
    zip_side.options = &request_;
  }
  // count files below the test's folder, their paths about 220 characters,
  // a hundred to a folder; make 0: only their names.
  void AddLongNames(int count, bool make = true) {
    std::string base = "a-folder-with-a-long-name-" + std::string(120, 'f');
    for (int i = 0; i < count; i++) {
      char name[32];
      // File 123 becomes "-001\file-00123.txt"; the first four characters complete the folder's
      // name. The fixed widths keep all paths equally long, which the batch arithmetic in the
      // tests relies on.
      snprintf(name, sizeof name, "-%03d\\file-%05d.txt", i / 100, i);
      if (make && i % 100 == 0) folder_.MakeFolder(base + std::string(name, 4));
      Add(base + name, make);
    }
  }
  size_t Remaining() const {
    size_t count = 0;
    for (const MovedSource& source : sources_) count += exists(source.file_path.GetAnsi());
    return count;
  }

  ZipOptions request_ = {};
};

// The trash is Wine's desktop trash under this test's XDG_DATA_HOME.
size_t files_in_trash() {
  const char* data_home = getenv("XDG_DATA_HOME");
  // Without the variable both counts are 0, and the test that expects 300 more files fails.
  if (data_home == nullptr) return 0;
  // Wine shows the root of the Linux file system as drive Z:.
  std::string pattern = "Z:" + std::string(data_home) + "/Trash/files/*";
  for (char& c : pattern) c = c == '/' ? '\\' : c;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  size_t count = 0;
  // Leaves out "." and ".." along with other names that begin with a dot.
  do count += found.cFileName[0] != '.';
  while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

TEST_F(RecycleBinTest, TheShellsOperationOnlyWithAnOwnerWindowAndTheSetting) {
  HMODULE shell = nullptr;
  EXPECT_NE(recycle_bin_operation(&shell), nullptr);
  EXPECT_NE(shell, nullptr);
  // A successful call hands the loaded library to the caller, who has to free it.
  FreeLibrary(shell);
  request_.owner_window = nullptr;
  EXPECT_EQ(recycle_bin_operation(&shell), nullptr);
  // shell still held the freed handle before this call, so the null shows that a refusal resets
  // it.
  EXPECT_EQ(shell, nullptr);
  request_.owner_window = GetDesktopWindow();
  {
    TarlokSetting off("RecycleBin", "0");
    EXPECT_EQ(recycle_bin_operation(&shell), nullptr);
    EXPECT_EQ(shell, nullptr);
  }
  EXPECT_TRUE(host_.lines.empty());
}

TEST_F(RecycleBinTest, MovedFilesGoToTheTrash) {
  AddLongNames(300);
  // The trash may already hold files, so the growth is compared and not the total.
  size_t trashed_before = files_in_trash();
  ProtectedFolderList nothing("kernel32.dll");
  delete_moved_sources(sources_, nothing, counting_operation);
  EXPECT_TRUE(Warnings().empty());
  EXPECT_EQ(Remaining(), 0u);
  EXPECT_EQ(files_in_trash() - trashed_before, 300u);
  // A path of 220 characters takes 442 bytes, so 111 fit into 49,152 and 300 files need 3 calls.
  // Beyond 244 characters fewer than 100 would fit and a fourth call would follow.
  EXPECT_EQ(batch_bytes.size(), 3u);
}

TEST_F(RecycleBinTest, TenThousandLongPathsGoInBatchesOf49152Bytes) {
  AddLongNames(10000, false);
  // The files were never made. Reported success together with their absence is enough for no
  // warning to appear.
  through_shell = false;
  ProtectedFolderList nothing("kernel32.dll");
  delete_moved_sources(sources_, nothing, counting_operation);
  EXPECT_TRUE(Warnings().empty());
  size_t name_bytes = (wcslen(sources_[0].file_path.GetData()) + 1) * sizeof(wchar_t);
  size_t per_batch = kRecycleBatchBytes / name_bytes;
  // Rounded up: at 111 names a batch, 10,000 names need 91 calls, the last with 10 names.
  ASSERT_EQ(batch_bytes.size(), (10000 + per_batch - 1) / per_batch);
  EXPECT_EQ(batch_bytes[0], per_batch * name_bytes);
  EXPECT_EQ(batch_bytes.back(), (10000 - (batch_bytes.size() - 1) * per_batch) * name_bytes);
}

TEST_F(RecycleBinTest, ARefusedCallNamesEachFileThatRemains) {
  AddLongNames(300);
  refuse_from_call = 2;
  ProtectedFolderList nothing("kernel32.dll");
  delete_moved_sources(sources_, nothing, counting_operation);
  // The files behind the refused batch are not offered in a third call.
  ASSERT_EQ(batch_bytes.size(), 2u);
  size_t remaining = Remaining();
  // With 111 names in the first batch, 189 of the 300 files remain.
  EXPECT_EQ(remaining, 300 - batch_bytes[0] / ((sources_[0].file_path.GetLength() + 1) * 2));
  std::vector<std::string> warnings = Warnings();
  ASSERT_EQ(warnings.size(), remaining);
  EXPECT_EQ(warnings.back(), "warning 0 Warnung: " + ZipHostRecorder::Message(939) +
                                 sources_.back().file_path.GetAnsi());
}

TEST(PackNameListTest, NamesFillTheBatchExactly) {
  // Filled with x so that the zeros checked below must have been written by the packing.
  std::vector<wchar_t> buffer(kRecycleBufferBytes / sizeof(wchar_t), L'x');
  FidList list;
  // 24,575 characters and the NUL fill the 49,152 bytes.
  list.Append(FidString(L'a', 24575));
  list.Append(FidString(L"b"));
  EXPECT_EQ(pack_name_list(&list, buffer.data(), kRecycleBufferBytes), 1u);
  EXPECT_EQ(buffer[24574], L'a');
  EXPECT_EQ(buffer[24575], 0);
  // This NUL lies behind the 49,152 bytes, so the buffer has to be larger than a batch.
  EXPECT_EQ(buffer[24576], 0) << "the closing NUL";
  FidList small;
  small.Append(FidString(L"one"));
  small.Append(FidString(L"two"));
  EXPECT_EQ(pack_name_list(&small, buffer.data(), kRecycleBufferBytes), 2u);
  // The explicit length 9 is needed because a plain literal would end at the first NUL.
  EXPECT_EQ(std::wstring(buffer.data(), 9), std::wstring(L"one\0two\0\0", 9));
}

TEST(PackNameListTest, ANameTooLongForABatchStaysWithTheNamesBehindIt) {
  FidList list;
  // With its NUL this name takes 49,154 bytes, two more than a batch holds.
  list.Append(FidString(L'a', 24576));
  list.Append(FidString(L"b"));
  // Success is returned although nothing was taken; the caller learns what was left from the list.
  EXPECT_TRUE(recycle_files(&list, counting_operation));
  EXPECT_EQ(list.Count(), 2);
}

}  // namespace

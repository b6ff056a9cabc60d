// Deletions at the next start, scheduled and withdrawn. The NT family's
// road runs against this session's own "PendingFileRenameOperations"
// (kept aside and put back by each case; nothing is carried out while the
// server runs), the Windows 95 family's (the seam's version) against its
// own "wininit.ini" in the Windows folder, removed around each case.
#include "setup/next_start_deletions.h"

#include "failure_double.h"
#include "recording_seam.h"
#include "registry_redirect.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// The pending operations as pairs of wide texts, read in the wide form.
std::vector<std::wstring> pending_texts() {
  std::vector<std::wstring> texts;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return texts;
  DWORD size = 0;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) ==
      ERROR_SUCCESS) {
    // One zeroed element more than the value holds, so the last text ends even if the stored data
    // lacks its zero.
    std::vector<wchar_t> data(size / 2 + 1, 0);
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                     reinterpret_cast<BYTE*>(data.data()), &size);
    const size_t count = size / 2;
    // Pairs: a target may be empty, so every text counts up to the last
    // zero of the list.
    size_t at = 0;
    // The list's own closing zero is not taken for a text. For "a", "" and that zero, count is 4:
    // "a" is read at 0, the empty text at 2, and at 3 the loop stops.
    while (at + 1 < count) {
      std::wstring text(data.data() + at);
      texts.push_back(text);
      at += text.size() + 1;
    }
  }
  RegCloseKey(key);
  return texts;
}

// An empty list deletes the value instead of storing an empty one, so a case can start with no
// value at all. Opening the key with full access to the machine's registry needs administrator
// rights.
void set_pending_texts(const std::vector<std::wstring>& texts) {
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS,
                                         &key));
  if (texts.empty()) {
    RegDeleteValueW(key, L"PendingFileRenameOperations");
  } else {
    std::wstring data;
    for (const std::wstring& text : texts) data += text + L'\0';
    // Each text brought its own zero; this further one closes the REG_MULTI_SZ list.
    data += L'\0';
    RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size() * 2));
  }
  RegCloseKey(key);
}

class NextStartNt : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    // Has to come before the clearing below, since this copy is what TearDown writes back.
    before_ = pending_texts();
    set_pending_texts({});
  }
  void TearDown() override {
    set_pending_texts(before_);
    BuilderTest::TearDown();
  }

 private:
  std::vector<std::wstring> before_;
};

// Follows one list through scheduling, mixing with foreign entries and withdrawal. The cases
// compare the whole list each time, so a lost, moved or extra text shows up.
TEST_F(NextStartNt, RequestsAppendAndWithdrawalsTakeOnlyTheBuildersDeletePairs) {
  EXPECT_TRUE(delete_at_next_start(FidString(L"C:\\KIT\\TKBUILD.EXE"), true, nullptr));
  EXPECT_TRUE(delete_at_next_start(FidString(L"C:\\KIT\\TKARC.DLL"), true, nullptr));
  EXPECT_TRUE(delete_at_next_start(FidString(L"C:\\ROOT.TXT"), true, nullptr));
  const std::vector<std::wstring> scheduled = {
      L"\\??\\C:\\KIT\\TKBUILD.EXE", L"", L"\\??\\C:\\KIT", L"",
      L"\\??\\C:\\KIT\\TKARC.DLL",   L"", L"\\??\\C:\\KIT", L"",
      L"\\??\\C:\\ROOT.TXT",         L""};
  EXPECT_EQ(scheduled, pending_texts());

  // Another program's requests: a rename (outside the ANSI code page) and
  // a deletion elsewhere.
  std::vector<std::wstring> texts = {L"\\??\\C:\\Temp\\\u03a9.new", L"\\??\\C:\\Temp\\\u03a9.dll",
                                     L"\\??\\C:\\Other\\old.dll", L""};
  // The foreign pairs go in front, so a withdrawal must step over them in whole pairs and keep
  // their order.
  texts.insert(texts.end(), scheduled.begin(), scheduled.end());
  set_pending_texts(texts);
  // Case and separators do not matter.
  EXPECT_TRUE(cancel_delete_at_next_start(FidString(L"c:/kit/tkarc.dll")));
  // Six of the ten scheduled texts go: the pair of TKARC.DLL and both pairs of C:\KIT, including
  // the one that was added along with TKBUILD.EXE. Were a folder pair left, the folder of a file
  // now meant to stay would still be listed.
  EXPECT_EQ((std::vector<std::wstring>{L"\\??\\C:\\Temp\\\u03a9.new", L"\\??\\C:\\Temp\\\u03a9.dll",
                                       L"\\??\\C:\\Other\\old.dll", L"", L"\\??\\C:\\KIT\\TKBUILD.EXE",
                                       L"", L"\\??\\C:\\ROOT.TXT", L""}),
            pending_texts())
      << "the file and its folder withdrawn, every other pair kept";
  EXPECT_TRUE(cancel_delete_at_next_start(FidString(L"C:\\KIT\\tkbuild.exe")));
  EXPECT_TRUE(cancel_delete_at_next_start(FidString(L"C:\\ROOT.TXT")));
  EXPECT_EQ((std::vector<std::wstring>{L"\\??\\C:\\Temp\\\u03a9.new", L"\\??\\C:\\Temp\\\u03a9.dll",
                                       L"\\??\\C:\\Other\\old.dll", L""}),
            pending_texts());
  // Withdrawing something that is not listed counts as success and leaves the four foreign texts.
  EXPECT_TRUE(cancel_delete_at_next_start(FidString(L"C:\\KIT\\TKBUILD.EXE")))
      << "nothing recorded for it";
  EXPECT_EQ(4u, pending_texts().size());

  // A path that begins with two backslashes is compared with one.
  set_pending_texts({L"\\??\\\\SERVER\\KIT\\TKBUILD.EXE", L"", L"\\??\\C:\\KIT", L""});
  EXPECT_TRUE(cancel_delete_at_next_start(FidString(L"\\\\SERVER\\KIT\\TKBUILD.EXE")));
  // The pair of C:\KIT stays, because the folder withdrawn with this file is the one on the
  // server, not the one on the drive.
  EXPECT_EQ((std::vector<std::wstring>{L"\\??\\C:\\KIT", L""}), pending_texts());

  set_pending_texts({});
  // A missing value is a success too, as there is nothing left to withdraw.
  EXPECT_TRUE(cancel_delete_at_next_start(FidString(L"C:\\KIT\\TKBUILD.EXE")));
  EXPECT_TRUE(pending_texts().empty());
}

TEST_F(NextStartNt, AMarkerLeavesAGlobalAtom) {
  const char marker[] = "tk-setup-test-marker.dll";
  // Global atoms are shared by the whole session, so one already there under this name would make
  // the checks below meaningless.
  ASSERT_EQ(0, GlobalFindAtomA(marker));
  EXPECT_TRUE(delete_at_next_start(FidString(L"C:\\KIT\\TKARC.DLL"), false, marker));
  const ATOM atom = GlobalFindAtomA(marker);
  EXPECT_NE(0, atom);
  // The second request must find the atom and not add it again. GlobalAddAtom raises a count for a
  // known name, and then the single GlobalDeleteAtom below would leave the atom alive.
  delete_at_next_start(FidString(L"C:\\KIT\\TKARC.DLL"), false, marker);
  GlobalDeleteAtom(atom);
  EXPECT_EQ(0, GlobalFindAtomA(marker)) << "added once";
  // The marker is added once, but the deletion itself is listed on each request. No folder pairs
  // appear, since the second argument is false.
  EXPECT_EQ((std::vector<std::wstring>{L"\\??\\C:\\KIT\\TKARC.DLL", L"", L"\\??\\C:\\KIT\\TKARC.DLL",
                                       L""}),
            pending_texts());
}

using NextStartRights = BuilderTest;

// Runs on the plain fixture, with no list to save, because the redirect turns HKEY_LOCAL_MACHINE
// into a scratch key before anything is touched.
TEST_F(NextStartRights, WithoutRightsToTheSessionManagerItsFileRenameOperationsAreUsed) {
  RegistryRedirect redirect;
  const std::string operations = std::string(kSessionManager) + "\\FileRenameOperations";
  EXPECT_FALSE(cancel_delete_at_next_start(FidString(L"C:\\KIT\\TKBUILD.EXE")))
      << "neither key there";
  // These value names hold a number and a path, and the path is what gets matched. The first three
  // should go: the file, the file in other case and separators, and its folder. The fourth goes on
  // after the file's name and the fifth lies in another folder.
  set_text(HKEY_LOCAL_MACHINE, operations, "1 C:\\KIT\\TKBUILD.EXE", "");
  set_text(HKEY_LOCAL_MACHINE, operations, "2 c:/kit/tkbuild.exe", "");
  set_text(HKEY_LOCAL_MACHINE, operations, "3 C:\\KIT", "");
  set_text(HKEY_LOCAL_MACHINE, operations, "4 C:\\KIT\\TKBUILD.EXE.OLD", "");
  set_text(HKEY_LOCAL_MACHINE, operations, "5 C:\\OTHER\\TKBUILD.EXE", "");
  set_text(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations", "");
  {
    // Changes the rights of the parent key alone, so the values under FileRenameOperations can
    // still be deleted. The block gives full access back before the redirect removes the scratch
    // tree.
    ReadOnlyKey session_manager(HKEY_LOCAL_MACHINE, kSessionManager);
    EXPECT_TRUE(cancel_delete_at_next_start(FidString(L"C:\\KIT\\TKBUILD.EXE")));
  }
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, operations.c_str(), 0, KEY_READ, &key));
  std::vector<std::string> left;
  char name[MAX_PATH];
  // RegEnumValueA replaces size with the length of the name it returned, so it is set back to the
  // full buffer for each round; otherwise a longer name after a short one would end the loop
  // early.
  for (DWORD i = 0, size = sizeof name;
       RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, size = sizeof name)
    left.push_back(name);
  RegCloseKey(key);
  EXPECT_EQ((std::vector<std::string>{"4 C:\\KIT\\TKBUILD.EXE.OLD", "5 C:\\OTHER\\TKBUILD.EXE"}),
            left)
      << "the names ending with the file or its folder deleted";
}

std::string windows_file(const char* name) {
  char folder[MAX_PATH];
  GetWindowsDirectoryA(folder, sizeof folder);
  return std::string(folder) + "\\" + name;
}

// Works on the real wininit.ini of the Windows folder, so the cases need write access there and
// each begins without the file.
class NextStart95 : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    // Platform and version 4.10 make the builder take the wininit.ini road though the tests run on
    // another Windows.
    seam.platform = VER_PLATFORM_WIN32_WINDOWS;
    seam.major = 4;
    seam.minor = 10;
    DeleteFileA(path_.c_str());
  }
  void TearDown() override {
    DeleteFileA(path_.c_str());
    // Clears the folder made by the failed-write case; elsewhere the call finds nothing, and its
    // result is ignored.
    RemoveDirectoryA((path_ + ".tk~").c_str());
    BuilderTest::TearDown();
  }

  // Replaces the whole file. The temporary stream closes at the end of the statement, so the text
  // is on disk before the builder opens it, with each \n written as CR LF.
  void write(const std::string& text) { std::ofstream(path_) << text; }

  // The file as read in text mode (its line breaks are CR LF on disk).
  std::string read() {
    // Read as binary so that the line breaks can be checked: a CR directly before LF is dropped,
    // any other stays and fails the check below. From "a\r\r\nb" the first CR is left over.
    std::ifstream file(path_, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(file), {});
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        continue;
      plain += text[i];
    }
    EXPECT_EQ(std::string::npos, plain.find('\r'));
    return plain;
  }

  bool exists() { return GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES; }

  const std::string path_ = windows_file("wininit.ini");
};

TEST_F(NextStart95, NulLinesFollowTheRenameSectionLatestFirst) {
  EXPECT_TRUE(delete_at_next_start(FidString(L"C:\\KIT\\TKBUILD.EXE"), true, nullptr));
  EXPECT_EQ("[rename]\nnul=C:\\KIT\\TKBUILD.EXE\nnul=C:\\KIT\n", read()) << "a new file";

  write("[boot]\nshell=x\n[Rename]\nC:\\OLD.TXT=C:\\NEW.TXT\n");
  delete_at_next_start(FidString(L"C:\\KIT\\TKBUILD.EXE"), true, nullptr);
  delete_at_next_start(FidString(L"C:\\KIT\\TKARC.DLL"), true, nullptr);
  delete_at_next_start(FidString(L"C:\\KIT\\TKCRYP~1.DLL"), true, nullptr);
  // Each request puts its two lines directly under the header, which is matched without regard to
  // case. The last file requested therefore stands first, and the folder line of the first request
  // ends up below all three files.
  EXPECT_EQ("[boot]\nshell=x\n[Rename]\n"
            "nul=C:\\KIT\\TKCRYP~1.DLL\nnul=C:\\KIT\n"
            "nul=C:\\KIT\\TKARC.DLL\nnul=C:\\KIT\n"
            "nul=C:\\KIT\\TKBUILD.EXE\nnul=C:\\KIT\n"
            "C:\\OLD.TXT=C:\\NEW.TXT\n",
            read())
      << "the folder's last line after every file's";

  write("[boot]\n");
  delete_at_next_start(FidString(L"C:\\ROOT.TXT"), true, nullptr);
  // Without a rename section a new one goes to the top of the file, ahead of [boot].
  EXPECT_EQ("[rename]\nnul=C:\\ROOT.TXT\n[boot]\n", read()) << "no root is scheduled";

  write("");
  delete_at_next_start(FidString(L"C:\\KIT\\A.TXT"), false, nullptr);
  EXPECT_EQ("[rename]\nnul=C:\\KIT\\A.TXT\n", read()) << "an empty file, no folder asked for";
}

TEST_F(NextStart95, WithdrawingRemovesOnlyTheBuildersLines) {
  // Near misses surround the lines to remove: the same line in another section, a longer file name
  // and a foreign rename. The matching lines differ in case, and one comes after the foreign
  // rename, so the search may not stop at its first hit.
  const std::string text =
      "[boot]\nnul=C:\\KIT\\TKBUILD.EXE\n[rename]\n"
      "NUL=c:\\kit\\tkbuild.exe\nnul=C:\\KIT\\TKBUILD.EXE.BAK\nnul=C:\\KIT\nC:\\A=C:\\B\n"
      "nul=C:\\KIT\\TKBUILD.EXE\n";
  write(text);
  EXPECT_TRUE(cancel_delete_at_next_start(FidString(L"C:\\KIT\\TKBUILD.EXE")));
  // Three lines are gone from [rename]: the file's two and its folder's.
  EXPECT_EQ("[boot]\nnul=C:\\KIT\\TKBUILD.EXE\n[rename]\nnul=C:\\KIT\\TKBUILD.EXE.BAK\n"
            "C:\\A=C:\\B\n",
            read());
  const std::string left = read();
  EXPECT_TRUE(cancel_delete_at_next_start(FidString(L"C:\\KIT\\TKARC.DLL")));
  EXPECT_EQ(left, read()) << "nothing recorded";
  write("[boot]\nnul=C:\\KIT\\TKARC.DLL\n");
  EXPECT_TRUE(cancel_delete_at_next_start(FidString(L"C:\\KIT\\TKARC.DLL")));
  EXPECT_EQ("[boot]\nnul=C:\\KIT\\TKARC.DLL\n", read()) << "no [rename] section";
  DeleteFileA(path_.c_str());
  // A missing file is reported as false, unlike a missing value on the NT road, and the attempt
  // must not create one.
  EXPECT_FALSE(cancel_delete_at_next_start(FidString(L"C:\\KIT\\TKARC.DLL")));
  EXPECT_FALSE(exists());
}

TEST_F(NextStart95, AFailedWriteLeavesTheFileAsItWas) {
  write("[rename]\nC:\\A=C:\\B\n");
  // The new file cannot be made: a folder of its name stands in the way.
  ASSERT_TRUE(CreateDirectoryA((path_ + ".tk~").c_str(), nullptr));
  EXPECT_FALSE(delete_at_next_start(FidString(L"C:\\KIT\\TKBUILD.EXE"), true, nullptr));
  EXPECT_EQ("[rename]\nC:\\A=C:\\B\n", read());
  write("[rename]\nnul=C:\\KIT\\TKBUILD.EXE\n");
  // The withdrawal makes a new file as well, so the same folder stops it and the recorded line
  // survives.
  EXPECT_FALSE(cancel_delete_at_next_start(FidString(L"C:\\KIT\\TKBUILD.EXE")));
  EXPECT_EQ("[rename]\nnul=C:\\KIT\\TKBUILD.EXE\n", read());
}

TEST_F(NextStart95, ALineLongerThanItsBufferIsAnInternalFailure) {
  // "nul=", the path and the line break in 511 characters.
  const std::wstring path = L"C:\\" + std::wstring(500, L'a') + L".txt";
  // The path has 3 + 500 + 4 = 507 characters; with "nul=" and the line break, counted as one,
  // that makes 512, one too many.
  EXPECT_INTERNAL_FAILURE(delete_at_next_start(FidString(path.c_str()), false, nullptr), "assert",
                          "next_start_deletions");
  // One letter fewer gives 506 + 4 + 1 = 511, the longest line that still fits.
  const std::wstring fits = L"C:\\" + std::wstring(499, L'a') + L".txt";
  EXPECT_TRUE(delete_at_next_start(FidString(fits.c_str()), false, nullptr));
}

TEST_F(NextStartRights, Win32sSchedulesNothing) {
  // This platform takes neither road, so both the request and the withdrawal report false.
  seam.platform = VER_PLATFORM_WIN32s;
  seam.major = 3;
  EXPECT_FALSE(delete_at_next_start(FidString(L"C:\\KIT\\TKBUILD.EXE"), true, nullptr));
  EXPECT_FALSE(cancel_delete_at_next_start(FidString(L"C:\\KIT\\TKBUILD.EXE")));
}

// folder_of works in place, turning the path it is given into its folder. The separator is dropped
// except after a bare drive: "C:\A.TXT" becomes "C:\", which is_not_root then turns down.
TEST(FolderOf, DriveAndFolderWithoutTheirSeparator) {
  struct Case {
    const wchar_t* path;
    bool parsed;
    const wchar_t* folder;
    bool not_root;
  } cases[] = {
      {L"C:\\KIT\\TKBUILD.EXE", true, L"C:\\KIT", true},
      {L"C:\\KIT\\SUB\\A.TXT", true, L"C:\\KIT\\SUB", true},
      {L"C:\\A.TXT", true, L"C:\\", false},
  };
  for (const Case& c : cases) {
    FidString folder(c.path);
    EXPECT_EQ(c.parsed, folder_of(&folder)) << c.path;
    if (c.folder != nullptr) {
      EXPECT_STREQ(c.folder, folder.GetData()) << c.path;
      EXPECT_EQ(c.not_root, is_not_root(folder)) << c.path;
    }
  }
  // A drive with or without its backslash, in either case, and an empty text all count as roots.
  for (const wchar_t* root : {L"C:", L"C:\\", L"c:\\", L""})
    EXPECT_FALSE(is_not_root(FidString(root))) << root;
  FidString folder;
  ASSERT_TRUE(get_windows_folder(&folder));
  // Unlike the result of folder_of for C:\KIT, the Windows folder ends in a backslash, so a name
  // can be appended directly.
  EXPECT_EQ(L'\\', folder.GetLastChar());
}

}  // namespace

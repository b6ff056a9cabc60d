/*
 * Checks directory searches, the file records made from them, and long and short path forms
 * against a small folder tree made for each FolderTree test. Expected values come from fixed lists
 * or from direct Win32 calls on the same files, so a mistake in the code under test is not
 * repeated in the expectation. A DirectoryEnumerator opens its search on the first Next, not when
 * it is made or restarted, and several checks depend on that order. The tests without the tree use
 * drive C: or plain path text.
 */
#include "direnum.h"
#include "fileid.h"
#include "fileinfo.h"

#include "failure_double.h"
#include "temp_folder.h"

#include <windows.h>

#include <set>
#include <string>

namespace {

using Names = std::set<std::string>;

// A folder tree of plain, hidden and system files and folders, one with a
// long name that has a distinct short name.
class FolderTree : public testing::Test {
 protected:
  // The sizes are checked later: 5 bytes for a.txt, and 70000 for the long name, which is more
  // than 16 bits can hold.
  void SetUp() override {
    temp_.MakeFile("a.txt", "12345");
    temp_.MakeFile("B.DAT");
    temp_.MakeFile("h.txt", "x", FILE_ATTRIBUTE_HIDDEN);
    temp_.MakeFile("s.sys", "x", FILE_ATTRIBUTE_SYSTEM);
    temp_.MakeFile("r.bat", "x", FILE_ATTRIBUTE_READONLY);
    temp_.MakeFile("My Long File Name.textfile", std::string(70000, 'z'));
    temp_.MakeFolder("sub");
    temp_.MakeFolder("hsub", FILE_ATTRIBUTE_HIDDEN);
    temp_.MakeFolder("Long Folder Name");
    temp_.MakeFile("Long Folder Name\\Inner File.txt");
  }

  // The name is appended as it is, so the temporary folder's path has to end in a backslash.
  FidString Pattern(const std::string& relative) const {
    return FidString((temp_.path() + relative).c_str(), CodePage::kAnsi);
  }

  // Runs a search to its end and checks how it ends: the name is emptied, and asking again still
  // answers false. Collecting into a set makes the order of the entries irrelevant.
  Names Enumerate(const std::string& pattern, uint32_t include, uint32_t exclude,
                  uint32_t skip_dots) {
    DirectoryEnumerator search(Pattern(pattern), include, exclude, skip_dots);
    Names names;
    FidString name;
    while (search.Next(&name))
      names.insert(name.GetAnsi());
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_FALSE(search.Next(&name));
    return names;
  }

  // The same selection made with plain Win32 calls.
  Names Oracle(const std::string& pattern, uint32_t include, uint32_t exclude,
               uint32_t skip_dots) {
    Names names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((temp_.path() + pattern).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
      return names;
    do {
      std::string name = data.cFileName;
      // "." and ".." are governed by skip_dots alone, not by the masks. An include mask of 255 has
      // to mean "any entry", because a file may carry only attribute bits above the low eight and
      // would fail the bit test.
      bool dots = name == "." || name == "..";
      if (dots ? skip_dots == 0
               : ((include == 255 || (data.dwFileAttributes & include) != 0) &&
                  (data.dwFileAttributes & exclude) == 0))
        names.insert(name);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return names;
  }

  // Asks Windows, since the number in a generated short name depends on what else is in the
  // folder. The file must exist, or the call fails.
  std::string ShortNameOf(const std::string& relative) {
    char buffer[MAX_PATH];
    EXPECT_NE(0u, GetShortPathNameA((temp_.path() + relative).c_str(), buffer, MAX_PATH));
    std::string full = buffer;
    return full.substr(full.find_last_of('\\') + 1);
  }

  TempFolder temp_;
};

TEST_F(FolderTree, MasksAndDots) {
  struct Case {
    const char* pattern;
    uint32_t include, exclude, skip_dots;
    Names expected;
  };
  // 0x02 is hidden, 0x04 system and 0x10 a folder. Include needs one matching bit and exclude
  // overrules it: hsub has 0x10 and 0x02, so it is in the first row and gone from the second. The
  // last row shows that a pattern without matches gives no dots either.
  const Case cases[] = {
      {"*", 0x10, 0, 0, {".", "..", "sub", "hsub", "Long Folder Name"}},
      {"*", 0x10, 0x02, 0, {".", "..", "sub", "Long Folder Name"}},
      {"*", 0x10, 0x02, 1, {"sub", "Long Folder Name"}},
      {"*", 255, 0x10, 1,
       {"a.txt", "B.DAT", "h.txt", "s.sys", "r.bat", "My Long File Name.textfile"}},
      {"*", 0x02 | 0x04, 0, 1, {"h.txt", "s.sys", "hsub"}},
      {"*", 255, 0x02 | 0x04 | 0x10, 1, {"a.txt", "B.DAT", "r.bat", "My Long File Name.textfile"}},
      {"*.txt", 255, 0, 1, {"a.txt", "h.txt"}},
      {"*.none", 255, 0, 0, {}},
  };
  for (const Case& c : cases) {
    // Checked twice: against the written list, and against what Windows itself finds with the same
    // masks.
    Names got = Enumerate(c.pattern, c.include, c.exclude, c.skip_dots);
    EXPECT_EQ(c.expected, got) << c.pattern << " " << c.include << " " << c.exclude;
    EXPECT_EQ(Oracle(c.pattern, c.include, c.exclude, c.skip_dots), got) << c.pattern;
  }
}

TEST_F(FolderTree, EntryDescription) {
  DirectoryEnumerator search(Pattern("My*"), 255, 0, 1);
  FidString name;
  ASSERT_TRUE(search.Next(&name));
  EXPECT_TRUE(name == "My Long File Name.textfile");
  EXPECT_TRUE(search.IsOpen());
  EXPECT_FALSE(search.IsDirectory());
  EXPECT_EQ(70000u, search.GetSize());
  FidString short_name;
  search.GetShortName(&short_name);
  EXPECT_TRUE(short_name == ShortNameOf("My Long File Name.textfile").c_str());
  FidString full;
  ASSERT_TRUE(search.GetFullPath(&full));
  EXPECT_TRUE(full == (temp_.path() + "My Long File Name.textfile").c_str());

  WIN32_FILE_ATTRIBUTE_DATA info;
  ASSERT_TRUE(GetFileAttributesExA((temp_.path() + "My Long File Name.textfile").c_str(),
                                   GetFileExInfoStandard, &info));
  FILETIME local;
  SYSTEMTIME st;
  // The search reports local time while the file system keeps UTC, so the expectation goes through
  // the same conversion.
  FileTimeToLocalFileTime(&info.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &st);
  EXPECT_TRUE(search.GetWritten().IsValid());
  EXPECT_EQ(st.wYear, search.GetWritten().GetYear());
  EXPECT_EQ(st.wMinute, search.GetWritten().GetMinute());
  EXPECT_EQ(st.wSecond, search.GetWritten().GetSecond());
  EXPECT_EQ(st.wMilliseconds, search.GetWritten().GetMillisecond());

  // A name without a distinct short form gets itself in upper case.
  search.Restart(Pattern("a.txt"), 255, 0, 1);
  EXPECT_FALSE(search.IsOpen());
  ASSERT_TRUE(search.Next(&name));
  search.GetShortName(&short_name);
  EXPECT_TRUE(short_name.IsAllUpperCase());
  EXPECT_TRUE(short_name == L"A.TXT");
  // After the single match the search stays ended, however often it is asked.
  EXPECT_FALSE(search.Next(&name));
  EXPECT_FALSE(search.Next(&name));

  search.Restart(Pattern("sub"), 255, 0, 1);
  ASSERT_TRUE(search.Next(&name));
  EXPECT_TRUE(search.IsDirectory());
  // An enumerator without a pattern has nothing to find and must end at once.
  DirectoryEnumerator empty;
  EXPECT_FALSE(empty.Next(&name));
  EXPECT_FALSE(empty.IsOpen());
}

TEST_F(FolderTree, FindTimesWithoutAnOpenSearchAreInternalFailures) {
  // Next has not been called, so there is no open search yet, which is the state both calls must
  // refuse.
  DirectoryEnumerator search(Pattern("*"), 255, 0, 1);
  WIN32_FIND_DATAA data = {};
  EXPECT_INTERNAL_FAILURE(search.TakeFindData(data), "assert", "direnum");
  DateTimeValue value;
  EXPECT_INTERNAL_FAILURE(search.ConvertFindTime(data.ftLastWriteTime, &value), "assert",
                          "direnum");
}

// The modes are those of the C library's stat: 0x4000 marks a folder, 0x8000 a plain file, and the
// low nine bits are permissions. A plain file gets 0666 (0x81B6), read-only removes the write bits
// (0x8124), and an exe, bat, cmd or com ending in any case adds the execute bits (0x81FF). Roots,
// a bare drive and an empty path count as folders even with no folder attribute.
TEST(FileModeBits, Cases) {
  struct Case {
    uint32_t attributes;
    const wchar_t* path;
    uint16_t mode;
  };
  const Case cases[] = {
      {0x10, L"C:\\dir", 0x41FF},      {0x11, L"C:\\dir", 0x416D},
      {0x00, L"C:\\notes.txt", 0x81B6}, {0x01, L"C:\\notes.txt", 0x8124},
      {0x20, L"C:\\setup.EXE", 0x81FF}, {0x01, L"x.Bat", 0x816D},
      {0x00, L"x.cmd", 0x81FF},        {0x00, L"x.com", 0x81FF},
      {0x00, L"C:\\", 0x41FF},          {0x00, L"C:", 0x41FF},
      {0x00, L"\\\\srv\\share", 0x41FF}, {0x00, L"", 0x41FF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.mode, FileModeBits(c.attributes, FidString(c.path))) << c.path;
}

TEST(DriveRoots, Recognised) {
  // A drive needs its backslash to be a root, while a share is one with or without it; a further
  // component ends that.
  for (const wchar_t* root : {L"C:\\", L"\\", L"/", L"\\\\server\\share\\", L"\\\\server\\share"})
    EXPECT_TRUE(IsDriveRoot(FidString(root))) << root;
  for (const wchar_t* other : {L"C:", L"C:\\x", L"C:\\x\\", L"\\\\server\\share\\d", L""})
    EXPECT_FALSE(IsDriveRoot(FidString(other))) << other;
  EXPECT_TRUE(DriveRootExists(FidString(L"C:\\")));
  EXPECT_FALSE(DriveRootExists(FidString(L"C:\\windows")));
  DWORD drives = GetLogicalDrives();
  // Looks for a free drive letter from Z downwards, where one is most likely; bit 0 of the mask is
  // A. If all 26 are taken, this part checks nothing.
  for (int i = 25; i >= 0; i--) {
    if ((drives & (1u << i)) == 0) {
      FidString absent = FidString(wchar_t(L'A' + i), 1) + L":\\";
      EXPECT_FALSE(DriveRootExists(absent)) << absent.GetAnsi();
      EXPECT_FALSE(PathExists(absent));
      break;
    }
  }
}

// A root has no directory entry to take a name or times from, so the record gets an empty name and
// a fixed 1 January 1980.
TEST(FillFileInfo, DriveRootIsAFolderOf1980) {
  FileInfoRecord info;
  ASSERT_TRUE(FillFileInfo(FidString(L"C:\\"), &info, 1));
  EXPECT_EQ(0x41FF, info.mode);
  EXPECT_EQ(0x10u, info.attributes);
  EXPECT_EQ(0u, info.size);
  for (const DateTimeValue* t : {&info.lastWrite, &info.lastAccess, &info.creation}) {
    EXPECT_EQ(1980, t->GetYear());
    EXPECT_EQ(1, t->GetMonth());
    EXPECT_EQ(1, t->GetDay());
    // No part can be negative, so a zero sum means that all four are zero.
    EXPECT_EQ(0, t->GetHour() + t->GetMinute() + t->GetSecond() + t->GetMillisecond());
  }
  EXPECT_TRUE(info.name.IsEmpty());
  EXPECT_FALSE(FillFileInfo(FidString(L"C:\\*"), &info, 1));
  EXPECT_FALSE(FillFileInfo(FidString(L"C:\\a?c"), &info, 1));
}

TEST_F(FolderTree, FillFileInfoDescribesFilesAndFolders) {
  FileInfoRecord info;
  ASSERT_TRUE(FillFileInfo(Pattern("a.txt"), &info, 1));
  EXPECT_EQ(0x81B6, info.mode);
  EXPECT_EQ(5u, info.size);
  EXPECT_TRUE(info.name == L"a.txt");
  EXPECT_TRUE(info.lastWrite.IsValid());

  ASSERT_TRUE(FillFileInfo(Pattern("r.bat"), &info, 1));
  EXPECT_EQ(0x816D, info.mode);
  EXPECT_EQ(1u, info.attributes & 1u);

  // The trailing backslash must not get in the way: the record is named after the last real
  // component.
  ASSERT_TRUE(FillFileInfo(Pattern("sub\\"), &info, 1));
  EXPECT_EQ(0x41FF, info.mode);
  EXPECT_TRUE(info.name == L"sub");

  // The name follows how the path was written: long or short.
  std::string short_name = ShortNameOf("My Long File Name.textfile");
  // Asked by its short name, the file is still found, as its size shows, but the record keeps the
  // short spelling.
  ASSERT_TRUE(FillFileInfo(Pattern(short_name), &info, 0));
  EXPECT_TRUE(info.name == short_name.c_str());
  EXPECT_EQ(70000u, info.size);
  // A long name in the wrong case comes back in the spelling on disk.
  ASSERT_TRUE(FillFileInfo(Pattern("my long file name.TEXTFILE"), &info, 0));
  EXPECT_TRUE(info.name == "My Long File Name.textfile");

  EXPECT_FALSE(FillFileInfo(Pattern("missing"), &info, 1));
  // Without times requested the record's times are left as they were.
  FileInfoRecord untouched;
  ASSERT_TRUE(FillFileInfo(Pattern("a.txt"), &untouched, 0));
  EXPECT_FALSE(untouched.lastWrite.IsValid());
}

TEST(ConvertFindTimes, ZeroTimesFallBack) {
  SYSTEMTIME st = {2010, 6, 0, 7, 8, 9, 10, 0};
  FILETIME utc;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &utc));
  FILETIME local;
  SYSTEMTIME expected;
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, &expected);

  WIN32_FIND_DATAA data = {};
  // Only the creation time is set. The write time falls back to it, and the access time then takes
  // the write time.
  data.ftCreationTime = utc;
  FileInfoRecord info;
  ConvertFindTimes(data, &info);
  EXPECT_EQ(expected.wHour, info.lastWrite.GetHour());
  EXPECT_EQ(2010, info.lastWrite.GetYear());
  EXPECT_TRUE(info.lastAccess == info.lastWrite);
  EXPECT_TRUE(info.creation == info.lastWrite);

  SYSTEMTIME now;
  GetLocalTime(&now);
  // With no time at all to fall back on, the record gets the time now.
  WIN32_FIND_DATAA zero = {};
  FileInfoRecord fresh;
  ConvertFindTimes(zero, &fresh);
  EXPECT_GE(fresh.lastWrite.GetYear(), now.wYear);
  EXPECT_TRUE(fresh.creation == fresh.lastWrite);
}

TEST_F(FolderTree, ExistenceAndDeletion) {
  EXPECT_TRUE(PathExists(Pattern("a.txt")));
  EXPECT_TRUE(PathExists(Pattern("sub")));
  EXPECT_TRUE(PathExists(Pattern("sub\\")));
  EXPECT_TRUE(PathExists(Pattern("h.txt")));
  // As a search pattern this would match a.txt, so the answer shows that wildcards are refused,
  // not searched for.
  EXPECT_FALSE(PathExists(Pattern("a.tx?")));
  EXPECT_FALSE(PathExists(Pattern("missing")));
  EXPECT_TRUE(PathExists(FidString(L"C:\\")));
  // "aux" is a device name in any folder and must not pass for a file.
  EXPECT_FALSE(PathExists(FidString(L"x\\aux")));
  EXPECT_EQ(0, DeleteNamedFile(Pattern("B.DAT")));
  EXPECT_FALSE(PathExists(Pattern("B.DAT")));
  // The file went with the first call, so the second one reports failure.
  EXPECT_EQ(-1, DeleteNamedFile(Pattern("B.DAT")));
}

TEST_F(FolderTree, LongAndShortForms) {
  std::string folder_short = ShortNameOf("Long Folder Name");
  std::string file_short = ShortNameOf("Long Folder Name\\Inner File.txt");

  // Names come back as the file system spells them.
  FidString written = Pattern(folder_short + "\\INNER FILE.TXT");
  FidString expected = Pattern("Long Folder Name\\Inner File.txt");
  FileId id(written);
  ASSERT_TRUE(id.MakeLongPath());
  EXPECT_TRUE(id.GetPathText() == expected);
  // Comparing as std::string makes the case of the letters count.
  EXPECT_EQ(expected.GetAnsi(), std::string(id.GetPathText().GetAnsi()));
  FidString text = written;
  ASSERT_TRUE(MakeLongPathText(text));
  EXPECT_EQ(expected.GetAnsi(), std::string(text.GetAnsi()));

  // Missing components stay as written; MakeLongPath still succeeds, while
  // ResolveOnDisk refuses.
  FileId partly(Pattern("long folder name\\New Folder\\x.txt"));
  ASSERT_TRUE(partly.MakeLongPath());
  EXPECT_EQ(Pattern("Long Folder Name\\New Folder\\x.txt").GetAnsi(),
            std::string(partly.GetPathText().GetAnsi()));
  FileId unresolved(Pattern("long folder name\\New Folder\\x.txt"));
  EXPECT_FALSE(unresolved.ResolveOnDisk());
  FileId missing_file(Pattern("long folder name\\none.txt"));
  EXPECT_FALSE(missing_file.ResolveOnDisk());
  FileId resolved(written);
  ASSERT_TRUE(resolved.ResolveOnDisk());
  EXPECT_EQ(expected.GetAnsi(), std::string(resolved.GetPathText().GetAnsi()));

  // Wildcards: kept by MakeLongPath, resolved to the first match on disk.
  FileId wild(Pattern("LONG FOLDER NAME\\Inner*.txt"));
  ASSERT_TRUE(wild.MakeLongPath());
  EXPECT_EQ(Pattern("Long Folder Name\\Inner*.txt").GetAnsi(),
            std::string(wild.GetPathText().GetAnsi()));
  // The same object goes on from its long form: the pattern is now replaced by the name of the
  // file it matches.
  ASSERT_TRUE(wild.ResolveOnDisk());
  EXPECT_EQ(expected.GetAnsi(), std::string(wild.GetPathText().GetAnsi()));

  // The short form from searches matches the system's.
  char system_short[MAX_PATH];
  ASSERT_NE(0u, GetShortPathNameA(expected.GetAnsi(), system_short, MAX_PATH));
  FidString built;
  ASSERT_TRUE(FileId(expected).BuildShortPath(&built));
  EXPECT_TRUE(built == system_short) << built.GetAnsi() << " / " << system_short;
  EXPECT_NE(std::string::npos, std::string(built.GetAnsi()).find(folder_short + "\\" + file_short));
  // A pattern names no single file, so no short path can be built for it.
  EXPECT_FALSE(FileId(Pattern("*.txt")).BuildShortPath(&built));

  // A folder that does not exist yet gets a generated short name.
  ASSERT_TRUE(FileId(Pattern("Long Folder Name\\Not Yet There\\report.text")).BuildShortPath(&built));
  EXPECT_NE(std::string::npos,
            std::string(built.GetAnsi()).find(folder_short + "\\NOTYETTH\\REPORT.TEX"));
}

// Spaces are dropped, characters that short names forbid become underscores, only the last dot
// stays, and the upper-case result is cut to eight and three. So "[a]=b,c|d<e>.t t" turns into
// _A__B_C_D_E_ and TT, then _A__B_C_.TT, and "x.y.z" into XY.Z.
TEST(MakeShortName, Examples) {
  struct Case {
    const wchar_t* component;
    const wchar_t* short_name;
  };
  const Case cases[] = {
      {L"My Long File.text", L"MYLONGFI.TEX"}, {L"a+b;c.d", L"A_B_C.D"},
      {L"x.y.z", L"XY.Z"},                     {L"[a]=b,c|d<e>.t t", L"_A__B_C_.TT"},
      {L"short", L"SHORT"},                    {L"name.", L"NAME"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(FileId::MakeShortName(FidString(c.component)) == c.short_name)
        << c.component << " -> " << FileId::MakeShortName(FidString(c.component)).GetAnsi();
  // A device name such as "con" is refused as an internal failure, so callers must rule it out
  // first.
  EXPECT_INTERNAL_FAILURE(FileId::MakeShortName(FidString(L"con")), "assert", "pathwalk");
}

}  // namespace

// The protected special folders as Wine's shell names them. Wine answers a
// few identifiers with "::{GUID}" texts, so no exact count is asserted.
#include "io/protected_folders.h"

#include "failure_double.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

FidString fid(const std::wstring& text) { return FidString(text.c_str()); }

// GetWindowsDirectoryW gives no trailing backslash unless the folder is a drive's root, so the
// tests can append to the text or cut it at its last backslash.
std::wstring windows_folder() {
  wchar_t folder[MAX_PATH];
  GetWindowsDirectoryW(folder, MAX_PATH);
  return folder;
}

TEST(ProtectedFoldersTest, TheWindowsFolderUnderEveryForm) {
  ProtectedFolderList list;
  std::wstring windows = windows_folder();
  std::wstring lower = windows;
  // Changes both case and separators in one pass: C:\Windows becomes c:/windows, so a match needs
  // both differences ignored.
  for (wchar_t& c : lower) c = c == L'\\' ? L'/' : towlower(c);
  EXPECT_TRUE(list.Contains(fid(windows)));
  EXPECT_TRUE(list.Contains(fid(windows + L"\\")));
  EXPECT_TRUE(list.Contains(fid(lower)));
  EXPECT_FALSE(list.Contains(fid(windows + L"\\TEMP"))) << "a subfolder is not protected";
  // The first three characters are the root with its backslash, such as C:\.
  EXPECT_FALSE(list.Contains(fid(windows.substr(0, 3)))) << "nor its drive's root";
  EXPECT_GT(list.Size(), 10u);
}

TEST(ProtectedFoldersTest, TheShortFormOfAFolderMatches) {
  ProtectedFolderList list;
  wchar_t folder[MAX_PATH];
  wchar_t short_form[MAX_PATH];
  ASSERT_TRUE(GetEnvironmentVariableW(L"ProgramFiles", folder, MAX_PATH));
  ASSERT_TRUE(GetShortPathNameW(folder, short_form, MAX_PATH));
  // If the volume makes no short names, both texts are equal and the check below would prove
  // nothing.
  ASSERT_STRNE(short_form, folder) << "the program files folder has a short form";
  EXPECT_TRUE(list.Contains(fid(short_form)));
  EXPECT_TRUE(list.Contains(fid(folder)));
}

TEST(ProtectedFoldersTest, ARelativePathIsMadeFull) {
  ProtectedFolderList list;
  std::wstring windows = windows_folder();
  size_t last = windows.rfind(L'\\');
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  // The cut keeps the backslash: for C:\windows, last is 2 and the folder set is C:\, since a bare
  // C: would mean that drive's current folder. The relative path is then "windows".
  SetCurrentDirectoryW(windows.substr(0, last + 1).c_str());
  EXPECT_TRUE(list.Contains(fid(windows.substr(last + 1))));
  // The current folder belongs to the whole process, so it is put back for later tests.
  SetCurrentDirectoryW(current);
}

TEST(ProtectedFoldersTest, EachFolderIsListedOnce) {
  ProtectedFolderList list;
  size_t size = list.Size();
  list.Add(fid(windows_folder()));
  std::wstring lower = windows_folder();
  for (wchar_t& c : lower) c = c == L'\\' ? L'/' : towlower(c);
  list.Add(fid(lower));
  EXPECT_EQ(list.Size(), size);
  list.Add(fid(L"C:\\new folder"));
  EXPECT_EQ(list.Size(), size + 1);
  EXPECT_TRUE(list.Contains(fid(L"c:\\NEW FOLDER")));
}

// Two ways to have no shell: kernel32.dll loads but exports no shell folder functions, while the
// second library cannot be loaded. Both must give an empty list.
TEST(ProtectedFoldersTest, WithoutTheShellNothingIsProtected) {
  ProtectedFolderList list("kernel32.dll");
  EXPECT_EQ(list.Size(), 0u);
  EXPECT_FALSE(list.Contains(fid(windows_folder())));
  ProtectedFolderList missing("no-such-library.dll");
  EXPECT_EQ(missing.Size(), 0u);
}

}  // namespace

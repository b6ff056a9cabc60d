// System libraries are loaded from the system folder (then the Windows
// folder) and never by the system's own search, which would also find a
// copy planted in the current folder; a name with a folder loads that file.
#include "cryptoapi.h"

#include "failure_double.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring module_path(HMODULE module) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  return std::wstring(path, n);
}

std::string program_folder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\') + 1);
}

TEST(SystemLibraryTest, OnlyTheSystemsCopyOrTheNamedFile) {
  TempFolder folder;
  std::string planted = program_folder() + "planted_library.dll";
  ASSERT_TRUE(CopyFileA(planted.c_str(), (folder.path() + "lz32.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(planted.c_str(), (folder.path() + "tk_planted.dll").c_str(), FALSE));
  char previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(folder.path().c_str()));

  HMODULE lz32 = load_system_library("lz32.dll");
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_NE(lz32, nullptr);
  EXPECT_EQ(lstrcmpiW(module_path(lz32).c_str(), (std::wstring(system) + L"\\lz32.dll").c_str()), 0)
      << "loaded " << module_path(lz32).size() << " characters";
  EXPECT_EQ(load_system_library("tk_planted.dll"), nullptr)
      << "a library that only the current folder holds is never loaded";

  std::string named = folder.path() + "tk_planted.dll";
  HMODULE exact = load_system_library(named.c_str());
  ASSERT_NE(exact, nullptr);
  std::wstring wide_named(named.begin(), named.end());
  EXPECT_EQ(lstrcmpiW(module_path(exact).c_str(), wide_named.c_str()), 0);

  FreeLibrary(exact);
  FreeLibrary(lz32);
  SetCurrentDirectoryA(previous);
}

}  // namespace

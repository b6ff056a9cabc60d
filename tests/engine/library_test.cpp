// TKARC.dll as a host meets it: its version resource (the builder accepts
// major version 21 and finds the builder versions the library accepts),
// and what loading it does to the process (the character classification
// of the system's locale).
#include <windows.h>

#include <gtest/gtest.h>

#include <locale.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// The library beside the engine's build folder of this test program.
std::wstring library_path() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  s = s.substr(0, s.find_last_of(L'\\'));
  return s.substr(0, s.find_last_of(L'\\') + 1) + L"engine\\TKARC.dll";
}

TEST(LibraryTest, VersionResource) {
  std::wstring path = library_path();
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 21);
  char* accepted = nullptr;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040704E4\\TKBUILD.EXE",
                             reinterpret_cast<void**>(&accepted), &length));
  EXPECT_STREQ(accepted, "3,999");
}

TEST(LibraryTest, LoadingSetsTheSystemsCharacterClassification) {
  ASSERT_STREQ(setlocale(LC_CTYPE, nullptr), "C");
  HMODULE library = LoadLibraryW(library_path().c_str());
  ASSERT_NE(library, nullptr);
  EXPECT_STRNE(setlocale(LC_CTYPE, nullptr), "C");
  EXPECT_NE(GetProcAddress(library, "zip_init"), nullptr);
  FreeLibrary(library);
}

}  // namespace

/*
 * Makes a folder for a test below the system's temporary folder, fills it on request and deletes
 * the whole tree when the object goes. Paths are kept as ANSI text with a trailing backslash, so
 * names are simply appended; removal converts them to wide text first. Failures to create are not
 * reported, so a test notices them only when it uses the path.
 */
#include "temp_folder.h"

#include <stdio.h>

namespace {

// Wide calls: a test may leave names that the ANSI code page cannot hold,
// which the ANSI search reports as "?" and the ANSI calls then miss.
void remove_tree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..")
        continue;
      std::wstring path = folder + name;
      // Clears a read-only attribute, which would make the deletion fail. The test below still
      // uses the attributes the search found.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        remove_tree(path + L"\\");
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &data));
    FindClose(search);
  }
  // Works on an empty folder only, so it comes after the contents are gone and the search handle
  // is closed.
  RemoveDirectoryW(folder.c_str());
}

std::wstring wide_path(const std::string& path) {
  // With -1 the length includes the terminating null, which the resize below cuts off again.
  int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(length, L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], length);
  wide.resize(length - 1);
  return wide;
}

}  // namespace

TempFolder::TempFolder() {
  char base[MAX_PATH];
  GetTempPathA(sizeof(base), base);
  // The process id separates parallel runs, the counter the objects within one run.
  static int counter = 0;
  char name[64];
  snprintf(name, sizeof(name), "tkcommon-%lu-%d\\", GetCurrentProcessId(), ++counter);
  path_ = std::string(base) + name;
  CreateDirectoryA(path_.c_str(), nullptr);
}

TempFolder::TempFolder(const char* fixed_name) {
  char base[MAX_PATH];
  GetTempPathA(sizeof(base), base);
  path_ = std::string(base) + fixed_name + "\\";
  remove_tree(wide_path(path_));
  CreateDirectoryA(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { remove_tree(wide_path(path_)); }

std::string TempFolder::MakeFolder(const std::string& relative, DWORD attributes) {
  std::string full = path_ + relative;
  CreateDirectoryA(full.c_str(), nullptr);
  if (attributes != 0)
    SetFileAttributesA(full.c_str(), attributes);
  return full;
}

std::string TempFolder::MakeFile(const std::string& relative, const std::string& content,
                                 DWORD attributes) {
  std::string full = path_ + relative;
  HANDLE file = CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr);
    CloseHandle(file);
  }
  if (attributes != 0)
    SetFileAttributesA(full.c_str(), attributes);
  return full;
}

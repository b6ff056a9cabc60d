#include "temp_folder.h"

#include <stdio.h>

namespace {

void remove_tree(const std::string& folder) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = data.cFileName;
      if (name == "." || name == "..")
        continue;
      std::string path = folder + name;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        remove_tree(path + "\\");
      else
        DeleteFileA(path.c_str());
    } while (FindNextFileA(search, &data));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

}  // namespace

TempFolder::TempFolder() {
  char base[MAX_PATH];
  GetTempPathA(sizeof(base), base);
  static int counter = 0;
  char name[64];
  snprintf(name, sizeof(name), "tkcommon-%lu-%d\\", GetCurrentProcessId(), ++counter);
  path_ = std::string(base) + name;
  CreateDirectoryA(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { remove_tree(path_); }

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

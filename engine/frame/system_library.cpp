// Loading the system libraries that the engine binds at run time (lz32,
// advapi32 for the CryptoAPI, shell32) by their full path in the system
// folder, then in the Windows folder. A bare name is never loaded: the
// system's own search would also look in the current folder, where anyone
// who can put a file there would have it run inside the host.
#include "cryptoapi.h"

#include "frame/report_sources.h"

#include "check.h"

#include <string.h>

namespace {

constexpr const char* kSourceName = kReportSystemLibraries;

constexpr UINT kFolderSize = 260;

HMODULE load_from(UINT(WINAPI* folder_of)(LPSTR, UINT), const char* name) {
  char path[kFolderSize + 1 + MAX_PATH];
  UINT length = folder_of(path, kFolderSize);
  if (length == 0 || length > kFolderSize || length + 1 + strlen(name) >= sizeof path)
    return nullptr;
  if (path[length - 1] != '\\') path[length++] = '\\';
  strcpy(path + length, name);
  return LoadLibraryA(path);
}

}  // namespace

HMODULE load_system_library(const char* name) {
  TK_ASSERT(name != nullptr && name[0] != '\0');
  if (strpbrk(name, "\\/:") != nullptr) return LoadLibraryA(name);
  HMODULE module = load_from(GetSystemDirectoryA, name);
  return module != nullptr ? module : load_from(GetWindowsDirectoryA, name);
}

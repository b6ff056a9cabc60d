// Stand-in for safe library loading, which the CryptoAPI binding needs as
// soon as the library is loaded: the system folder first, then the Windows
// folder, then the system's own search (a name with a folder part is
// loaded as it is).
#include "cryptoapi.h"

#include "failure.h"

#include <string.h>

namespace {

const char kSourceName[] = "tklodlib";
constexpr UINT kFolderSize = 260;

HMODULE load_from(UINT (WINAPI* folder_of)(LPSTR, UINT), const char* name) {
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
  if (name == nullptr || name[0] == '\0') report_assert_failure(kSourceName, __LINE__);
  if (strpbrk(name, "\\/:") != nullptr) return LoadLibraryA(name);
  HMODULE module = load_from(GetSystemDirectoryA, name);
  if (module == nullptr) module = load_from(GetWindowsDirectoryA, name);
  return module != nullptr ? module : LoadLibraryA(name);
}

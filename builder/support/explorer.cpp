#include "support/explorer.h"

#include "program.h"
#include "support/bounded_text.h"

#include <shlobj.h>

namespace {

const char kSourceName[] = "explorer";

}  // namespace

bool explorer_shows_full_path() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER,
                    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\CabinetState", 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  BYTE value[64] = {};
  DWORD size = sizeof value;
  DWORD type = 0;
  const bool nt = windows_family.nt != 0;
  const bool read = RegQueryValueExA(key, nt ? "FullPath" : "Settings", nullptr, &type, value,
                                     &size) == ERROR_SUCCESS &&
                    (type == REG_DWORD || type == REG_BINARY) && size > 0;
  RegCloseKey(key);
  if (!read)
    return false;
  if (nt)
    return (value[0] | value[1] << 8 | value[2] << 16 | value[3] << 24) != 0;
  return size >= 5 && (value[4] & 1) != 0;
}

int programs_folder_csidl(bool common) {
  return common && windows_family.nt ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS;
}

void wait_for_explorer_window(const char* folder_title, const char* window_class) {
  const DWORD deadline = GetTickCount() + 5000;
  char title[MAX_PATH + 1];
  TK_COPY(title, sizeof title, folder_title);
  if (explorer_shows_full_path()) {
    char folder[MAX_PATH + 1];
    if (SUCCEEDED(SHGetFolderPathA(nullptr, programs_folder_csidl(true), nullptr, 0, folder))) {
      TK_PRINT(title, sizeof title, "%s\\%s", folder, folder_title);
    }
  }
  while (FindWindowA(window_class, title) != nullptr &&
         static_cast<LONG>(GetTickCount() - deadline) < 0)
    Sleep(333);
}

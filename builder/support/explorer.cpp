/*
 * Waits for a program group's Explorer window to close, after working out from the shell's
 * registry settings which title that window bears.
 */
#include "support/explorer.h"

#include "program.h"
#include "setup/registry.h"
#include "setup/registry_value.h"
#include "support/bounded_text.h"

#include <shlobj.h>

namespace {

const char kSourceName[] = "explorer";

}  // namespace

bool explorer_shows_full_path() {
  const bool nt = windows_family.nt != 0;
  RegistryValue value("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\CabinetState",
                      nt ? "FullPath" : "Settings", HKEY_CURRENT_USER,
                      kAcceptDword | kAcceptBinary);
  if (!value.IsOk() || value.Size() == 0)
    return false;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(value.Data());
  if (nt) {
    uint32_t full_path = 0;
    // Joins up to four bytes, lowest first: 01 00 00 00 gives 1. Shorter data leaves the upper
    // bytes zero.
    for (DWORD i = 0; i < value.Size() && i < 4; ++i)
      full_path |= uint32_t(bytes[i]) << (8 * i);
    return full_path != 0;
  }
  return value.Size() >= 5 && (bytes[4] & 1) != 0;
}

int programs_folder_csidl(bool common) {
  return common && windows_family.nt5 ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS;
}

void wait_for_explorer_window(const char* folder_title, const char* window_class) {
  const DWORD deadline = GetTickCount() + 5000;
  char title[MAX_PATH + 1];
  // The bare title stays in use when the folder lookup below fails.
  TK_COPY(title, sizeof title, folder_title);
  if (explorer_shows_full_path()) {
    char folder[MAX_PATH + 1];
    if (SUCCEEDED(SHGetFolderPathA(nullptr, programs_folder_csidl(true), nullptr, 0, folder))) {
      TK_PRINT(title, sizeof title, "%s\\%s", folder, folder_title);
    }
  }
  // The signed difference keeps the limit right when the tick count wraps past 32 bits between
  // start and deadline.
  while (FindWindowA(window_class, title) != nullptr &&
         static_cast<LONG>(GetTickCount() - deadline) < 0)
    Sleep(333);
}

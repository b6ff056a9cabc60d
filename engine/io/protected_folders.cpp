// The protected special folders (protected_folders.h).
#include "io/protected_folders.h"

#include "frame/report_sources.h"
#include "frame/zip_run_state.h"

#include "check.h"
#include "cryptoapi.h"
#include "fileid.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>

namespace {

// Builds a sorted list of folder paths from the shell's answers and looks folders up in it by
// binary search. The constructor fills the list through Add, giving each folder the shell can name
// its long form and, where one can be made, its short form. Contains brings its argument to the
// same form before searching. Both sides drop the trailing separator, so stored and searched paths
// compare equal.
constexpr const char* kSourceName = kReportFileLayer;

using GetLocationFn = HRESULT(WINAPI*)(HWND, int, LPITEMIDLIST*);
using GetPathFn = BOOL(WINAPI*)(LPCITEMIDLIST, LPWSTR);

// In the order they are asked for; those that name no folder on disk
// (control panel, drives, network, printers, internet, recycle bin) give
// no path and add nothing.
constexpr int kSpecialFolders[] = {
    CSIDL_ADMINTOOLS,           CSIDL_COMMON_ADMINTOOLS,       CSIDL_COMMON_APPDATA,
    CSIDL_LOCAL_APPDATA,        CSIDL_MYPICTURES,              CSIDL_PROFILE,
    CSIDL_PROGRAM_FILES,        CSIDL_PROGRAM_FILES_COMMON,    CSIDL_SYSTEM,
    CSIDL_WINDOWS,              CSIDL_INTERNET_CACHE,          CSIDL_APPDATA,
    CSIDL_COMMON_DOCUMENTS,     CSIDL_COMMON_TEMPLATES,        CSIDL_ALTSTARTUP,
    CSIDL_BITBUCKET,            CSIDL_COMMON_ALTSTARTUP,       CSIDL_COMMON_DESKTOPDIRECTORY,
    CSIDL_COMMON_FAVORITES,     CSIDL_COMMON_PROGRAMS,         CSIDL_COMMON_STARTMENU,
    CSIDL_COMMON_STARTUP,       CSIDL_CONTROLS,                CSIDL_COOKIES,
    CSIDL_DESKTOP,              CSIDL_DESKTOPDIRECTORY,        CSIDL_DRIVES,
    CSIDL_FAVORITES,            CSIDL_FONTS,                   CSIDL_HISTORY,
    CSIDL_INTERNET,             CSIDL_NETHOOD,                 CSIDL_NETWORK,
    CSIDL_PERSONAL,             CSIDL_PRINTERS,                CSIDL_PRINTHOOD,
    CSIDL_PROGRAMS,             CSIDL_RECENT,                  CSIDL_SENDTO,
    CSIDL_STARTMENU,            CSIDL_STARTUP,                 CSIDL_TEMPLATES,
};
static_assert(sizeof kSpecialFolders / sizeof kSpecialFolders[0] == 42, "42 special folders");

// Works on a copy because RemoveTrailingSeparator changes its argument in place.
FidString without_separator(const FidString& path) {
  FidString trimmed = path;
  RemoveTrailingSeparator(trimmed);
  return trimmed;
}

}  // namespace

ProtectedFolderList::ProtectedFolderList(const char* shell_library) {
  HMODULE shell = load_system_library(shell_library);
  if (shell == nullptr) return;
  auto get_location = reinterpret_cast<GetLocationFn>(
      reinterpret_cast<void*>(GetProcAddress(shell, "SHGetSpecialFolderLocation")));
  auto get_path = reinterpret_cast<GetPathFn>(
      reinterpret_cast<void*>(GetProcAddress(shell, "SHGetPathFromIDListW")));
  if (get_location != nullptr && get_path != nullptr) {
    // Without zip options the shell is called with no owner window.
    HWND owner = zip_side.options != nullptr ? zip_side.options->owner_window : nullptr;
    for (int id : kSpecialFolders) {
      LPITEMIDLIST list = nullptr;
      // A failed lookup leaves no list to free, so the loop can go straight on to the next
      // identifier.
      if (get_location(owner, id, &list) != S_OK) continue;
      wchar_t path[MAX_PATH + 1] = {};
      BOOL found = get_path(list, path);
      // The shell's allocator is the COM task allocator.
      CoTaskMemFree(list);
      // Tested only after the list is freed, so a folder without a path does not leak it.
      if (!found) continue;
      TK_FITS_CHECK(wcsnlen(path, MAX_PATH + 1) <= MAX_PATH);
      FidString folder(path);
      if (!folder.HasText()) continue;
      Add(without_separator(folder));
      FileId id_path(folder);
      // When no short path can be made, the long name added above still stands alone.
      if (id_path.IsValid() && id_path.MakeShortPath())
        Add(without_separator(id_path.GetPathText()));
    }
  }
  // The two function pointers lead into this library, so it is released only after the last call.
  FreeLibrary(shell);
}

// Stores the path as given: one passed with a trailing separator would not match the stripped path
// Contains looks up. Inserting at the lower bound keeps the order that both binary searches need.
// CSIDL_DESKTOP and CSIDL_DESKTOPDIRECTORY usually give the same path, which is then stored once.
void ProtectedFolderList::Add(const FidString& path) {
  auto at = std::lower_bound(paths_.begin(), paths_.end(), path);
  if (at != paths_.end() && *at == path) return;
  paths_.insert(at, path);
}

bool ProtectedFolderList::Contains(const FidString& folder) const {
  FidString path = without_separator(folder);
  FileId id(path);
  // If the path cannot be made full, the search uses it as given, only stripped.
  if (id.IsValid() && id.MakeFullPath()) path = without_separator(id.GetPathText());
  auto at = std::lower_bound(paths_.begin(), paths_.end(), path);
  // lower_bound gives the first entry not less than the path, which may be a different folder or
  // the end, hence both tests.
  return at != paths_.end() && *at == path;
}

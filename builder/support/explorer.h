// The shell's Explorer windows as the Start-menu steps meet them.
#pragma once

// Whether Explorer shows full paths in its window titles (its
// "CabinetState": "FullPath" on the NT family, bit 0 of the fifth byte of
// "Settings" on the 95 family).
bool explorer_shows_full_path();

// CSIDL_COMMON_PROGRAMS for `common` from Windows 2000 on, else
// CSIDL_PROGRAMS.
int programs_folder_csidl(bool common);

// Waits, looking every 333 ms, while a top-level window of
// `window_class` titled with the program group `folder_title` (its full
// path when Explorer shows full paths) is open; gives up after 5 seconds.
void wait_for_explorer_window(const char* folder_title, const char* window_class);

// Placement of the builder's windows, shortening of texts for display, and
// the bridges between FidString and window texts or system calls (ANSI code
// page).
#pragma once

#include "fidstring.h"

#include <windows.h>
#include <shlobj.h>

// Centres `window` (default: get_owner_window(true), which must exist) over
// its owner, or the owner's parent when the owner is the window itself, or
// the desktop when that reference is minimised; see place_window.
void center_window(HWND window, const SIZE* size, POINT* out, bool move);

// Centres a window of `size` (default: its own) over `reference` (default:
// the work area) and keeps it inside the work area's right and bottom
// edges, then inside its left and top edges. With `move` the window is
// moved there and repainted; with `out` the position is stored there.
void place_window(HWND window, HWND reference, const SIZE* size, POINT* out, bool move);

// A text of 25 characters or more becomes "..." and its last 21 characters.
void shorten_for_display(FidString* out, const FidString& text);

bool set_window_text(const FidString& text, HWND window);
void set_dialog_item_text(const FidString& text, HWND dialog, int item);
void get_window_text(FidString* out, HWND window);
void get_dialog_item_text(FidString* out, HWND dialog, int item);
void add_combo_string(const FidString& text, HWND combo);
void add_combo_item_string(const FidString& text, HWND dialog, int item);
void add_list_string(const FidString& text, HWND list);

// The module's full file name; its length, 0 on failure with out cleared.
int get_module_path(FidString* out, HMODULE module);

// The file-system path of a shell item identifier list; false when it has
// none.
bool path_from_id_list(FidString* out, LPCITEMIDLIST list);

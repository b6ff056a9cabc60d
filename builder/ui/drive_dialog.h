// The choice of the removable drive for spanning (dialog 300), opened when
// spanning is asked for and no drive is set yet.
#pragma once

#include <windows.h>

// Lists every removable drive A: to Z: (the builder seam's drive types) and
// selects the first in build_settings.span_drive unless one is set. No
// removable drive: message 6080 and the answer 0; exactly one: the dialog
// ends unseen with 1. OK takes the chosen drive (1), Cancel answers 0.
INT_PTR CALLBACK spanning_drive_dialog_proc(HWND dialog, UINT message, WPARAM wparam,
                                            LPARAM lparam);

// Adds "X:" to the combo box `list` for every removable drive A: to Z: (the
// builder seam's drive types); the first becomes build_settings.span_drive
// unless one is set. Selects the first entry, then span_drive's. The
// number of removable drives. (The wizard's spanning page lists them too.)
int list_removable_drives(HWND list);

// Runs dialog 300 modally over `owner`; its answer.
INT_PTR run_spanning_drive_dialog(HWND owner);

// What the wizard's pages share: reading their fields into BuildSettings
// with the checks and boxes that go with it, the text files behind the
// text buttons, and small control helpers.
#pragma once

#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

// Copies the text of control `id` into `destination` (room bytes, its NUL
// included); true when it was copied. Empty and `required`: the focus
// goes to the control and message 6190 is shown; a text that does not fit
// the room: the focus and message 6180. Both boxes have the stop icon.
bool read_text_field(HWND page, int id, uint32_t room, char* destination, bool required);

// The text of control `id`, at most `maximum` characters (ANSI code page).
FidString read_control_text(HWND page, int id, int maximum);

// Focuses the control; with a file named, reads it with read_text_file
// under `limit` (a failure shows its box: false); without one and
// `required`: message 4620 with the kind name (message `kind`), false.
bool check_text_file(HWND page, int id, uint32_t limit, bool required, uint32_t kind,
                     const FidString& file);

// The names the text buttons suggest while their file field is empty,
// made from the archive: "tool.message.txt" and "tool.Info.txt" (no
// folder) and "C:\Kits\tool.dialog.txt" for C:\Kits\tool.zip.
FidString suggested_message_file();
FidString suggested_about_file();
FidString suggested_dialog_file();

// A WM_COMMAND's notification is a click (or a double click).
inline bool is_click(WPARAM wparam) {
  return HIWORD(wparam) == BN_CLICKED || HIWORD(wparam) == BN_DOUBLECLICKED;
}

void set_item_text(HWND page, int id, const FidString& text);
void limit_text(HWND page, int id, int characters);
void focus_item(HWND page, int id);
void check_item(HWND page, int id, bool checked);
bool item_checked(HWND page, int id);
void enable_item(HWND page, int id, bool enabled);
bool item_has_text(HWND page, int id);

// "Ja"/"Nein" and the language word of the summaries.
const char* yes_no(bool yes);

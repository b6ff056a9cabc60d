// A wizard page's dialog template read into the controls it describes, and
// those controls built inside the frame.
//
// Only the classic template form is read (a DLGTEMPLATE header, not the
// extended one whose second word is 0xFFFF): the header's item count; the
// menu and window-class fields skipped (each 0x0000, 0xFFFF and a word, or
// a wide string); the title; with DS_SETFONT the point size and face name
// skipped; then each item at the next 4-byte boundary: its style, extended
// style (not used), rectangle in dialog units, number, class (0xFFFF and
// an atom whose low 4 bits index BUTTON, EDIT, static, LISTBOX, SCROLLBAR,
// COMBOBOX; or a wide string), text (a wide string, or 0xFFFF and a number
// written "#N") and creation data (a count word, the data behind it when
// the count is not 0). Every field is checked against the resource's size.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct PageControl {
  DWORD style;
  RECT rect;          // in dialog units: x, y, x + cx, y + cy
  WORD id;
  std::string class_name;  // ANSI, at most 79 characters
  std::string text;        // ANSI, at most 255 characters
  const void* creation_data;  // the count word and its data, or null
};

// The template's controls in their order; false when it is the extended
// form, damaged, or names a class atom outside the table.
bool read_page_template(const void* data, size_t size, std::vector<PageControl>* controls);

// Creates the controls as children of `frame`, skipping any numbered
// `skip_id`: rectangles mapped from the frame's dialog units, the
// no-parent-notify extended style, the frame's font, each placed in the
// z-order behind the one before (the first behind `first_after`). False
// when a control cannot be created; the items after it are not built.
bool build_page_controls(HWND frame, const std::vector<PageControl>& controls, WORD skip_id,
                         HWND first_after);

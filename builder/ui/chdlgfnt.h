// Dialogs from the builder's templates with a font of the caller's choice:
// the template is copied from the resources and its font field replaced
// (inserted, when it has none) before the dialog is created. The builder
// does this on the Japanese ANSI code page (932) only, with the face and
// size of its strings 20000 and 20001; elsewhere its dialogs come straight
// from their resources (dialog_box_for_code_page and
// create_dialog_for_code_page choose).
//
// Failures show a box captioned "xxdmsg" (no owner) that names the step
// and the template, and answer as a dialog cancelled: -1, or no window.
#pragma once

#include <windows.h>

// A movable copy of the dialog template `name` of `module` with 64 spare
// bytes behind it (room for a longer face name); null after its box. The
// caller frees it.
HGLOBAL load_dialog_template(HMODULE module, const char* name);

// Sets the set-font bit and `style` in the template's style and writes the
// face (ANSI, at most 31 characters) and point size into its font field,
// moving the items behind it when the field changes size. False when the
// template is damaged or the new field does not fit the copy.
bool set_dialog_font_and_style(HGLOBAL copy, const char* face, WORD points, DWORD style);

// The dialog run modally from the changed template; -1 on failure.
INT_PTR dialog_box_with_font(HMODULE module, const char* name, HWND owner, DLGPROC procedure,
                             LPARAM parameter, const char* face, WORD points);

// The dialog created modeless from the changed template; null on failure.
HWND create_dialog_with_font(HMODULE module, const char* name, HWND owner, DLGPROC procedure,
                             LPARAM parameter, const char* face, WORD points);

// The builder's dialog `id`: with the font of strings 20000 and 20001 on
// code page 932, else from its resource as it stands.
INT_PTR dialog_box_for_code_page(int id, HWND owner, DLGPROC procedure);
HWND create_dialog_for_code_page(int id, HWND owner, DLGPROC procedure);

/*
 * Computes window positions on the screen and carries texts between FidString and the narrow
 * Windows calls. center_window only picks the window and its reference; place_window does the
 * arithmetic and the move. The text setters pass the ANSI form on, and the getters read into a
 * fixed stack buffer before they build the FidString. The dialog-item variants look up the control
 * and mostly use the plain window variants.
 */
#include "support/window_utils.h"

#include "check.h"
#include "ui/boxes.h"

namespace {

const char kSourceName[] = "window_utils";

constexpr int kWindowTextLimit = 2047;

RECT work_area() {
  RECT area;
  // Without a work area the whole primary screen serves, task bar included.
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0))
    area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return area;
}

}  // namespace

void center_window(HWND window, const SIZE* size, POINT* out, bool move) {
  HWND owner = get_owner_window(true);
  if (window == nullptr)
    window = owner;
  TK_ASSERT(window != nullptr);
  // A window cannot be centred over itself, hence its parent; when that is null, place_window uses
  // the work area.
  HWND reference = owner == window ? GetParent(window) : owner;
  if (reference != nullptr && IsIconic(reference))
    reference = GetDesktopWindow();
  place_window(window, reference, size, out, move);
}

void place_window(HWND window, HWND reference, const SIZE* size, POINT* out, bool move) {
  const RECT area = work_area();
  RECT frame = area;
  if (reference != nullptr)
    GetWindowRect(reference, &frame);
  LONG width;
  LONG height;
  if (size != nullptr) {
    width = size->cx;
    height = size->cy;
  } else {
    RECT own;
    GetWindowRect(window, &own);
    width = own.right - own.left;
    height = own.bottom - own.top;
  }
  // With a work area 1920 wide, a reference from 1700 to 1900 and a width of 400, x is (200 - 400)
  // / 2 + 1700 = 1600; the right edge would be 2000, so x becomes 1520.
  LONG x = (frame.right - frame.left - width) / 2 + frame.left;
  if (x + width > area.right)
    x = area.right - width;
  LONG y = (frame.bottom - frame.top - height) / 2 + frame.top;
  if (y > area.bottom - height)
    y = area.bottom - height;
  // Left and top come last so that they win for a window larger than the work area: a width of
  // 2000 in 1920 gives -80 above, and 0 here.
  x = x > area.left ? x : area.left;
  y = y > area.top ? y : area.top;
  if (move)
    MoveWindow(window, x, y, width, height, TRUE);
  if (out != nullptr)
    *out = {x, y};
}

void shorten_for_display(FidString* out, const FidString& text) {
  // 25 characters become 3 + 21 = 24, so the result has at most 24; a text of 24 stays whole.
  if (text.GetLength() >= 25)
    *out = FidString(L"...") + text.MidFrom(text.GetLength() - 21);
  else
    *out = text;
}

bool set_window_text(const FidString& text, HWND window) {
  return SetWindowTextA(window, text.GetAnsi()) != 0;
}

void set_dialog_item_text(const FidString& text, HWND dialog, int item) {
  SetDlgItemTextA(dialog, item, text.GetAnsi());
}

void get_window_text(FidString* out, HWND window) {
  char text[kWindowTextLimit + 1];
  text[0] = 0;
  GetWindowTextA(window, text, sizeof text);
  *out = FidString(text, CodePage::kAnsi);
}

void get_dialog_item_text(FidString* out, HWND dialog, int item) {
  get_window_text(out, GetDlgItem(dialog, item));
}

void add_combo_string(const FidString& text, HWND combo) {
  SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetAnsi()));
}

void add_combo_item_string(const FidString& text, HWND dialog, int item) {
  add_combo_string(text, GetDlgItem(dialog, item));
}

void add_list_string(const FidString& text, HWND list) {
  SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetAnsi()));
}

int get_module_path(FidString* out, HMODULE module) {
  char path[kWindowTextLimit + 1];
  DWORD length = GetModuleFileNameA(module, path, sizeof path);
  // A path that does not fit is cut and reported with the buffer's size, so that length counts as
  // failure too.
  if (length == 0 || length >= sizeof path) {
    out->MakeEmpty();
    return 0;
  }
  *out = FidString(path, CodePage::kAnsi);
  return static_cast<int>(length);
}

bool path_from_id_list(FidString* out, LPCITEMIDLIST list) {
  char path[MAX_PATH + 1];
  if (!SHGetPathFromIDListA(list, path))
    return false;
  *out = FidString(path, CodePage::kAnsi);
  return true;
}

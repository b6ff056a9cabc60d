// A child of a busy window keeps its own procedure in the window property
// "OrgWndProc"; "OrgWndProc2" marks the pair as set by us. (The two
// properties once held the low and the high 16 bits of the procedure,
// which cannot carry a 64-bit address: the first now holds it whole.)
#include "ui/busy_cursor.h"

#include "program.h"
#include "ui/boxes.h"

namespace {

const char kProcedure[] = "OrgWndProc";
const char kMark[] = "OrgWndProc2";
constexpr DWORD kPumpIntervalMs = 50;

bool busy = false;

LRESULT CALLBACK busy_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SETCURSOR) {
    set_cursor_for_state();
    return TRUE;
  }
  HANDLE procedure = GetPropA(window, kProcedure);
  if (procedure == nullptr || GetPropA(window, kMark) == nullptr)
    return 0;
  return CallWindowProcA(reinterpret_cast<WNDPROC>(procedure), window, message, wparam, lparam);
}

BOOL CALLBACK subclass_child(HWND child, LPARAM) {
  const bool leftover_procedure = RemovePropA(child, kProcedure) != nullptr;
  const bool leftover_mark = RemovePropA(child, kMark) != nullptr;
  if (leftover_procedure || leftover_mark) {
    show_error_box("Error!!  Property was not removed!");
    return FALSE;
  }
  LONG_PTR own = GetWindowLongPtrA(child, GWLP_WNDPROC);
  SetPropA(child, kProcedure, reinterpret_cast<HANDLE>(own));
  SetPropA(child, kMark, reinterpret_cast<HANDLE>(1));
  SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(busy_procedure));
  return TRUE;
}

BOOL CALLBACK restore_child(HWND child, LPARAM) {
  HANDLE procedure = RemovePropA(child, kProcedure);
  HANDLE mark = RemovePropA(child, kMark);
  if (procedure != nullptr && mark != nullptr)
    SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
  return TRUE;
}

}  // namespace

void set_busy(bool state, HWND parent) {
  if (state == busy)
    return;
  busy = state;
  if (parent != nullptr)
    EnumChildWindows(parent, busy ? subclass_child : restore_child, 0);
  POINT where;
  if (GetCursorPos(&where))
    SetCursorPos(where.x, where.y);
  set_cursor_for_state();
  pump_messages();
}

bool is_busy() { return busy; }

void set_cursor_for_state() {
  if (busy_cursor == nullptr)
    busy_cursor = LoadCursor(nullptr, IDC_WAIT);
  if (arrow_cursor == nullptr)
    arrow_cursor = LoadCursor(nullptr, IDC_ARROW);
  SetCursor(busy ? busy_cursor : arrow_cursor);
}

void pump_messages() {
  // An empty look at the queue costs some 40 us under Wine, and the scan
  // and the engine's callbacks ask several times per entry: an archive of
  // many small entries spent most of its build here. Twenty looks a second
  // keep the windows as alive as the user can see.
  static DWORD last_pump;
  static bool pumped;
  const DWORD now = GetTickCount();
  if (pumped && now - last_pump < kPumpIntervalMs)
    return;
  pumped = true;
  last_pump = now;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

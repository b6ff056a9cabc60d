// The progress meter, window class "Meter": two 16-bit words of window data,
// the range (at 0) and the position (at 2).
#include "sfxstub.h"

constexpr UINT kMeterSetRange = WM_USER;
constexpr UINT kMeterGetRange = WM_USER + 1;
constexpr UINT kMeterSetPosition = WM_USER + 2;
constexpr UINT kMeterGetPosition = WM_USER + 3;

static LRESULT CALLBACK meter_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      SetWindowWord(window, 0, 100);
      SetWindowWord(window, 2, 50);
      return 0;
    case kMeterSetRange:
    case kMeterSetPosition:
      SetWindowWord(window, message == kMeterSetRange ? 0 : 2, static_cast<WORD>(wparam));
      InvalidateRect(window, nullptr, FALSE);
      UpdateWindow(window);
      return 0;
    case kMeterGetRange:
      return GetWindowWord(window, 0);
    case kMeterGetPosition:
      return GetWindowWord(window, 2);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

void sfx_register_meter() {
  WNDCLASSA meter = {};
  meter.style = CS_HREDRAW | CS_VREDRAW;
  meter.lpfnWndProc = meter_proc;
  meter.cbWndExtra = 4;
  meter.hInstance = sfx_instance;
  meter.hCursor = LoadCursor(nullptr, IDC_ARROW);
  meter.lpszClassName = "Meter";
  RegisterClassA(&meter);
}

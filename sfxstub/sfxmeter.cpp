// The progress meter, window class "Meter": two 16-bit words of window data,
// the range (at 0) and the position (at 2). It draws a bar with the name of
// the file being unzipped across it; the dialogs show it during a long
// extraction and the output moves it.
#include "sfxio.h"

constexpr UINT kMeterSetRange = WM_USER;
constexpr UINT kMeterGetRange = WM_USER + 1;
constexpr UINT kMeterSetPosition = WM_USER + 2;
constexpr UINT kMeterGetPosition = WM_USER + 3;

constexpr int kMeterItem = 201;
constexpr int kStatusItem = 109;
constexpr UINT_PTR kMeterTimer = 69;
// An archive this long shows the meter from the start.
constexpr uint32_t kLongArchive = 0x80000;

bool sfx_meter_visible;

static bool silent() { return (sfx_config.flags & SFX_SILENT) != 0; }

static void paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  uint32_t range = static_cast<WORD>(GetWindowWord(window, 0));
  uint32_t position = static_cast<WORD>(GetWindowWord(window, 2));
  if (range == 0) {
    range = 1;
    position = 0;
  }
  const wchar_t* path = sfx_output_path();
  const wchar_t* base = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/')
      base = p + 1;
  char name[MAX_PATH + 1];
  WideCharToMultiByte(CP_ACP, 0, base, -1, name, sizeof name, nullptr, nullptr);
  name[MAX_PATH] = 0;
  char text[260];
  // A name too long for the bar is shown cut rather than not at all.
  if (!sfx_print(text, sizeof text, sfx_message(MSG_UNZIPPING), name))
    text[sizeof text - 1] = 0;
  int length = lstrlenA(text);

  HDC screen = GetDC(nullptr);
  int pixels_per_inch = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  HFONT font = CreateFontA(-(8 * pixels_per_inch / 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Shell Dlg");
  HGDIOBJ previous_font = font ? SelectObject(dc, font) : nullptr;

  RECT client;
  GetClientRect(window, &client);
  int width = client.right - client.left;
  int height = client.bottom - client.top;
  RECT done = client;
  // Past its range the bar is simply full. Coordinates are 16-bit on
  // Windows 9x, so the product fits 32 bits (no 64-bit division helper).
  if (position > range)
    position = range;
  done.right = client.left + static_cast<int>(static_cast<uint32_t>(width) * position / range);
  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  SetTextAlign(dc, TA_CENTER);
  SIZE size;
  if (GetTextExtentPoint32A(dc, "X", 1, &size)) {
    int x = width / 2;
    int y = (height - size.cy) / 4;
    ExtTextOutA(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &done, text, static_cast<UINT>(length),
                nullptr);
    RECT rest = client;
    rest.left = done.right;
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    ExtTextOutA(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &rest, text, static_cast<UINT>(length),
                nullptr);
  }
  if (font) {
    SelectObject(dc, previous_font);
    DeleteObject(font);
  }
  EndPaint(window, &ps);
}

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
    case WM_PAINT:
      paint(window);
      return 0;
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

static void show_meter(HWND dialog) {
  ShowWindow(GetDlgItem(dialog, kStatusItem), SW_HIDE);
  sfx_meter_visible = true;
  HWND meter = GetDlgItem(dialog, kMeterItem);
  ShowWindow(meter, SW_SHOW);
  InvalidateRect(meter, nullptr, FALSE);
  UpdateWindow(meter);
}

void sfx_meter_begin(HWND dialog, UINT tick_ms) {
  if (silent())
    return;
  HWND meter = GetDlgItem(dialog, kMeterItem);
  SendMessageA(meter, kMeterSetPosition, 0, 0);
  SendMessageA(meter, kMeterSetRange, 100, 0);
  // A short extraction is over before the meter would tell anything: it
  // waits for a tick and shows only when less than a third is done.
  if (sfx_config.end_record_offset >= kLongArchive || sfx_spanned ||
      !SetTimer(dialog, kMeterTimer, tick_ms, nullptr))
    show_meter(dialog);
}

bool sfx_meter_tick(HWND dialog, WPARAM timer) {
  if (timer != kMeterTimer)
    return false;
  // While a message box is open the tick waits for the next one.
  if (GetLastActivePopup(dialog) != dialog)
    return true;
  KillTimer(dialog, kMeterTimer);
  if (sfx_extracting && sfx_io.bytes_done < sfx_config.total_size / 3)
    show_meter(dialog);
  return true;
}

void sfx_meter_move() {
  if (!sfx_meter_visible || silent() || !sfx_main_window)
    return;
  // The recorded total is a 32-bit field; past it the bar is full, so the
  // count can be held to it and the sums kept in 32 bits.
  uint32_t total = sfx_config.total_size;
  uint32_t done = sfx_io.bytes_done < total ? static_cast<uint32_t>(sfx_io.bytes_done) : total;
  // A recorded total of 0 gives no measure: the bar stays empty until the
  // end sets it full.
  uint32_t position = total == 0 ? 0 : total < 100 ? done * 100 / total : done / (total / 100);
  SendDlgItemMessageA(sfx_main_window, kMeterItem, kMeterSetPosition,
                      static_cast<WORD>(position), 0);
  UpdateWindow(sfx_main_window);
}

void sfx_meter_end(HWND dialog) {
  KillTimer(dialog, kMeterTimer);
  if (!sfx_meter_visible)
    return;
  HWND meter = GetDlgItem(dialog, kMeterItem);
  SendMessageA(meter, kMeterSetPosition, 100, 0);
  UpdateWindow(dialog);
  ShowWindow(meter, SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kStatusItem), SW_SHOW);
  sfx_meter_visible = false;
}

/*
 * Implements a window class that draws a percentage bar. Each meter keeps its range and position
 * as two words in its extra window bytes, so several can exist without shared state. The set
 * messages store a word and repaint at once; painting reads both words back and derives the text
 * and the bar's edge from them.
 */
#include "ui/meter.h"

#include "program.h"

#include <stdio.h>

const char kMeterClass[] = "Meter";

namespace {

constexpr int kRangeWord = 0;
constexpr int kPositionWord = 2;
constexpr WORD kNewRange = 100;
constexpr WORD kNewPosition = 50;
constexpr int kFontPoints = 6;

WORD window_word(HWND window, int offset) {
  return static_cast<WORD>(GetWindowWord(window, offset));
}

void set_window_word(HWND window, int offset, WPARAM value) {
  SetWindowWord(window, offset, static_cast<WORD>(value));
  // No erasing is needed, because paint covers the filled part and the rest with opaque text
  // output.
  InvalidateRect(window, nullptr, FALSE);
  // Sends WM_PAINT directly, so the bar moves even while the caller is busy and pumps no messages.
  UpdateWindow(window);
}

// The text drawn twice: in the filled part's colours clipped to it, in the
// reverse colours clipped to the rest, so that each half of a character
// that the bar's edge crosses takes its own side's colours.
void paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  int range = window_word(window, kRangeWord);
  int position = window_word(window, kPositionWord);
  // Avoids a division by zero: a range of 0 is drawn as an empty bar with "0%".
  if (range == 0) {
    range = 1;
    position = 0;
  }
  char text[10];
  // The longest text comes from position 65535 and range 1: "6553500%", 8 characters and the NUL,
  // which fits.
  snprintf(text, sizeof text, "%d%%", position * 100 / range);

  // The negative height asks for the character height without internal leading: 6 points at 96
  // dots per inch give -8.
  HFONT font = CreateFontA(-MulDiv(GetDeviceCaps(dc, LOGPIXELSY), kFontPoints, 72), 0, 0, 0,
                           FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS,
                           "Helv");
  HGDIOBJ old_font = SelectObject(dc, font);
  RECT client;
  GetClientRect(window, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  SIZE x_size;
  GetTextExtentPoint32A(dc, "X", 1, &x_size);
  // A quarter of the free height goes above the text: a height of 20 and a text 12 high give 2.
  const int text_top = (height - x_size.cy) / 4;
  // With TA_CENTER the x given to ExtTextOutA is the middle of the text, hence width / 2 in both
  // calls.
  SetTextAlign(dc, TA_CENTER | TA_TOP);

  RECT filled = client;
  // MulDiv rounds while the text truncates: position 2 of range 3 on a width of 100 fills 67
  // pixels and reads "66%".
  filled.right = client.left + MulDiv(position, width, range);
  RECT rest = client;
  rest.left = filled.right;
  const int length = static_cast<int>(strlen(text));
  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  ExtTextOutA(dc, width / 2, text_top, ETO_CLIPPED | ETO_OPAQUE, &filled, text, length, nullptr);
  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  ExtTextOutA(dc, width / 2, text_top, ETO_CLIPPED | ETO_OPAQUE, &rest, text, length, nullptr);

  // The font must leave the device context before it can be deleted.
  SelectObject(dc, old_font);
  DeleteObject(font);
  EndPaint(window, &ps);
}

LRESULT CALLBACK meter_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      // Stored directly, since set_window_word would also force a repaint during creation.
      SetWindowWord(window, kRangeWord, kNewRange);
      SetWindowWord(window, kPositionWord, kNewPosition);
      return 0;
    case kMeterSetRange:
      // The value is cut to 16 bits: 65536 becomes 0.
      set_window_word(window, kRangeWord, wparam);
      return 0;
    case kMeterGetRange:
      return window_word(window, kRangeWord);
    case kMeterSetPosition:
      set_window_word(window, kPositionWord, wparam);
      return 0;
    case kMeterGetPosition:
      return window_word(window, kPositionWord);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_PAINT:
      paint(window);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

void register_meter_class() {
  WNDCLASSA meter = {};
  // The text's centre and the bar's edge depend on the size, so a resize must redraw the whole
  // meter.
  meter.style = CS_HREDRAW | CS_VREDRAW;
  meter.lpfnWndProc = meter_proc;
  // Holds the words at offsets 0 and 2; another stored value needs more bytes here.
  meter.cbWndExtra = 2 * sizeof(WORD);
  meter.hInstance = program_instance;
  meter.hCursor = LoadCursor(nullptr, IDC_ARROW);
  meter.lpszClassName = kMeterClass;
  RegisterClassA(&meter);
}

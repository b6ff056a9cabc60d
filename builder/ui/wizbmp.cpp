// The picture is a device-dependent bitmap made from the resource's DIB
// with a palette built from its colour table, selected into a memory
// context once; painting only copies from that context. "busy loading"
// keeps a paint that the message pump delivers in the middle of a load
// from drawing a half-built picture.
#include "ui/wizbmp.h"

#include "check.h"
#include "program.h"
#include "support/builder_seam.h"

#include <string.h>

#include <vector>

namespace {

const char kSourceName[] = "wizbmp";

constexpr int kFitSlack = 2;  // pixels a picture may pass its control by
constexpr int kPaletteBits = 8;

// Says that a load was tried, not that it succeeded; a failed one is not repeated until the
// picture is freed or reloaded.
bool loaded = false;
// free_wizard_bitmap leaves this set and load_wizard_bitmap clears it, so a paint after freeing
// does not load the picture anew.
bool busy_loading = false;
HBITMAP picture = nullptr;
HPALETTE palette = nullptr;
// Exists exactly while a picture and its palette are selected into it; painting tests it for null
// to learn whether there is anything to draw.
HDC memory_dc = nullptr;
// What the new context held at first. Both must be selected back before the context, picture and
// palette are deleted.
HGDIOBJ memory_dc_bitmap = nullptr;
HGDIOBJ memory_dc_palette = nullptr;
HBRUSH fill_brush = nullptr;

// A bitmap resource as a device-dependent bitmap with its palette; false,
// with neither, when the resource is missing, damaged or of more than 8
// bits per pixel.
bool load_bitmap_with_palette(const char* name, HBITMAP* bitmap, HPALETTE* out_palette) {
  *bitmap = nullptr;
  *out_palette = nullptr;
  HRSRC found = FindResourceA(program_instance, name, RT_BITMAP);
  HGLOBAL loaded_resource = found != nullptr ? LoadResource(program_instance, found) : nullptr;
  const void* data = loaded_resource != nullptr ? LockResource(loaded_resource) : nullptr;
  if (data == nullptr)
    return false;
  const DWORD size = SizeofResource(program_instance, found);
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(data),
                            static_cast<const uint8_t*>(data) + size);
  if (size < sizeof(BITMAPINFOHEADER))
    return false;
  auto* info = reinterpret_cast<BITMAPINFO*>(copy.data());
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biBitCount > kPaletteBits || header.biSize < sizeof(BITMAPINFOHEADER))
    return false;
  const DWORD colours = 1u << header.biBitCount;
  // Offset of the pixels, counting a full colour table: with a 40-byte header and 8 bits per
  // pixel, 40 + 256 * 4 = 1064.
  const DWORD table = header.biSize + colours * sizeof(RGBQUAD);
  if (table > size)
    return false;

  // LOGPALETTE already contains one entry, so this is one more than needed.
  std::vector<uint8_t> logical(sizeof(LOGPALETTE) + colours * sizeof(PALETTEENTRY));
  auto* entries = reinterpret_cast<LOGPALETTE*>(logical.data());
  entries->palVersion = 0x300;
  entries->palNumEntries = WORD(colours);
  const auto* rgb = reinterpret_cast<const RGBQUAD*>(copy.data() + header.biSize);
  // RGBQUAD stores blue first and PALETTEENTRY red first, so the colours are copied member by
  // member.
  for (DWORD i = 0; i < colours; ++i)
    entries->palPalEntry[i] = {rgb[i].rgbRed, rgb[i].rgbGreen, rgb[i].rgbBlue, 0};
  *out_palette = CreatePalette(entries);
  if (*out_palette == nullptr)
    return false;
  HDC screen = GetDC(nullptr);
  // The palette must be selected and realized before CreateDIBitmap, which converts the pixels to
  // the colours of this context.
  HPALETTE old = SelectPalette(screen, *out_palette, FALSE);
  RealizePalette(screen);
  *bitmap = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, copy.data() + table, info,
                           DIB_RGB_COLORS);
  // Taken out of the screen context before it is released, and before the failure path below
  // deletes the palette.
  SelectPalette(screen, old, FALSE);
  ReleaseDC(nullptr, screen);
  if (*bitmap == nullptr) {
    DeleteObject(*out_palette);
    *out_palette = nullptr;
  }
  return *bitmap != nullptr;
}

SIZE bitmap_size(HBITMAP bitmap) {
  BITMAP facts = {};
  GetObjectA(bitmap, sizeof facts, &facts);
  return {facts.bmWidth, facts.bmHeight};
}

// Neither object may still be selected into memory_dc here: the loader calls this before creating
// the context, free_wizard_bitmap after deleting it.
void free_picture() {
  if (picture != nullptr)
    DeleteObject(picture);
  if (palette != nullptr)
    DeleteObject(palette);
  picture = nullptr;
  palette = nullptr;
}

}  // namespace

// Chooses the picture by the colour depth and size of the control, fits the control to it and
// prepares memory_dc. Without reload a second call does nothing, which lets paint_wizard_bitmap
// call it on every paint.
void load_wizard_bitmap(bool reload, HWND control) {
  if (reload)
    free_wizard_bitmap();
  if (loaded)
    return;
  busy_loading = true;
  loaded = true;
  fill_brush = CreateSolidBrush(GetSysColor(COLOR_3DFACE));

  RECT area;
  GetClientRect(control, &area);
  HDC control_dc = GetDC(control);
  if (builder_seam().colour_depth(control_dc) >= 8) {
    if (load_bitmap_with_palette("WIZ_DEFAULT_BMP256B", &picture, &palette)) {
      const SIZE size = bitmap_size(picture);
      // For a control 100 wide, a picture up to 102 is kept and one of 103 is replaced by the
      // smaller one.
      if (size.cx > area.right + kFitSlack || size.cy > area.bottom + kFitSlack) {
        free_picture();
        const bool smaller = load_bitmap_with_palette("WIZ_DEFAULT_BMP", &picture, &palette);
        TK_ASSERT(smaller);
      }
    }
  } else {
    const bool sixteen = load_bitmap_with_palette("WIZ_DEFAULT_BMP16", &picture, &palette);
    TK_ASSERT(sixteen);
  }

  if (picture != nullptr) {
    const SIZE size = bitmap_size(picture);
    // A picture within the slack but larger than the control leaves the control as it is; painting
    // then cuts it off.
    if (size.cx <= area.right && size.cy <= area.bottom) {
      RECT frame;
      GetWindowRect(control, &frame);
      // GetWindowRect answers in screen coordinates, but MoveWindow wants those of the parent.
      MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&frame), 2);
      // Keeps the control's centre: left 10 and width 110 with a picture 100 wide give x = 15.
      const int x = frame.left + (frame.right - frame.left - size.cx) / 2;
      const int y = frame.top + (frame.bottom - frame.top - size.cy) / 2;
      MoveWindow(control, x, y, size.cx, size.cy, TRUE);
    }
    memory_dc = CreateCompatibleDC(control_dc);
    // This first selection returns the context's original palette, which must be kept; the next
    // one would return the picture's own.
    memory_dc_palette = SelectPalette(memory_dc, palette, FALSE);
    SelectPalette(memory_dc, palette, TRUE);
    RealizePalette(memory_dc);
    memory_dc_bitmap = SelectObject(memory_dc, picture);
  }
  ReleaseDC(control, control_dc);
  // Cleared last, when memory_dc is complete, so that a paint arriving earlier returns at once.
  busy_loading = false;
}

void free_wizard_bitmap() {
  busy_loading = true;
  loaded = false;
  if (memory_dc != nullptr) {
    // The order matters: restore the old objects, delete the context, then delete the picture and
    // palette it had used.
    SelectObject(memory_dc, memory_dc_bitmap);
    SelectPalette(memory_dc, static_cast<HPALETTE>(memory_dc_palette), FALSE);
    DeleteDC(memory_dc);
  }
  memory_dc = nullptr;
  free_picture();
  if (fill_brush != nullptr)
    DeleteObject(fill_brush);
  fill_brush = nullptr;
}

// The module keeps ownership: callers must not delete the palette, and it is null when no picture
// is loaded.
HPALETTE wizard_palette() { return palette; }

void paint_wizard_bitmap(HWND control) {
  if (busy_loading)
    return;
  load_wizard_bitmap(false, control);
  if (memory_dc == nullptr)
    return;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(control, &ps);
  RECT client;
  GetClientRect(control, &client);
  DPtoLP(dc, reinterpret_cast<POINT*>(&client), 2);
  // Leaves a margin of one pixel on each side.
  const int area_width = client.right - client.left - 2;
  const int area_height = client.bottom - client.top - 2;
  const SIZE size = bitmap_size(picture);
  if (size.cx <= area_width || size.cy <= area_height)
    FillRect(dc, &client, fill_brush);
  // For a client width of 104 the area is 102: a picture 100 wide is drawn whole at x = 2, one 120
  // wide from x = 1 with its right 18 pixels cut off.
  const int width = size.cx <= area_width ? size.cx : area_width;
  const int height = size.cy <= area_height ? size.cy : area_height;
  const int x = size.cx <= area_width ? (area_width - size.cx) / 2 + 1 : 1;
  const int y = size.cy <= area_height ? (area_height - size.cy) / 2 + 1 : 1;
  // Both contexts need the palette realized before the copy, or the colour indices would not
  // match.
  RealizePalette(memory_dc);
  HPALETTE old = SelectPalette(dc, palette, FALSE);
  RealizePalette(dc);
  BitBlt(dc, x, y, width, height, memory_dc, 0, 0, SRCCOPY);
  SelectPalette(dc, old, FALSE);
  EndPaint(control, &ps);
}

void realize_wizard_palette(HWND window) {
  if (memory_dc == nullptr || RealizePalette(memory_dc) == GDI_ERROR)
    return;
  HDC dc = GetDC(window);
  HPALETTE old = SelectPalette(dc, palette, FALSE);
  // The first call was for the old palette. TRUE selects it as a background palette, so realizing
  // maps to colours already in the system palette where it can.
  SelectPalette(dc, palette, TRUE);
  RealizePalette(dc);
  SelectPalette(dc, old, TRUE);
  ReleaseDC(window, dc);
}

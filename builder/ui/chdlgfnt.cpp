// A dialog template is either classic (DLGTEMPLATE: style first, item count
// at offset 8, 18 bytes before the variable fields) or extended
// (DLGTEMPLATEEX: 1, 0xFFFF, then style at 12 and item count at 16, 26
// bytes). Menu, class and title follow as wide strings or ordinals
// (0xFFFF and a word); then, when the style has DS_SETFONT, the font field:
// the point size (classic) or point size, weight, italic and character set
// (extended), and the wide face name. The items begin at the next 4-byte
// boundary, which is why a font field that changes size moves them from
// one rounded end to the other.
#include "ui/chdlgfnt.h"

#include "messages.h"
#include "program.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"
#include "ui/message_loader.h"

#include <stdlib.h>
#include <string.h>

namespace {

const char kSourceName[] = "chdlgfnt";

const char kBoxCaption[] = "xxdmsg";
constexpr SIZE_T kSpareBytes = 64;
constexpr int kFaceLimit = 32;  // wide characters with the NUL

void show_template_box(const char* text) {
  builder_seam().message_box(nullptr, text, kBoxCaption, MB_OK | MB_ICONSTOP);
}

void report_template_failure(const char* step, const char* name) {
  show_template_box(step);
  char text[1000];
  if ((reinterpret_cast<ULONG_PTR>(name) >> 16) == 0) {  // a number, not a name
    char number[32];
    TK_PRINT(number, sizeof number, "resource %d", int(reinterpret_cast<ULONG_PTR>(name)));
    TK_PRINT(text, sizeof text, "Internal error: load_dialog_template failed for %s", number);
  } else {
    TK_PRINT(text, sizeof text, "Internal error: load_dialog_template failed for %s", name);
  }
  show_template_box(text);
}

size_t round4(size_t n) { return (n + 3) & ~size_t(3); }

// The offset behind a wide string or an ordinal at `at`; 0 past `size`.
size_t skip_name(const uint8_t* data, size_t size, size_t at) {
  if (at + 2 > size)
    return 0;
  const WORD first = *reinterpret_cast<const WORD*>(data + at);
  if (first == 0xFFFF)
    return at + 4 <= size ? at + 4 : 0;
  for (; at + 2 <= size; at += 2)
    if (*reinterpret_cast<const WORD*>(data + at) == 0)
      return at + 2;
  return 0;
}

}  // namespace

HGLOBAL load_dialog_template(HMODULE module, const char* name) {
  HRSRC found = FindResourceA(module, name, RT_DIALOG);
  if (found == nullptr) {
    report_template_failure("Internal Error: FindResource failed", name);
    return nullptr;
  }
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) {
    report_template_failure("Internal Error: LoadResource failed", name);
    return nullptr;
  }
  const DWORD size = SizeofResource(module, found);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + kSpareBytes);
  if (copy == nullptr) {
    report_template_failure("Internal Error: GlobalAlloc failed", name);
    return nullptr;
  }
  void* target = GlobalLock(copy);
  if (target == nullptr) {
    GlobalFree(copy);
    report_template_failure("Internal Error: GlobalLock failed", name);
    return nullptr;
  }
  memcpy(target, data, size);
  GlobalUnlock(copy);
  return copy;
}

bool set_dialog_font_and_style(HGLOBAL copy, const char* face, WORD points, DWORD style) {
  const size_t capacity = GlobalSize(copy);
  uint8_t* data = static_cast<uint8_t*>(GlobalLock(copy));
  if (data == nullptr || capacity < 18 + kSpareBytes)
    return false;
  const size_t size = capacity - kSpareBytes;
  const bool extended = *reinterpret_cast<WORD*>(data + 2) == 0xFFFF;
  DWORD* style_field = reinterpret_cast<DWORD*>(data + (extended ? 12 : 0));
  const WORD items = *reinterpret_cast<WORD*>(data + (extended ? 16 : 8));
  const bool had_font = (*style_field & DS_SETFONT) != 0;
  const size_t header = extended ? 6 : 2;

  wchar_t wide_face[kFaceLimit] = {};
  const int face_chars = MultiByteToWideChar(CP_ACP, 0, face, -1, wide_face, kFaceLimit);
  const size_t new_field = header + (face_chars > 0 ? face_chars : 1) * sizeof(wchar_t);

  size_t field = extended ? 26 : 18;
  for (int i = 0; i < 3 && field != 0; ++i)  // menu, class, title
    field = skip_name(data, size, field);
  size_t old_field = 0;
  if (field != 0 && had_font) {
    const size_t name_end = skip_name(data, size, field + header);
    old_field = name_end != 0 ? name_end - field : 0;
    if (old_field == 0)
      field = 0;
  }
  if (field == 0 || round4(field + new_field) + (size - round4(field + old_field)) > capacity) {
    GlobalUnlock(copy);
    return false;
  }
  *style_field |= DS_SETFONT | style;
  if (new_field != old_field && items != 0) {
    const size_t from = round4(field + old_field);
    const size_t to = round4(field + new_field);
    if (from < size)
      memmove(data + to, data + from, size - from);
  }
  *reinterpret_cast<WORD*>(data + field) = points;
  memset(data + field + header, 0, new_field - header);
  memcpy(data + field + header, wide_face, new_field - header);
  GlobalUnlock(copy);
  return true;
}

namespace {

// The template with the new font, locked (unlock and free with
// release_template); null on failure.
const DLGTEMPLATE* template_with_font(HMODULE module, const char* name, const char* face,
                                      WORD points, HGLOBAL* copy) {
  *copy = load_dialog_template(module, name);
  if (*copy == nullptr)
    return nullptr;
  if (set_dialog_font_and_style(*copy, face, points, 0))
    return static_cast<const DLGTEMPLATE*>(GlobalLock(*copy));
  GlobalFree(*copy);
  return nullptr;
}

void release_template(HGLOBAL copy) {
  GlobalUnlock(copy);
  GlobalFree(copy);
}

}  // namespace

INT_PTR dialog_box_with_font(HMODULE module, const char* name, HWND owner, DLGPROC procedure,
                             LPARAM parameter, const char* face, WORD points) {
  HGLOBAL copy;
  const DLGTEMPLATE* dialog = template_with_font(module, name, face, points, &copy);
  if (dialog == nullptr)
    return -1;
  const INT_PTR result = DialogBoxIndirectParamA(module, dialog, owner, procedure, parameter);
  release_template(copy);
  return result;
}

HWND create_dialog_with_font(HMODULE module, const char* name, HWND owner, DLGPROC procedure,
                             LPARAM parameter, const char* face, WORD points) {
  HGLOBAL copy;
  const DLGTEMPLATE* dialog = template_with_font(module, name, face, points, &copy);
  if (dialog == nullptr)
    return nullptr;
  HWND window = CreateDialogIndirectParamA(module, dialog, owner, procedure, parameter);
  release_template(copy);
  return window;
}

namespace {

constexpr UINT kJapaneseCodePage = 932;

// The face and size of strings 20000 and 20001, on code page 932 only.
bool code_page_font(char* face, size_t size, WORD* points) {
  if (builder_seam().ansi_code_page() != kJapaneseCodePage)
    return false;
  TK_COPY(face, size, load_string_resource(MSG_DIALOG_FACE));
  *points = static_cast<WORD>(atoi(load_string_resource(MSG_DIALOG_POINTS)));
  return true;
}

}  // namespace

INT_PTR dialog_box_for_code_page(int id, HWND owner, DLGPROC procedure) {
  char face[64];
  WORD points;
  return code_page_font(face, sizeof face, &points)
             ? dialog_box_with_font(program_instance, MAKEINTRESOURCEA(id), owner, procedure, 0,
                                    face, points)
             : DialogBoxParamA(program_instance, MAKEINTRESOURCEA(id), owner, procedure, 0);
}

HWND create_dialog_for_code_page(int id, HWND owner, DLGPROC procedure) {
  char face[64];
  WORD points;
  return code_page_font(face, sizeof face, &points)
             ? create_dialog_with_font(program_instance, MAKEINTRESOURCEA(id), owner, procedure,
                                       0, face, points)
             : CreateDialogParamA(program_instance, MAKEINTRESOURCEA(id), owner, procedure, 0);
}

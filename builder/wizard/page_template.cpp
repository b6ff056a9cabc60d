/*
 * Turns a dialog template's bytes into a list of controls, then creates those controls in a window
 * that already exists. Reading runs through one cursor that moves strictly forward, so the fields
 * must be taken in template order, even those whose values are dropped. The first read that would
 * pass the end makes the whole template fail. The two halves meet in PageControl, whose
 * creation_data still points into the template's bytes, so these must stay in memory until the
 * controls are built.
 */
#include "wizard/page_template.h"

#include "program.h"

namespace {

constexpr size_t kHeaderSize = 18;      // style, extended style, count, x, y, cx, cy
constexpr WORD kOrdinalMark = 0xFFFF;
constexpr size_t kClassLimit = 79;
constexpr size_t kTextLimit = 255;

const char* const kClassAtoms[] = {"BUTTON", "EDIT", "static", "LISTBOX", "SCROLLBAR",
                                   "COMBOBOX"};

// A cursor over the template's bytes that refuses every read past its end.
class TemplateReader {
 public:
  TemplateReader(const void* data, size_t size)
      : start_(static_cast<const uint8_t*>(data)), size_(size) {}

  // at_ never passes size_, so the subtraction cannot wrap. Bytes are put together low first: 01
  // then 50 (hex) gives 0x5001.
  bool Word(WORD* out) {
    if (size_ - at_ < 2)
      return false;
    *out = WORD(start_[at_] | start_[at_ + 1] << 8);
    at_ += 2;
    return true;
  }

  bool Dword(DWORD* out) {
    WORD low, high;
    if (!Word(&low) || !Word(&high))
      return false;
    *out = DWORD(low) | DWORD(high) << 16;
    return true;
  }

  // Comparing with the bytes left, rather than adding count to at_, keeps a huge count from
  // overflowing the check.
  bool Skip(size_t count) {
    if (size_ - at_ < count)
      return false;
    at_ += count;
    return true;
  }

  // A field that is either 0xFFFF and a number (*ordinal), or a
  // NUL-terminated wide string (*text as ANSI, cut to `limit` characters;
  // *ordinal -1). A header's empty field is a single 0 word.
  bool Field(int* ordinal, std::string* text, size_t limit) {
    *ordinal = -1;
    text->clear();
    WORD c;
    if (!Word(&c))
      return false;
    if (c == kOrdinalMark) {
      WORD number;
      if (!Word(&number))
        return false;
      *ordinal = number;
      return true;
    }
    std::wstring wide;
    while (c != 0) {
      wide.push_back(wchar_t(c));
      if (!Word(&c))
        return false;
    }
    // The cut comes after the whole string has been read, so the cursor stands behind its NUL
    // however long the text was.
    if (wide.size() > limit)
      wide.resize(limit);
    if (!wide.empty()) {
      // Room for two bytes for each of 255 characters. A conversion that fails returns 0 and
      // leaves the text empty.
      char narrow[2 * kTextLimit + 2];
      const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), narrow,
                                             sizeof narrow - 1, nullptr, nullptr);
      text->assign(narrow, length > 0 ? size_t(length) : 0);
    }
    return true;
  }

  // Counts from the template's start, not from the memory address: at offset 18 it skips 2 bytes,
  // at offset 20 none.
  bool AlignToDword() { return Skip((4 - at_ % 4) % 4); }

  const void* Here() const { return start_ + at_; }

 private:
  const uint8_t* start_;
  size_t size_;
  size_t at_ = 0;
};

bool read_item(TemplateReader* in, PageControl* control) {
  DWORD extended_style;
  WORD x, y, cx, cy;
  if (!in->AlignToDword() || !in->Dword(&control->style) || !in->Dword(&extended_style) ||
      !in->Word(&x) || !in->Word(&y) || !in->Word(&cx) || !in->Word(&cy) ||
      !in->Word(&control->id))
    return false;
  // The casts to short keep negative coordinates negative. With x 10 and cx 50 the right edge is
  // 60.
  control->rect = {short(x), short(y), short(x) + short(cx), short(y) + short(cy)};

  int atom;
  if (!in->Field(&atom, &control->class_name, kClassLimit))
    return false;
  if (atom >= 0) {
    // 0x80 gives index 0, BUTTON, and 0x85 gives 5, COMBOBOX; 0x86 gives 6, which is past the
    // table and fails the template.
    if ((atom & 0x0F) >= int(sizeof kClassAtoms / sizeof kClassAtoms[0]))
      return false;
    control->class_name = kClassAtoms[atom & 0x0F];
  }
  int number;
  if (!in->Field(&number, &control->text, kTextLimit))
    return false;
  if (number >= 0)
    control->text = "#" + std::to_string(number);

  WORD count;
  // Taken before the count is read, because the pointer handed to the control has to start at the
  // count word.
  control->creation_data = in->Here();
  if (!in->Word(&count) || !in->Skip(count))
    return false;
  if (count == 0)
    control->creation_data = nullptr;
  return true;
}

}  // namespace

bool read_page_template(const void* data, size_t size, std::vector<PageControl>* controls) {
  // After a failure the list may hold the items read so far, so callers must go by the return
  // value.
  controls->clear();
  TemplateReader in(data, size);
  DWORD style, extended_style;
  WORD count;
  if (size < kHeaderSize || !in.Dword(&style))
    return false;
  if (HIWORD(style) == kOrdinalMark)
    return false;  // the extended form: version 1 and 0xFFFF
  int ordinal;
  std::string menu, window_class, title, face;
  if (!in.Dword(&extended_style) || !in.Word(&count) || !in.Skip(8) ||
      !in.Field(&ordinal, &menu, kTextLimit) || !in.Field(&ordinal, &window_class, kTextLimit) ||
      !in.Field(&ordinal, &title, kTextLimit))
    return false;
  // Point size and face name exist only with DS_SETFONT; reading them without it would eat into
  // the first item.
  if ((style & DS_SETFONT) && (!in.Skip(2) || !in.Field(&ordinal, &face, kTextLimit)))
    return false;
  for (WORD i = 0; i < count; ++i) {
    PageControl control;
    if (!read_item(&in, &control))
      return false;
    controls->push_back(control);
  }
  return true;
}

bool build_page_controls(HWND frame, const std::vector<PageControl>& controls, WORD skip_id,
                         HWND first_after) {
  const HFONT font = reinterpret_cast<HFONT>(SendMessageA(frame, WM_GETFONT, 0, 0));
  HWND previous = first_after;
  for (const PageControl& control : controls) {
    if (control.id == skip_id)
      continue;
    // MapDialogRect converts in place, so it works on a copy and the list keeps its dialog units.
    RECT place = control.rect;
    MapDialogRect(frame, &place);
    HWND window = CreateWindowExA(
        WS_EX_NOPARENTNOTIFY, control.class_name.c_str(), control.text.c_str(),
        control.style | WS_CHILD, place.left, place.top, place.right - place.left,
        place.bottom - place.top, frame, reinterpret_cast<HMENU>(UINT_PTR(control.id)),
        program_instance, const_cast<void*>(control.creation_data));
    // Controls created before the failure stay in the frame; show_page removes them when it next
    // changes the page.
    if (window == nullptr)
      return false;
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The z-order of the children is the tab order, so each control goes behind the previous one
    // to keep the template's order.
    SetWindowPos(window, previous != nullptr ? previous : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = window;
  }
  return true;
}

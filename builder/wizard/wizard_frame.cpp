// The frame builds each page's controls itself from the page's classic
// template (page_template.h) instead of running a child dialog per page:
// the controls are then the frame's own children, so the dialog manager's
// tabbing, default button and Esc handling, the engine callbacks' status
// line (4001) and meter (4003) and the busy cursor all reach them through
// the frame.
//
// The side picture is painted by control 8106's own paint (subclassed);
// activation and palette changes only invalidate it, so that a paint never
// asks for another one.
#include "wizard/wizard_frame.h"

#include "build/archive_validation.h"
#include "build/build_settings.h"
#include "check.h"
#include "messages.h"
#include "program.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"
#include "support/window_utils.h"
#include "ui/boxes.h"
#include "ui/busy_cursor.h"
#include "ui/help.h"
#include "ui/message_loader.h"
#include "ui/wizbmp.h"
#include "wizard/page_template.h"
#include "wizard/wizard.h"
#include "wizard/wizard_ids.h"
#include "wizard/wizard_mail.h"
#include "wizard/wizard_pages.h"

#include <string.h>

#include <initializer_list>
#include <vector>

uint8_t wizard_build_running = 0;

namespace {

const char kSourceName[] = "wizard_frame";

constexpr size_t kPageNameSize = 64;
constexpr uintptr_t kFrameOpen = 1;
constexpr int kFontPoints = 8;
constexpr size_t kHandOverPathLimit = 260;
const char kTemplateProblem[] = "DLGERR_RESOURCE_PROBLEM";
const char kFrameIcon[] = "WINSFX";

struct WizardState {
  HWND frame = nullptr;
  PageProcedure page = nullptr;
  char page_name[kPageNameSize] = {};
  HWND back = nullptr;
  HWND next = nullptr;
  HWND finish = nullptr;
  HWND close = nullptr;
  HWND hint = nullptr;
  HICON icon = nullptr;
  HFONT bold_font = nullptr;
  HFONT normal_font = nullptr;
  uint16_t help_topic = 0;
  bool centred = false;
  bool separators_subclassed = false;
  WNDPROC bitmap_procedure = nullptr;
  HHOOK filter_hook = nullptr;
};

WizardState wizard;

void create_fonts() {
  if (wizard.bold_font != nullptr)
    return;
  HDC screen = GetDC(nullptr);
  const int height = -(GetDeviceCaps(screen, LOGPIXELSY) * kFontPoints / 72);
  ReleaseDC(nullptr, screen);
  wizard.bold_font = CreateFontA(height, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                 "MS Shell Dlg");
  wizard.normal_font = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                   0, 0, "MS Shell Dlg");
}

// F1 in a dialog box of the thread, while nothing is open over the frame:
// the current page's help (the Help button's command). A held left button
// is let go first, so that the control under it does not stay captured.
LRESULT CALLBACK f1_filter(int code, WPARAM wparam, LPARAM lparam) {
  const MSG* message = reinterpret_cast<const MSG*>(lparam);
  if (code == MSGF_DIALOGBOX && message != nullptr &&
      (message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN) &&
      message->wParam == VK_F1 && main_window != nullptr &&
      GetLastActivePopup(main_window) == main_window) {
    if (GetKeyState(VK_LBUTTON) < 0)
      PostMessageA(message->hwnd, WM_LBUTTONUP, 0, 0);
    PostMessageA(main_window, WM_COMMAND, IDC_WIZ_HELP, 0);
    return 1;
  }
  return CallNextHookEx(wizard.filter_hook, code, wparam, lparam);
}

// Controls 999 and 998 on the new shell: an etched line, the shadow
// colour along the top row and the highlight colour below it.
LRESULT CALLBACK separator_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PAINT)
    return DefWindowProcA(window, message, wparam, lparam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT line;
  GetClientRect(window, &line);
  line.bottom = line.top + 1;
  FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
  OffsetRect(&line, 0, 1);
  FillRect(dc, &line, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
  EndPaint(window, &paint);
  return 0;
}

// Gives controls 999 and 998 the separator procedure; with `repaint`, one
// that did not have it yet is drawn anew.
void subclass_separators(bool repaint) {
  for (int id : {IDC_WIZ_SEPARATOR, IDC_WIZ_SEPARATOR_2}) {
    HWND separator = GetDlgItem(wizard.frame, id);
    if (separator == nullptr)
      continue;
    const LONG_PTR own = reinterpret_cast<LONG_PTR>(separator_procedure);
    if (SetWindowLongPtrA(separator, GWLP_WNDPROC, own) != own && repaint)
      InvalidateRect(separator, nullptr, TRUE);
  }
}

// Button styles change only when they differ: a button draws every change.
void set_button_style(HWND button, LONG style) {
  if ((GetWindowLongA(button, GWL_STYLE) & 0x0F) != style)
    SendMessageA(button, BM_SETSTYLE, WPARAM(style), TRUE);
}

void make_plain_button(HWND button) { set_button_style(button, BS_PUSHBUTTON); }

LRESULT CALLBACK bitmap_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    paint_wizard_bitmap(window);
    // Without a picture nothing validated the control.
    if (wizard_palette() == nullptr)
      ValidateRect(window, nullptr);
    return 0;
  }
  return CallWindowProcA(wizard.bitmap_procedure, window, message, wparam, lparam);
}

RECT page_area() {
  RECT area = {};
  HWND place = GetDlgItem(wizard.frame, IDC_WIZ_PAGE_AREA);
  GetWindowRect(place, &area);
  MapWindowPoints(nullptr, wizard.frame, reinterpret_cast<POINT*>(&area), 2);
  return area;
}

// A page's control: a child of the frame in the page area, but the area
// itself.
bool is_page_control(HWND child, const RECT& area) {
  if (child == nullptr || GetParent(child) != wizard.frame ||
      GetDlgCtrlID(child) == IDC_WIZ_PAGE_AREA)
    return false;
  RECT place, overlap;
  GetWindowRect(child, &place);
  MapWindowPoints(nullptr, wizard.frame, reinterpret_cast<POINT*>(&place), 2);
  return IntersectRect(&overlap, &place, &area) != FALSE;
}

void destroy_page_controls(const RECT& area) {
  std::vector<HWND> doomed;
  for (HWND child = GetWindow(wizard.frame, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT))
    if (is_page_control(child, area))
      doomed.push_back(child);
  for (HWND child : doomed) DestroyWindow(child);
}

// The controls of the template `name`; false when it is missing or cannot
// be read.
bool load_page_template(const char* name, std::vector<PageControl>* controls) {
  HRSRC found = FindResourceA(program_instance, name, RT_DIALOG);
  HGLOBAL loaded = found != nullptr ? LoadResource(program_instance, found) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  return data != nullptr &&
         read_page_template(data, SizeofResource(program_instance, found), controls);
}

void show_template_problem() {
  builder_seam().message_box(wizard.frame, kTemplateProblem, nullptr, MB_OK);
}

// An archive path from a second builder. It is taken only while nothing is
// open over the frame and no build or check runs; otherwise the author is
// told that no file can be opened now.
void receive_archive(bool waiting, const char* path) {
  set_frame_property(kFrameOpen);
  HWND popup = GetLastActivePopup(wizard.frame);
  SetForegroundWindow(popup);
  if (popup != wizard.frame || is_busy() || wizard_build_running) {
    builder_seam().message_box(wizard.frame, load_string_resource(MSG_CANNOT_OPEN_NOW),
                               kProgramTitle, MB_OK);
    return;
  }
  clear_archive_names();
  build_settings.archive = FidString(path, CodePage::kAnsi);
  if (waiting)
    show_page(kArchivePage, archive_page);
  else
    show_page(kKindPage, kind_page);
}

void hand_over(WPARAM waiting, LPARAM atom) {
  char path[kHandOverPathLimit + 1] = {};
  GlobalGetAtomNameA(ATOM(atom), path, sizeof path);
  GlobalDeleteAtom(ATOM(atom));
  receive_archive(waiting != 0, path);
}

// WM_COPYDATA: a path of at most 260 characters and its NUL; anything else
// is refused (FALSE to the sender).
bool copy_data(const COPYDATASTRUCT* data) {
  if (data == nullptr || data->dwData != WM_WIZ_HAND_OVER || data->lpData == nullptr ||
      data->cbData == 0 || data->cbData > kHandOverPathLimit + 1)
    return false;
  const char* text = static_cast<const char*>(data->lpData);
  if (memchr(text, 0, data->cbData) == nullptr)
    return false;
  receive_archive(true, text);
  return true;
}

void initialise_frame(HWND frame) {
  wizard.frame = frame;
  main_window = frame;
  if (windows_family.new_shell) {
    HICON big = static_cast<HICON>(
        LoadImageA(program_instance, kFrameIcon, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    SetWindowLongPtrA(frame, GWL_EXSTYLE,
                      GetWindowLongPtrA(frame, GWL_EXSTYLE) | WS_EX_APPWINDOW);
    SetWindowLongPtrA(frame, GWL_STYLE, GetWindowLongPtrA(frame, GWL_STYLE) & ~WS_SYSMENU);
    SetWindowPos(frame, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    SendMessageA(frame, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  }
  wizard.icon = static_cast<HICON>(LoadImageA(program_instance, kFrameIcon, IMAGE_ICON, 0, 0, 0));
  set_frame_property(kFrameOpen);
  wizard.back = GetDlgItem(frame, IDC_WIZ_BACK);
  wizard.next = GetDlgItem(frame, IDC_WIZ_NEXT);
  wizard.finish = GetDlgItem(frame, IDC_WIZ_FINISH);
  wizard.close = GetDlgItem(frame, IDC_WIZ_CLOSE);
  wizard.hint = GetDlgItem(frame, IDC_WIZ_HINT);
  SendMessageA(wizard.next, WM_SETFONT, reinterpret_cast<WPARAM>(wizard.bold_font), FALSE);
  if (!wizard.centred) {
    center_window(frame, nullptr, nullptr, true);
    wizard.centred = true;
  }
  for (HWND normal : {GetDlgItem(frame, IDC_WIZ_HELP), wizard.back, wizard.close, wizard.finish,
                      wizard.hint})
    SendMessageA(normal, WM_SETFONT, reinterpret_cast<WPARAM>(wizard.normal_font), FALSE);
  EnableWindow(wizard.finish, FALSE);
  PostMessageA(frame, WM_WIZ_SHOW_FIRST_PAGE, 0, 0);
  SetWindowTextA(frame, kProgramTitle);
  if (windows_family.new_shell && !wizard.separators_subclassed) {
    subclass_separators(false);
    wizard.separators_subclassed = true;
  }
  realize_wizard_palette(frame);
}

void show_first_page() {
  HWND picture = GetDlgItem(wizard.frame, IDC_WIZ_BITMAP);
  wizard.bitmap_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(picture, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(bitmap_procedure)));
  show_page(wizard.page_name, wizard.page);
}

INT_PTR call_page(UINT message, WPARAM wparam, LPARAM lparam) {
  return wizard.page != nullptr ? wizard.page(wizard.frame, message, wparam, lparam) : 0;
}

// The frame's own commands; false for those the page handles alone.
bool frame_command(WPARAM wparam, LPARAM lparam) {
  switch (LOWORD(wparam)) {
    case IDC_WIZ_HELP:
      show_help_topic(wizard.frame, kHelpContext, wizard.help_topic);
      return true;
    case IDCANCEL:
    case IDC_WIZ_CLOSE:
      if (!is_busy() && call_page(WM_COMMAND, wparam, lparam) == 0)
        EndDialog(wizard.frame, LOWORD(wparam));
      return true;
    case IDC_WIZ_FINISH:
      if (call_page(WM_COMMAND, wparam, lparam) == 0)
        show_page(kBuildPage, build_page);
      return true;
  }
  return false;
}

void realize_and_repaint() {
  realize_wizard_palette(GetDlgItem(wizard.frame, IDC_WIZ_BITMAP));
  realize_wizard_palette(wizard.frame);
  PostMessageA(wizard.frame, WM_WIZ_REPAINT_BITMAP, 0, 0);
}

INT_PTR CALLBACK frame_procedure(HWND frame, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETCURSOR:
      set_cursor_for_state();
      SetWindowLongPtrA(frame, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_INITDIALOG:
      initialise_frame(frame);
      return FALSE;
    case WM_COMMAND:
      if (frame_command(wparam, lparam))
        return TRUE;
      break;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE)
        realize_and_repaint();
      break;
    case WM_PALETTECHANGED:
      if (reinterpret_cast<HWND>(wparam) != frame)
        InvalidateRect(GetDlgItem(frame, IDC_WIZ_BITMAP), nullptr, FALSE);
      return TRUE;
    case WM_WIZ_REPAINT_BITMAP:
      InvalidateRect(GetDlgItem(frame, IDC_WIZ_BITMAP), nullptr, FALSE);
      return TRUE;
    case WM_WIZ_SHOW_FIRST_PAGE:
      show_first_page();
      return TRUE;
    case WM_WIZ_HAND_OVER:
      hand_over(wparam, lparam);
      return TRUE;
    case WM_COPYDATA:
      SetWindowLongPtrA(frame, DWLP_MSGRESULT,
                        copy_data(reinterpret_cast<const COPYDATASTRUCT*>(lparam)));
      return TRUE;
    case WM_DESTROY:
      if (wizard.icon != nullptr)
        DestroyIcon(wizard.icon);
      wizard.icon = nullptr;
      RemovePropA(frame, kProgramTitle);
      break;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(wizard.icon);
  }
  if (wizard.frame == nullptr)
    return FALSE;
  return call_page(message, wparam, lparam);
}

}  // namespace

void show_page(const char* name, PageProcedure procedure) {
  if (strlen(name) >= kPageNameSize)
    TK_FAIL();
  std::vector<PageControl> controls;
  if (!load_page_template(name, &controls)) {
    show_template_problem();
    return;
  }
  const RECT area = page_area();
  destroy_page_controls(area);
  const bool built = build_page_controls(wizard.frame, controls, IDC_WIZ_PAGE_AREA,
                                         GetDlgItem(wizard.frame, IDC_WIZ_PAGE_AREA));
  InvalidateRect(wizard.frame, &area, TRUE);
  if (!built) {
    show_template_problem();
    return;
  }
  wizard.page = procedure;
  if (name != wizard.page_name)
    TK_COPY(wizard.page_name, sizeof wizard.page_name, name);
  EnableWindow(wizard.back, TRUE);
  EnableWindow(wizard.next, TRUE);
  make_plain_button(wizard.back);
  set_default_button(IDC_WIZ_NEXT);
  procedure(wizard.frame, WM_INITDIALOG, 0, 0);
  // Next has the focus unless the page gave it to one of its controls (set
  // once, after the page's start: a button draws each change at once).
  if (!is_page_control(GetFocus(), area))
    SetFocus(IsWindowEnabled(wizard.next) ? wizard.next : wizard.frame);
  if (windows_family.new_shell)
    subclass_separators(true);
  UpdateWindow(wizard.frame);
}

const char* current_page_name() { return wizard.page_name; }

void set_hint_text(const char* text, bool bold) {
  char shown[1025];
  if (GetWindowTextA(wizard.hint, shown, sizeof shown) == 0 || strcmp(shown, text) != 0)
    SetWindowTextA(wizard.hint, text);
  const HFONT font = bold ? wizard.bold_font : wizard.normal_font;
  if (reinterpret_cast<HFONT>(SendMessageA(wizard.hint, WM_GETFONT, 0, 0)) != font)
    SendMessageA(wizard.hint, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void set_help_topic(uint16_t topic) { wizard.help_topic = topic; }

void start_page(uint16_t topic, uint32_t hint) {
  set_help_topic(topic);
  set_hint_text(hint != 0 ? load_string_resource(hint) : "", false);
}

HWND frame_button(int id) { return GetDlgItem(wizard.frame, id); }

void set_default_button(int id) {
  if (LOWORD(SendMessageA(wizard.frame, DM_GETDEFID, 0, 0)) != id)
    SendMessageA(wizard.frame, DM_SETDEFID, WPARAM(id), 0);
  for (HWND button : {wizard.next, wizard.finish})
    set_button_style(button, GetDlgCtrlID(button) == id ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
}

void set_frame_property(uintptr_t value) {
  SetPropA(wizard.frame, kProgramTitle, reinterpret_cast<HANDLE>(value));
}

int run_wizard() {
  create_fonts();
  if (wizard.filter_hook == nullptr)
    wizard.filter_hook = SetWindowsHookExA(WH_MSGFILTER, f1_filter, nullptr, GetCurrentThreadId());
  wizard.page = welcome_page;
  TK_COPY(wizard.page_name, sizeof wizard.page_name, kWelcomePage);

  HMODULE controls = LoadLibraryA("COMCTL32");
  using InitFunction = void(WINAPI*)();
  auto initialise = controls != nullptr
                        ? reinterpret_cast<InitFunction>(reinterpret_cast<void*>(
                              GetProcAddress(controls, "InitCommonControls")))
                        : nullptr;
  if (initialise == nullptr) {
    if (controls != nullptr)
      FreeLibrary(controls);
    return 0;
  }
  initialise();
  const INT_PTR result = DialogBoxParamA(program_instance, MAKEINTRESOURCEA(IDD_WIZARD_FRAME),
                                         main_window, frame_procedure, 0);
  release_mail_library();
  free_wizard_bitmap();
  FreeLibrary(controls);
  wizard.frame = nullptr;
  wizard.page = nullptr;
  wizard.page_name[0] = 0;
  main_window = nullptr;
  return int(result);
}

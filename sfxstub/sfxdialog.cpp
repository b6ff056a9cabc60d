// The edition's main dialog: its set-up (caption, texts, placement). The
// flows behind its buttons live with the editions.
#include "sfxstub.h"

// The own file name: the part of the own path after its last separator.
const char* sfx_own_name() {
  const char* name = sfx_own_path;
  for (const char* p = sfx_own_path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':')
      name = p + 1;
  return name;
}

static void centre_on_screen(HWND dialog) {
  RECT box;
  GetWindowRect(dialog, &box);
  int width = box.right - box.left, height = box.bottom - box.top;
  SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

static void set_caption(HWND dialog) {
  char caption[300];
  SFX_PRINT(caption, sizeof caption, "%s - %s", SFX_CAPTION, sfx_own_name());
  if (sfx_config.flags & SFX_WINDOW_TITLE)
    SFX_COPY(caption, sizeof caption, sfx_title[0] ? sfx_title : sfx_message(MSG_SETUP_CAPTION));
  SetWindowTextA(dialog, caption);
}

static void init_dialog(HWND dialog) {
  bool silent = (sfx_config.flags & SFX_SILENT) != 0;
  if (silent) {
    SetWindowLongPtrA(dialog, GWL_STYLE, GetWindowLongPtrA(dialog, GWL_STYLE) & ~WS_VISIBLE);
    SetWindowLongPtrA(dialog, GWL_EXSTYLE,
                      GetWindowLongPtrA(dialog, GWL_EXSTYLE) | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
  } else {
    centre_on_screen(dialog);
    ShowWindow(GetDlgItem(dialog, 201), SW_HIDE);
  }
#if SFX_INSTALL
  if (sfx_icon) {
    SendDlgItemMessageA(dialog, 120, STM_SETICON, reinterpret_cast<WPARAM>(sfx_icon), 0);
    SetWindowLongPtrA(dialog, GWL_EXSTYLE, GetWindowLongPtrA(dialog, GWL_EXSTYLE) | WS_EX_APPWINDOW);
    SetWindowLongPtrA(dialog, GWL_STYLE, GetWindowLongPtrA(dialog, GWL_STYLE) & ~WS_SYSMENU);
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(sfx_icon));
  }
  SetDlgItemTextA(dialog, 101, sfx_dialog_text);
  set_caption(dialog);
  if (sfx_config.flags & SFX_NO_ABOUT)
    SetDlgItemTextA(dialog, 112, "&Info...");
#else
  CheckDlgButton(dialog, 102, sfx_overwrite_all ? BST_CHECKED : BST_UNCHECKED);
  const char* name = sfx_own_name();
  char text[300];
  SFX_PRINT(text, sizeof text, sfx_message(MSG_DIALOG_TEXT),
            lstrlenA(name) > 24 ? sfx_message(MSG_THIS_FILE) : name);
  SetDlgItemTextA(dialog, 101, text);
  set_caption(dialog);
#endif
  sfx_main_window = dialog;
  if (!silent)
    SetForegroundWindow(dialog);
}

INT_PTR CALLBACK sfx_main_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      init_dialog(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

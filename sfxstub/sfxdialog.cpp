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

#if !SFX_INSTALL
// TMP, else TEMP (each when set, not empty and short enough), else the
// Windows folder's "TEMP", made when missing; no trailing separator.
static void temporary_base(char* folder, DWORD room) {
  DWORD length = GetEnvironmentVariableA("TMP", folder, room);
  if (length == 0 || length >= room)
    length = GetEnvironmentVariableA("TEMP", folder, room);
  if (length == 0 || length >= room) {
    UINT got = GetWindowsDirectoryA(folder, room);
    SFX_CHECK(got != 0 && got < room);
    if (folder[got - 1] != '\\')
      SFX_APPEND(folder, room, "\\");
    SFX_APPEND(folder, room, sfx_message(MSG_TEMP_NAME));
    CreateDirectoryA(folder, nullptr);
    length = static_cast<DWORD>(lstrlenA(folder));
  }
  while (length > 3 && (folder[length - 1] == '\\' || folder[length - 1] == '/'))
    folder[--length] = 0;
}
#endif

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
  SendDlgItemMessageA(dialog, 106, EM_LIMITTEXT, MAX_PATH, 0);
  char folder[MAX_PATH + 1];
  if (!sfx_default_folder[0])
    temporary_base(folder, sizeof folder);
  else if (!lstrcmpA(sfx_default_folder, "."))
    GetCurrentDirectoryA(sizeof folder, folder);
  else
    SFX_COPY(folder, sizeof folder, sfx_default_folder);
  SetDlgItemTextA(dialog, 106, folder);
  if (!sfx_command[0] && !silent)
    ShowWindow(GetDlgItem(dialog, 111), SW_HIDE);
  const char* name = sfx_own_name();
  char text[300];
  SFX_PRINT(text, sizeof text, sfx_message(MSG_DIALOG_TEXT),
            lstrlenA(name) > 24 ? sfx_message(MSG_THIS_FILE) : name);
  SetDlgItemTextA(dialog, 101, text);
  set_caption(dialog);
#endif
  sfx_main_window = dialog;
  if (sfx_automatic || silent)
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  if (!silent)
    SetForegroundWindow(dialog);
}

#if !SFX_INSTALL
static void unzip(HWND dialog) {
  SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  sfx_overwrite_all = IsDlgButtonChecked(dialog, 102) == BST_CHECKED;
  char folder[MAX_PATH + 1] = {0};
  GetDlgItemTextA(dialog, 106, folder, sizeof folder);
  if (!folder[0]) {
    MessageBoxA(dialog, sfx_message(MSG_NO_FOLDER), SFX_CAPTION, MB_OK | MB_ICONSTOP);
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    return;
  }
  SetDlgItemTextA(dialog, 109, "");
  if (!sfx_ask_password(dialog)) {
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    return;
  }
  sfx_files = 0;
  int result = sfx_extract_archive(folder);
  SetDlgItemTextA(dialog, 109, "");
  bool quiet = sfx_automatic || (sfx_config.flags & SFX_SILENT);
  if (result != 0) {
    SetDlgItemTextA(dialog, 109, sfx_message(MSG_UNZIP_ABORTED));
    sfx_exit_code = 2;
    EndDialog(dialog, 0);
    return;
  }
  char done[300];
  SFX_PRINT(done, sizeof done, sfx_message(MSG_FILES_UNZIPPED), static_cast<int>(sfx_files));
  SetDlgItemTextA(dialog, 109, done);
  if (!quiet)
    MessageBoxA(dialog, done, SFX_CAPTION, MB_OK);
  if (quiet)
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}
#endif

static INT_PTR handle(HWND dialog, UINT message, WPARAM wparam) {
  switch (message) {
    case WM_INITDIALOG:
      init_dialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
#if !SFX_INSTALL
        case IDOK:
          unzip(dialog);
          return TRUE;
#endif
      }
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK sfx_main_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  INT_PTR handled = handle(dialog, message, wparam);
  // A silent dialog stays out of sight whatever showed it.
  if ((sfx_config.flags & SFX_SILENT) && IsWindowVisible(dialog))
    ShowWindow(dialog, SW_HIDE);
  return handled;
}

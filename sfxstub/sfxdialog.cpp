// The edition's main dialog: its set-up (caption, texts, placement) and, in
// the standard edition, its buttons: Unzip, open the file afterwards, Run
// the main archiver, Browse, Help, About.
#include "sfxstub.h"
#include "sfxinst.h"

#include <shellapi.h>
#include <shlobj.h>

// Runs the self-extractor's window from first message to close. Messages enter through the dialog
// procedure, which passes them to one switch; WM_INITDIALOG fills the controls from the
// configuration globals and publishes the window in sfx_main_window. An automatic or silent run
// posts IDOK to itself, so it takes the same path as a click. In the standard edition that path
// reads the controls back, asks for the password, extracts and may open a command; the install
// edition hands OK and Cancel to the sfx_setup functions instead. Control numbers such as 106
// (folder) and 109 (status) tie the steps together.
static const char kSourceName[] = "sfxdialog";

// The own file name: the part of the own path after its last separator.
const char* sfx_own_name() {
  const char* name = sfx_own_path;
  // Each separator moves the start one past itself, so the last one wins: "C:\dl\pack.exe" and
  // "C:pack.exe" both give "pack.exe". A path without separators is returned whole.
  for (const char* p = sfx_own_path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':')
      name = p + 1;
  return name;
}

#if !SFX_INSTALL
// TMP, else TEMP (each when set, not empty and short enough), else the
// Windows folder's "TEMP", made when missing; no trailing separator.
static void temporary_base(char* folder, DWORD room) {
  // The call returns 0 for a missing variable and the needed size when the buffer is too small, so
  // one test against 0 and room covers both cases.
  DWORD length = GetEnvironmentVariableA("TMP", folder, room);
  if (length == 0 || length >= room)
    length = GetEnvironmentVariableA("TEMP", folder, room);
  if (length == 0 || length >= room) {
    UINT got = GetWindowsDirectoryA(folder, room);
    SFX_CHECK(got != 0 && got < room);
    // Windows ends this path with a backslash only when it is a drive root, hence the test before
    // appending.
    if (folder[got - 1] != '\\')
      SFX_APPEND(folder, room, "\\");
    SFX_APPEND(folder, room, sfx_message(MSG_TEMP_NAME));
    CreateDirectoryA(folder, nullptr);
    length = static_cast<DWORD>(lstrlenA(folder));
  }
  // Stopping at three characters keeps a root such as "C:\" intact; "C:" alone would mean the
  // drive's current folder.
  while (length > 3 && (folder[length - 1] == '\\' || folder[length - 1] == '/'))
    folder[--length] = 0;
}
#endif

static void centre_on_screen(HWND dialog) {
  RECT box;
  GetWindowRect(dialog, &box);
  int width = box.right - box.left, height = box.bottom - box.top;
  // With a 1024-pixel screen and a 400-pixel dialog the left edge is (1024 - 400) / 2 = 312.
  // SWP_NOSIZE makes the two zero sizes ignored.
  SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

static void set_caption(HWND dialog) {
  char caption[300];
  SFX_PRINT(caption, sizeof caption, "%s - %s", SFX_CAPTION, sfx_own_name());
  // The flag replaces the default caption completely: the configured title if there is one, else
  // the set-up text.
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
  // The limit matches the MAX_PATH + 1 buffer that unzip reads this field into, leaving one byte
  // for the terminator.
  SendDlgItemMessageA(dialog, 106, EM_LIMITTEXT, MAX_PATH, 0);
  char folder[MAX_PATH + 1];
  // An empty default means the temporary folder, "." means the current folder at start, and other
  // text is shown as it stands.
  if (!sfx_default_folder[0])
    temporary_base(folder, sizeof folder);
  else if (!lstrcmpA(sfx_default_folder, "."))
    GetCurrentDirectoryA(sizeof folder, folder);
  else
    SFX_COPY(folder, sizeof folder, sfx_default_folder);
  SetDlgItemTextA(dialog, 106, folder);
  if (sfx_command[0]) {
    CheckDlgButton(dialog, 111, BST_CHECKED);
    char label[300];
    SFX_COPY(label, sizeof label, sfx_message(MSG_OPEN_AFTER_LABEL));
    // Up to 10 characters fit on the check box itself: "setup.exe" (9) joins the label, while
    // "install.exe" (11) goes to control 103.
    if (lstrlenA(sfx_command) <= 10)
      SFX_APPEND(label, sizeof label, sfx_command);
    else
      SetDlgItemTextA(dialog, 103, sfx_command);
    SetDlgItemTextA(dialog, 111, label);
  } else if (!silent) {
    ShowWindow(GetDlgItem(dialog, 111), SW_HIDE);
  }
  const char* name = sfx_own_name();
  char text[300];
  SFX_PRINT(text, sizeof text, sfx_message(MSG_DIALOG_TEXT),
            lstrlenA(name) > 24 ? sfx_message(MSG_THIS_FILE) : name);
  SetDlgItemTextA(dialog, 101, text);
  set_caption(dialog);
#endif
  // Set before the command is posted, because the error boxes and the abort prompt use this window
  // as their owner.
  sfx_main_window = dialog;
  // Posted, not sent: the command is handled only after WM_INITDIALOG has returned and the set-up
  // is complete.
  if (sfx_automatic || silent)
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  if (!silent)
    SetForegroundWindow(dialog);
}

static void show_about(HWND dialog) {
  char text[kAboutTextSize + 120];
  SFX_COPY(text, sizeof text, sfx_about_text);
  SFX_APPEND(text, sizeof text, "\n\nTarlok Self-Extractor\nKorvane");
  MessageBoxA(dialog, text, SFX_CAPTION, MB_OK);
}

#if !SFX_INSTALL
// Returns 0 after showing an error box, else the shell's code. Both shell calls report success as
// a value above 32, so a failed FindExecutableA skips the launch and falls through to the
// run-error box with its own code.
static int sfx_open_after(HWND dialog, const char* program, const char* parameters) {
  char found[MAX_PATH + 1];
  INT_PTR code = reinterpret_cast<INT_PTR>(FindExecutableA(program, nullptr, found));
  if (code == SE_ERR_NOASSOC) {
    SFX_PRINT(sfx_message_buffer, sizeof sfx_message_buffer, sfx_message(MSG_NO_ASSOCIATION),
              program);
    MessageBoxA(dialog, sfx_message_buffer, SFX_CAPTION, MB_OK | MB_ICONSTOP);
    return 0;
  }
  if (code > 32) {
    // A null verb asks the shell for the file type's default action.
    const char* verb = (sfx_config.flags & SFX_INSTALL_VERB) ? "Install" : nullptr;
    code = reinterpret_cast<INT_PTR>(ShellExecuteA(dialog, verb, program,
                                                   parameters[0] ? parameters : nullptr, nullptr,
                                                   SW_SHOWNORMAL));
  }
  if (code <= 32) {
    SFX_PRINT(sfx_message_buffer, sizeof sfx_message_buffer, sfx_message(MSG_RUN_ERROR),
              static_cast<int>(code), program);
    MessageBoxA(dialog, sfx_message_buffer, SFX_CAPTION, MB_OK);
    return 0;
  }
  return static_cast<int>(code);
}

// The registered open command of the main archiver, its program (quoted or
// up to the first blank) followed by the own path in quotes.
static bool sfx_run_main_archiver(HWND dialog) {
  char command[MAX_PATH + 1] = {0};
  LONG size = sizeof command;
  // A held Shift key gives a negative state and takes the same way out as a missing registration,
  // without reading the registry.
  if (GetKeyState(VK_SHIFT) < 0 ||
      RegQueryValueA(HKEY_CLASSES_ROOT, "tarlok\\shell\\open\\command", command, &size) !=
          ERROR_SUCCESS) {
    MessageBoxA(dialog, sfx_message(MSG_NO_MAIN_ARCHIVER), SFX_CAPTION, MB_OK);
    return false;
  }
  char* end = command;
  if (*end == '"') {
    // The closing quote is kept in the program part: "C:\My Apps\t.exe" "%1" is cut right after
    // the first quoted string, so a path with blanks stays one argument.
    ++end;
    while (*end && *end != '"')
      ++end;
    if (*end)
      ++end;
  } else {
    while (*end && *end != ' ')
      ++end;
  }
  *end = 0;
  char line[2 * MAX_PATH + 8];
  SFX_PRINT(line, sizeof line, "%s \"%s\"", command, sfx_own_path);
  // The line ends in the own path and a quote, so its last four characters are exe" and
  // overwriting three of them turns pack.exe" into pack.zip" with the quote kept.
  if ((sfx_config.flags & SFX_SPANNED) && !(sfx_config.flags & SFX_SPAN_EXE)) {
    int length = lstrlenA(line);
    if (length > 4)
      CopyMemory(line + length - 4, "zip", 3);
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  // Closing the handles does not end the started program; the stub does not wait for it and closes
  // its own dialog.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EndDialog(dialog, 0);
  return true;
}

static void browse(HWND dialog) {
  BROWSEINFOA info = {};
  info.hwndOwner = dialog;
  info.lpszTitle = sfx_message(MSG_BROWSE_TITLE);
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
  if (!chosen)
    return;
  char path[MAX_PATH + 1];
  if (SHGetPathFromIDListA(chosen, path))
    SetDlgItemTextA(dialog, 106, path);
  // The shell allocated the item list and the caller must free it, also when it had no file system
  // path.
  CoTaskMemFree(chosen);
}

static void unzip(HWND dialog) {
  SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
  // Disabled so that a second extraction cannot be started from the button while this one handles
  // window messages; the ways out that keep the dialog open enable it again.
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
  const bool quiet = sfx_automatic || (sfx_config.flags & SFX_SILENT);
  if (!sfx_ask_password(dialog)) {
    // A run that went on by itself has no dialog the user chose to come
    // back to (a silent one none they could even see): the Cancel ends it.
    if (quiet)
      EndDialog(dialog, 0);
    else
      EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    return;
  }
  // The dialog can serve several extractions, so the count shown in the final text starts again at
  // zero.
  sfx_files = 0;
  sfx_meter_begin(dialog, 500);
  int result = sfx_extract_archive(folder);
  sfx_meter_end(dialog);
  SetDlgItemTextA(dialog, 109, "");
  if (result != 0) {
    SetDlgItemTextA(dialog, 109, sfx_message(MSG_UNZIP_ABORTED));
    // The user's Cancel at an overwrite question is no failure.
    if (result == 2)
      sfx_exit_code = 2;
    EndDialog(dialog, 0);
    return;
  }
  char done[300];
  SFX_PRINT(done, sizeof done, sfx_message(MSG_FILES_UNZIPPED), static_cast<int>(sfx_files));
  SetDlgItemTextA(dialog, 109, done);
  if (!quiet)
    MessageBoxA(dialog, done, SFX_CAPTION, MB_OK);
  if (IsDlgButtonChecked(dialog, 111) == BST_CHECKED) {
    // The folder becomes current first, so that a command given by a relative name is found among
    // the extracted files. If that fails, the command is not run and the dialog is not closed
    // here.
    if (!SetCurrentDirectoryA(folder)) {
      MessageBoxA(dialog, sfx_message(MSG_CHDIR_ERROR), SFX_CAPTION, MB_OK);
    } else if (sfx_command[0]) {
      if (sfx_arguments[0]) {
        // The blank is added only between two non-empty parts: "/a" and "/b" become "/a /b", while
        // an empty first part gives just "/b".
        if (sfx_parameters[0])
          SFX_APPEND(sfx_parameters, sizeof sfx_parameters, " ");
        SFX_APPEND(sfx_parameters, sizeof sfx_parameters, sfx_arguments);
      }
      sfx_open_after(dialog, sfx_command, sfx_parameters);
      EndDialog(dialog, 0);
    }
  }
  // Nobody is there to close a quiet run, so it posts the Cancel that ends the dialog.
  if (quiet)
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
}
#endif

static INT_PTR handle(HWND dialog, UINT message, WPARAM wparam) {
  switch (message) {
    case WM_INITDIALOG:
      init_dialog(dialog);
      return TRUE;
#if SFX_INSTALL
    case WM_QUERYENDSESSION:
      sfx_setup_clean_up(dialog);
      // A dialog procedure's TRUE only says the message was handled; the answer that lets the
      // session end has to be stored in DWLP_MSGRESULT.
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
#endif
    case WM_TIMER:
      return sfx_meter_tick(dialog, wparam);
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case 112:
          show_about(dialog);
          return TRUE;
#if SFX_INSTALL
        case IDOK:
          sfx_setup_command(dialog);
          return TRUE;
        case IDCANCEL:
          sfx_setup_cancel(dialog);
          return TRUE;
#else
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case IDOK:
          unzip(dialog);
          return TRUE;
        case 104: {
          const char* name = sfx_own_name();
          char text[800];
          SFX_PRINT(text, sizeof text, sfx_message(MSG_HELP_TEXT), name);
          MessageBoxA(dialog, text, SFX_CAPTION, MB_OK);
          return TRUE;
        }
        case 113:
          sfx_run_main_archiver(dialog);
          return TRUE;
        case 115:
          browse(dialog);
          return TRUE;
#endif
      }
      // FALSE leaves commands not listed here to the dialog manager's default handling.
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

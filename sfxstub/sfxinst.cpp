// The installation edition: unzip into a new temporary folder, run the
// author's setup command there, wait for it (and, as configured, for a named
// program or for the user's Done), then remove the folder again.
//
// Every wait keeps the dialog alive without spinning: the stub sleeps in
// MsgWaitForMultipleObjects until the process ends, a message arrives or a
// short step has passed, and then drains its queue, so Cancel can end any
// wait and the stub's processor time stays near zero while setup runs.
//
// Two things are never trusted to where they point:
//  - the setup command is resolved in the temporary folder and started by
//    its full path, so a program of the same name lying beside the
//    self-extracting file (a download folder) never runs in its place;
//  - the clean-up deletes only the folder this run created, and a reparse
//    point found inside it (a symbolic link or junction that setup, or
//    anybody, planted there) is removed itself, never descended into.
#include "sfxinst.h"

#if SFX_INSTALL

#include <shellapi.h>
#include <tlhelp32.h>

static const char kSourceName[] = "sfxinst";

SfxSetupState sfx_setup;

constexpr UINT_PTR kProgramTimer = 70;
constexpr DWORD kProcessStep = 50;           // ms between looks at the setup process
constexpr DWORD kProgramStartGrace = 10000;  // ms for the named program to appear
constexpr DWORD kProgramPoll = 10000;        // ms between looks at the named program
constexpr DWORD kDeleteRetry = 1000;         // ms a file in use is retried

static bool silent() { return (sfx_config.flags & SFX_SILENT) != 0; }

static int box(HWND owner, const char* text, UINT style) {
  return MessageBoxA(owner, text, SFX_CAPTION, style);
}

// Takes the waiting messages; false when the session is quitting (the quit
// message is posted again for the modal loop that owns it).
static bool drain_messages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (!sfx_main_window || !IsDialogMessageA(sfx_main_window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return true;
}

// Sleeps until a message arrives or `ms` have passed, then drains.
static bool pause_alive(DWORD ms) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
  return drain_messages();
}

static bool still_waiting() { return sfx_setup.running && !sfx_setup.cancelled; }

// --- The temporary folder ---------------------------------------------------

// An environment variable's value when it is set, not empty and no longer
// than a path may be.
static bool base_from_environment(const char* name, char* base, DWORD room) {
  DWORD length = GetEnvironmentVariableA(name, base, room);
  return length != 0 && length <= MAX_PATH && length < room;
}

bool sfx_make_temp_folder(char* destination, size_t size) {
  char base[MAX_PATH + 2];
  if (!base_from_environment("TMP", base, sizeof base) &&
      !base_from_environment("TEMP", base, sizeof base)) {
    char windows[250];
    UINT got = GetWindowsDirectoryA(windows, sizeof windows);
    if (got == 0 || got >= sizeof windows)
      return false;
    if (windows[got - 1] == '\\')
      windows[got - 1] = 0;
    SFX_PRINT(base, sizeof base, "%s\\%s", windows, sfx_message(MSG_TEMP_NAME));
    if (!CreateDirectoryA(base, nullptr)) {
      DWORD attributes = GetFileAttributesA(base);
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    }
  }
  // "X:\" keeps its separator; any other base gets exactly one.
  size_t length = static_cast<size_t>(lstrlenA(base));
  if (length > 3 && (base[length - 1] == '\\' || base[length - 1] == '/'))
    base[--length] = 0;
  if (length == 0)
    return false;
  if (base[length - 1] != '\\' && base[length - 1] != '/')
    SFX_APPEND(base, sizeof base, "\\");

  for (int number = 0; number < 100; ++number) {
    char name[MAX_PATH + 1];
    // A base too long for the name counts as no folder, not as a broken
    // assumption of the program: TMP is the user's word.
    if (!sfx_print(name, sizeof name, "%sTKSE%d.TMP", base, number))
      return false;
    if (CreateDirectoryA(name, nullptr)) {
      SFX_COPY(destination, size, name);
      return true;
    }
  }
  return false;
}

// --- Starting the setup command --------------------------------------------

static bool is_absolute(const char* path) {
  return (path[0] && path[1] == ':') || path[0] == '\\' || path[0] == '/';
}

// The command's program file in `folder` (".exe" added to a name without
// extension); a name that is not there still gets its full path there, so
// that the start fails with the system's own text.
static void resolve_command(const char* folder, const char* command, char* full, DWORD room) {
  char name[kCommandSize];
  if (command[0] == '"') {
    SFX_COPY(name, sizeof name, command + 1);
    for (char* p = name; *p; ++p)
      if (*p == '"')
        *p = 0;
  } else {
    SFX_COPY(name, sizeof name, command);
  }
  DWORD got = SearchPathA(is_absolute(name) ? nullptr : folder, name, ".exe", room, full, nullptr);
  if (got != 0 && got < room)
    return;
  if (is_absolute(name))
    SFX_COPY(full, room, name);
  else
    SFX_PRINT(full, room, "%s\\%s", folder, name);
}

static void show_system_error(HWND owner, DWORD error) {
  char text[500];
  if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr))
    SFX_PRINT(text, sizeof text, "%lu", static_cast<unsigned long>(error));
  box(owner, text, MB_OK);
}

int sfx_run_command(HWND owner, const char* folder, const char* command, const char* parameters,
                    HANDLE* process) {
  *process = nullptr;
  char full[MAX_PATH + 1];
  resolve_command(folder, command, full, sizeof full);

  int result;
  uint32_t flags = sfx_config.flags;
  if ((flags & SFX_SHELL_EXECUTE) && (flags & SFX_INSTALL_VERB)) {
    SHELLEXECUTEINFOA shell = {};
    shell.cbSize = sizeof shell;
    shell.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
    shell.hwnd = owner;
    shell.lpVerb = "Install";
    shell.lpFile = full;
    shell.lpDirectory = folder;
    shell.nShow = SW_SHOWNORMAL;
    ShellExecuteExA(&shell);
    result = static_cast<int>(reinterpret_cast<INT_PTR>(shell.hInstApp));
    if (result > 32)
      *process = shell.hProcess;
  } else {
    // The full path goes in quotes as the program's first argument too: the
    // started program sees the name it was really started by.
    char line[739];
    SFX_PRINT(line, sizeof line, parameters[0] ? "\"%s\" %s" : "\"%s\"", full, parameters);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    if (!CreateProcessA(full, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
      show_system_error(owner, GetLastError());
      return 0;
    }
    CloseHandle(started.hThread);
    *process = started.hProcess;
    result = 33;
  }
  if (result <= 32) {
    char text[739];
    SFX_PRINT(text, sizeof text, sfx_message(MSG_RUN_ERROR), result, command);
    box(owner, text, MB_OK);
    return 0;
  }
  return result;
}

// --- Waiting ----------------------------------------------------------------

bool sfx_wait_for_process(HANDLE process) {
  while (still_waiting()) {
    DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, kProcessStep, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED)
      return still_waiting();
    if (!drain_messages())
      return false;
  }
  return false;
}

// Toolhelp32 is bound at run time: NT 4 has none. The list is asked because
// an exclusive open of a running program's file does not fail everywhere
// (Wine lets it succeed).
typedef HANDLE(WINAPI* SnapshotFn)(DWORD, DWORD);
typedef BOOL(WINAPI* ProcessWalkFn)(HANDLE, PROCESSENTRY32*);

template <typename T>
static T kernel_function(const char* name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  return kernel ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(kernel, name)))
                : nullptr;
}

static bool process_listed(const char* file_name) {
  SnapshotFn snapshot = kernel_function<SnapshotFn>("CreateToolhelp32Snapshot");
  ProcessWalkFn first = kernel_function<ProcessWalkFn>("Process32First");
  ProcessWalkFn next = kernel_function<ProcessWalkFn>("Process32Next");
  if (!snapshot || !first || !next)
    return false;
  HANDLE list = snapshot(TH32CS_SNAPPROCESS, 0);
  if (list == INVALID_HANDLE_VALUE)
    return false;
  bool listed = false;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = first(list, &entry); more && !listed; more = next(list, &entry)) {
    const char* base = entry.szExeFile;
    for (const char* p = entry.szExeFile; *p; ++p)
      if (*p == '\\' || *p == '/')
        base = p + 1;
    listed = lstrcmpiA(base, file_name) == 0;
  }
  CloseHandle(list);
  return listed;
}

bool sfx_program_is_done(const char* name) {
  char file[MAX_PATH];
  if (!sfx_print(file, sizeof file, "%s.exe", name))
    return true;
  char found[MAX_PATH + 1];
  DWORD got = SearchPathA(nullptr, file, nullptr, sizeof found, found, nullptr);
  if (got == 0 || got >= sizeof found)
    return true;
  HANDLE exclusive = CreateFileA(found, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (exclusive == INVALID_HANDLE_VALUE)
    return false;
  CloseHandle(exclusive);
  return !process_listed(file);
}

bool sfx_wait_for_program(HWND dialog, const char* name) {
  // The timer only wakes the wait below; its tick does nothing else.
  SetTimer(dialog, kProgramTimer, kProgramPoll, nullptr);
  bool alive = true;
  while (alive && still_waiting() && !sfx_program_is_done(name)) {
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      alive = false;
      break;
    }
    if (!IsDialogMessageA(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    alive = drain_messages();
  }
  KillTimer(dialog, kProgramTimer);
  return alive && still_waiting();
}

// --- Deleting ---------------------------------------------------------------

static void delete_file(const char* path) {
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  DWORD start = GetTickCount();
  while (!DeleteFileA(path)) {
    if (GetTickCount() - start >= kDeleteRetry) {
      sfx_delete_at_restart(path);
      return;
    }
    pause_alive(kProcessStep);
  }
}

static bool is_dot_entry(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

static void delete_below(const char* folder) {
  char pattern[MAX_PATH + 1];
  SFX_PRINT(pattern, sizeof pattern, "%s\\*.*", folder);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE)
    return;
  do {
    if (is_dot_entry(found.cFileName))
      continue;
    const char* name = found.cAlternateFileName[0] ? found.cAlternateFileName : found.cFileName;
    char path[MAX_PATH + 1];
    SFX_PRINT(path, sizeof path, "%s\\%s", folder, name);
    DWORD attributes = found.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // The link goes, whatever it points at stays.
      if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryA(path);
      else
        DeleteFileA(path);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      delete_below(path);
      RemoveDirectoryA(path);
    } else {
      delete_file(path);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

void sfx_delete_tree(const char* folder) {
  if (sfx_setup.keep_files)
    return;
  if (lstrlenA(folder) <= 3) {
    box(sfx_main_window, sfx_message(MSG_CHDIR_ERROR), MB_OK);
    return;
  }
  DWORD attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    delete_below(folder);
  RemoveDirectoryA(folder);
}

bool sfx_wininit_delete_line(const char* wininit, const char* file) {
  static const char kSection[] = "[Rename]\r\n";
  constexpr DWORD kSectionLength = sizeof kSection - 1;
  char line[1024];
  SFX_PRINT(line, sizeof line, "%s=%s\r\n", "NUL", file);
  DWORD line_length = static_cast<DWORD>(lstrlenA(line));

  HANDLE ini = CreateFileA(wininit, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ini == INVALID_HANDLE_VALUE)
    return false;
  DWORD size = GetFileSize(ini, nullptr);
  bool written = false;
  if (size != INVALID_FILE_SIZE && size < 0x1000000) {
    DWORD room = size + line_length + kSectionLength;
    HANDLE mapping = CreateFileMappingA(ini, nullptr, PAGE_READWRITE, 0, room, nullptr);
    char* text = mapping ? static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, room))
                         : nullptr;
    if (text) {
      bool found = false;
      DWORD at = size;
      for (DWORD i = 0; !found && i + kSectionLength <= size; ++i) {
        found = RtlEqualMemory(text + i, kSection, kSectionLength) != 0;
        if (found)
          at = i + kSectionLength;
      }
      DWORD new_size;
      if (found) {
        MoveMemory(text + at + line_length, text + at, size - at);
        CopyMemory(text + at, line, line_length);
        new_size = size + line_length;
      } else {
        CopyMemory(text + size, kSection, kSectionLength);
        CopyMemory(text + size + kSectionLength, line, line_length);
        new_size = size + kSectionLength + line_length;
      }
      UnmapViewOfFile(text);
      CloseHandle(mapping);
      mapping = nullptr;
      SetFilePointer(ini, static_cast<LONG>(new_size), nullptr, FILE_BEGIN);
      written = SetEndOfFile(ini) != 0;
    }
    if (mapping)
      CloseHandle(mapping);
  }
  CloseHandle(ini);
  return written;
}

void sfx_delete_at_restart(const char* file) {
  if (MoveFileExA(file, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
    return;
  char windows[MAX_PATH + 1];
  UINT got = GetWindowsDirectoryA(windows, sizeof windows);
  if (got == 0 || got >= sizeof windows)
    return;
  if (windows[got - 1] == '\\')
    windows[got - 1] = 0;
  char wininit[MAX_PATH + 16];
  SFX_PRINT(wininit, sizeof wininit, "%s\\WinInit.Ini", windows);
  sfx_wininit_delete_line(wininit, file);
}

// --- The Setup dialog's handlers --------------------------------------------

static void enable_setup(HWND dialog, bool on) { EnableWindow(GetDlgItem(dialog, IDOK), on); }

static void end_flow(HWND dialog) {
  EndDialog(dialog, 0);
  if (sfx_automatic || silent())
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  enable_setup(dialog, true);
}

void sfx_setup_clean_up(HWND dialog) {
  sfx_setup.running = false;
  char parent[MAX_PATH + 4];
  if (sfx_setup.made && sfx_print(parent, sizeof parent, "%s\\..", sfx_setup.temp_folder) &&
      SetCurrentDirectoryA(parent)) {
    HWND status = GetDlgItem(dialog, 109);
    SetWindowTextA(status, sfx_message(MSG_DELETING_TEMP));
    ShowWindow(status, SW_SHOW);
    UpdateWindow(dialog);
    drain_messages();
    sfx_delete_tree(sfx_setup.temp_folder);
  }
  end_flow(dialog);
}

// Waits after the command has ended, as the author asked: for the user's
// Done (its handler cleans up), or for a named program.
static bool wait_after_command(HWND dialog) {
  if (sfx_manual_wait) {
    SetDlgItemTextA(dialog, IDOK, sfx_message(MSG_DONE_LABEL));
    enable_setup(dialog, true);
    sfx_setup.waiting_for_done = true;
    return false;
  }
  char name[sizeof sfx_config.wait_name + 1];
  for (size_t i = 0; i < sizeof sfx_config.wait_name; ++i)
    name[i] = sfx_config.wait_name[i];
  name[sizeof sfx_config.wait_name] = 0;
  if ((sfx_config.flags & SFX_WAIT_FOR_PROGRAM) && name[0]) {
    // The program needs time to start before its absence means anything.
    DWORD start = GetTickCount();
    DWORD waited;
    while (still_waiting() && (waited = GetTickCount() - start) < kProgramStartGrace)
      if (!pause_alive(kProgramStartGrace - waited))
        return false;
    if (!still_waiting() || !sfx_wait_for_program(dialog, name))
      return false;
  }
  return true;
}

static void setup(HWND dialog) {
  if (!sfx_manual_wait) {
    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendDlgItemMessageA(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
  enable_setup(dialog, false);
  if (!sfx_make_temp_folder(sfx_setup.temp_folder, sizeof sfx_setup.temp_folder)) {
    box(dialog, sfx_message(MSG_NO_TEMP_FOLDER), MB_OK | MB_ICONSTOP);
    sfx_exit_code = 2;
    return;
  }
  sfx_setup.made = true;
  if (!sfx_ask_password(dialog)) {
    // The folder is still empty: it goes, so that a second Setup does not
    // leave one empty folder per attempt behind.
    RemoveDirectoryA(sfx_setup.temp_folder);
    sfx_setup.made = false;
    // As in the standard edition, a run that went on by itself ends here.
    if (sfx_automatic || silent())
      EndDialog(dialog, 0);
    else
      enable_setup(dialog, true);
    return;
  }
  sfx_files = 0;
  sfx_meter_begin(dialog, 10);
  int result = sfx_extract_archive(sfx_setup.temp_folder);
  sfx_meter_end(dialog);
  SetDlgItemTextA(dialog, 109, "");
  if (result != 0) {
    sfx_delete_tree(sfx_setup.temp_folder);
    SetDlgItemTextA(dialog, 109, sfx_message(MSG_UNZIP_ABORTED));
    sfx_exit_code = 2;
    EndDialog(dialog, 0);
    enable_setup(dialog, true);
    return;
  }
  if (!SetCurrentDirectoryA(sfx_setup.temp_folder)) {
    box(dialog, sfx_message(MSG_CHDIR_ERROR), MB_OK);
    if (sfx_automatic || silent())
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    enable_setup(dialog, true);
    return;
  }
  char parameters[kParametersSize];
  SFX_COPY(parameters, sizeof parameters, sfx_parameters);
  if (sfx_command[0] && sfx_arguments[0]) {
    if (parameters[0])
      SFX_APPEND(parameters, sizeof parameters, " ");
    SFX_APPEND(parameters, sizeof parameters, sfx_arguments);
  }
  if (!sfx_command[0]) {
    box(dialog, sfx_message(MSG_NO_COMMAND), MB_OK | MB_ICONSTOP);
    sfx_setup.keep_files = true;
    sfx_exit_code = 2;
    sfx_setup_clean_up(dialog);
    return;
  }
  HANDLE process;
  if (sfx_run_command(dialog, sfx_setup.temp_folder, sfx_command, parameters, &process) <= 32) {
    sfx_setup.keep_files = true;
    sfx_exit_code = 2;
    sfx_setup_clean_up(dialog);
    return;
  }
  sfx_setup.running = true;
  sfx_setup.cancelled = false;
  // A shell start may hand back no process: then there is nothing to wait
  // for, and the flow goes on as if it had ended.
  bool ended = process ? sfx_wait_for_process(process) : still_waiting();
  if (process)
    CloseHandle(process);
  if (ended && wait_after_command(dialog))
    sfx_setup_clean_up(dialog);
}

void sfx_setup_command(HWND dialog) {
  if (!sfx_setup.waiting_for_done) {
    setup(dialog);
    return;
  }
  if (box(dialog, sfx_message(MSG_DONE_QUERY), MB_YESNO | MB_ICONQUESTION) == IDYES) {
    sfx_setup.waiting_for_done = false;
    sfx_setup_clean_up(dialog);
  }
}

void sfx_setup_cancel(HWND dialog) {
  if (sfx_setup.waiting_for_done) {
    if (box(dialog, sfx_message(MSG_MANUAL_CANCEL_QUERY),
            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
      return;
  } else if (sfx_setup.running) {
    // The command may be 256 characters long: the message buffer holds it.
    SFX_PRINT(sfx_message_buffer, sizeof sfx_message_buffer, sfx_message(MSG_STILL_RUNNING),
              sfx_command);
    if (box(dialog, sfx_message_buffer, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
      return;
  }
  sfx_setup.cancelled = true;
  EndDialog(dialog, 0);
}

#endif  // SFX_INSTALL

/* sfxdrive: drives the dialogs of a running Windows program for GUI tests.
 *
 *   sfxdrive list  [IMAGE]               every visible dialog and its controls
 *   sfxdrive face  NAME                  prints the face of the font that a request
 *                                        for NAME gets (another when NAME is missing)
 *   sfxdrive wait  TEXT [MS [OWNER [IMAGE]]]
 *                                        waits for a visible dialog whose caption or
 *                                        any control text contains TEXT (and owned
 *                                        by the window OWNER unless it is 0); prints it
 *   sfxdrive kill  IMAGE...              ends every process started from an IMAGE
 *   sfxdrive gone  HWND [MS]             waits until the window no longer exists
 *   sfxdrive text  HWND ID               prints a control's text
 *   sfxdrive lines HWND ID               prints a control's text with its line
 *                                        breaks (a text may hold "|" itself)
 *   sfxdrive rect  HWND                  prints the window's place on the screen:
 *                                        left top right bottom
 *   sfxdrive set   HWND ID TEXT          sets an edit control's text
 *   sfxdrive check HWND ID 0|1           sets a check box
 *   sfxdrive click HWND ID               presses a button (posted, so that a modal
 *                                        loop the button opens does not block us)
 *   sfxdrive close HWND                  posts WM_CLOSE
 *   sfxdrive send  HWND ID MSG [WPARAM]  sends a message without pointers to a
 *                                        control (ID 0: the window itself) and
 *                                        prints the result
 *   sfxdrive sendtext HWND MSG WPARAM TEXT
 *                                        sends a user message (WM_USER and up)
 *                                        whose LPARAM is a wide text, copied
 *                                        into the window's process first (e.g.
 *                                        a folder for a browser); the system
 *                                        carries its own text messages itself
 *   sfxdrive prop  HWND NAME             prints the window property NAME (0: none)
 *   sfxdrive key   HWND VK               posts the key VK (down, then up) to the
 *                                        control that has the focus in the
 *                                        window's thread (a posted key reaches
 *                                        the dialog loop and its message filter
 *                                        as a typed one does)
 *   sfxdrive focus HWND                  prints the number of the control that
 *                                        has the focus in the window's thread
 *   sfxdrive items HWND ID               prints the entries of a list or combo
 *                                        box, one a line
 *   sfxdrive handover HWND WPARAM TEXT   adds a global atom holding TEXT (ANSI)
 *                                        and posts message 2024 with WPARAM and
 *                                        the atom; prints the atom
 *   sfxdrive atom  N                     prints the text of global atom N; exit
 *                                        code 1 when it is gone
 *   sfxdrive copydata HWND TEXT          sends WM_COPYDATA with dwData 2024 and
 *                                        TEXT (ANSI) with its NUL; prints the
 *                                        answer
 *   sfxdrive find  CLASS                 prints a visible top-level window of the
 *                                        class; exit code 1 when there is none
 *   sfxdrive serve                       runs the commands of its input, one a
 *                                        line with its arguments separated by
 *                                        tabs; after each, the line "\x1eEND
 *                                        CODE" with its exit code (a test that
 *                                        drives a dialog step by step saves the
 *                                        start of a Windows program per step)
 *
 * IMAGE, the Windows path of a program file, keeps to the windows of the
 * processes started from it: tests run side by side, and another test's
 * program may show the same texts.
 *
 * A dialog is printed as "dialog HWND "caption"" followed by one line per
 * child: "  control ID CLASS enabled|disabled checked|- "text"". Exit code 0
 * on success, 1 when a wait timed out or a window is missing, 2 on bad usage.
 * Texts are passed as UTF-8.
 */
/* A test tool that runs under Wine only: the process image names of Vista
 * and later are fine here. */
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#include <windows.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static wchar_t* widen(const char* s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, NULL, 0);
  wchar_t* w = (wchar_t*)malloc(n * sizeof(wchar_t));
  MultiByteToWideChar(CP_UTF8, 0, s, -1, w, n);
  return w;
}

/* Line breaks become "|" (a listing keeps one line per control), or stay
 * line breaks without their carriage returns. */
static void print_text(const wchar_t* w, int keep_breaks) {
  char buf[8192];
  WideCharToMultiByte(CP_UTF8, 0, w, -1, buf, sizeof buf, NULL, NULL);
  buf[sizeof buf - 1] = 0;
  char* out = buf;
  for (char* p = buf; *p; p++)
    if (*p == '\r') {
      if (!keep_breaks) *out++ = ' ';
    } else if (*p == '\n' && !keep_breaks) {
      *out++ = '|';
    } else {
      *out++ = *p;
    }
  *out = 0;
  fputs(buf, stdout);
}

static void print_utf8(const wchar_t* w) { print_text(w, 0); }

static HWND parse_hwnd(const char* s) { return (HWND)(uintptr_t)strtoull(s, NULL, 0); }

/* Whether the process was started from image (no image: every process). */
static int process_is(DWORD pid, const wchar_t* image) {
  if (!image)
    return 1;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process)
    return 0;
  wchar_t path[MAX_PATH * 2];
  DWORD size = MAX_PATH * 2;
  int same = QueryFullProcessImageNameW(process, 0, path, &size) && _wcsicmp(path, image) == 0;
  CloseHandle(process);
  return same;
}

static int window_is_of(HWND h, const wchar_t* image) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return process_is(pid, image);
}

static int kill_images(int count, char** images) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE)
    return 1;
  wchar_t** wide = (wchar_t**)malloc(count * sizeof *wide);
  for (int i = 0; i < count; i++)
    wide[i] = widen(images[i]);
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry))
    for (int i = 0; i < count; i++) {
      if (process_is(entry.th32ProcessID, wide[i])) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                     entry.th32ProcessID);
        if (process) {
          TerminateProcess(process, 1);
          WaitForSingleObject(process, 5000);
          CloseHandle(process);
        }
        break;
      }
    }
  CloseHandle(snapshot);
  return 0;
}

static void window_text(HWND h, wchar_t* buf, int size) {
  buf[0] = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, size, (LPARAM)buf, SMTO_ABORTIFHUNG, 2000, NULL);
  buf[size - 1] = 0;
}

static BOOL CALLBACK print_child(HWND h, LPARAM unused) {
  (void)unused;
  wchar_t cls[64], text[4096];
  GetClassNameW(h, cls, 64);
  window_text(h, text, 4096);
  LRESULT checked = _wcsicmp(cls, L"Button") == 0 ? SendMessageW(h, BM_GETCHECK, 0, 0) : 0;
  printf("  control %d ", GetDlgCtrlID(h));
  print_utf8(cls);
  printf(" %s %s%s \"", IsWindowEnabled(h) ? "enabled" : "disabled",
         checked == BST_CHECKED ? "checked" : "-", IsWindowVisible(h) ? "" : " hidden");
  print_utf8(text);
  printf("\"\n");
  return TRUE;
}

static void print_dialog(HWND h) {
  wchar_t text[1024];
  window_text(h, text, 1024);
  printf("dialog 0x%llx \"", (unsigned long long)(uintptr_t)h);
  print_utf8(text);
  printf("\"\n");
  EnumChildWindows(h, print_child, 0);
}

static int is_dialog(HWND h) {
  wchar_t cls[16];
  return IsWindowVisible(h) && GetClassNameW(h, cls, 16) && wcscmp(cls, L"#32770") == 0;
}

static BOOL CALLBACK print_if_dialog(HWND h, LPARAM image) {
  if (is_dialog(h) && window_is_of(h, (const wchar_t*)image))
    print_dialog(h);
  return TRUE;
}

struct search {
  const wchar_t* needle;
  HWND found;
  HWND owner;
  const wchar_t* image;
};

static BOOL CALLBACK child_has_text(HWND h, LPARAM param) {
  struct search* s = (struct search*)param;
  wchar_t text[4096];
  window_text(h, text, 4096);
  if (wcsstr(text, s->needle)) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK find_dialog(HWND h, LPARAM param) {
  struct search* s = (struct search*)param;
  if (!is_dialog(h) || (s->owner && GetWindow(h, GW_OWNER) != s->owner) ||
      !window_is_of(h, s->image))
    return TRUE;
  wchar_t text[1024];
  window_text(h, text, 1024);
  if (wcsstr(text, s->needle)) {
    s->found = h;
    return FALSE;
  }
  struct search inner = {s->needle, NULL, NULL, NULL};
  EnumChildWindows(h, child_has_text, (LPARAM)&inner);
  if (inner.found) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

static HWND control(HWND dlg, const char* id) {
  HWND h = GetDlgItem(dlg, atoi(id));
  if (!h)
    fprintf(stderr, "sfxdrive: no control %s\n", id);
  return h;
}

/* A pointer in a message means nothing in another process: the text is
 * written into the window's process and the message carries that copy. */
static int send_text(HWND window, UINT message, WPARAM wparam, const char* text) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
  if (!process)
    return 1;
  wchar_t* wide = widen(text);
  SIZE_T size = (wcslen(wide) + 1) * sizeof(wchar_t);
  void* remote = VirtualAllocEx(process, NULL, size, MEM_COMMIT, PAGE_READWRITE);
  int failed = !remote || !WriteProcessMemory(process, remote, wide, size, NULL);
  DWORD_PTR result = 0;
  if (!failed)
    failed = !SendMessageTimeoutW(window, message, wparam, (LPARAM)remote, SMTO_ABORTIFHUNG, 5000,
                                  &result);
  if (remote)
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  free(wide);
  if (!failed)
    printf("%lld\n", (long long)(LONG_PTR)result);
  return failed;
}

/* The control that has the focus in the thread of window h. */
static HWND focused_control(HWND h) {
  GUITHREADINFO info;
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(h, NULL);
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : NULL;
}

/* A UTF-8 argument as ANSI text of the system's code page. */
static char* ansi(const char* utf8) {
  wchar_t* wide = widen(utf8);
  int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, NULL, 0, NULL, NULL);
  char* text = (char*)malloc(n);
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text, n, NULL, NULL);
  free(wide);
  return text;
}

static int print_items(HWND ctl) {
  wchar_t cls[32];
  GetClassNameW(ctl, cls, 32);
  int combo = _wcsicmp(cls, L"ComboBox") == 0;
  LRESULT count = SendMessageW(ctl, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; i++) {
    wchar_t text[1024] = L"";
    LRESULT length = SendMessageW(ctl, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, i, 0);
    if (length >= 0 && length < 1024)
      SendMessageW(ctl, combo ? CB_GETLBTEXT : LB_GETTEXT, i, (LPARAM)text);
    print_utf8(text);
    printf("\n");
  }
  return 0;
}

static int command(int argc, char** argv) {
  if (argc < 2)
    goto usage;
  const char* cmd = argv[1];
  if (!strcmp(cmd, "list")) {
    EnumWindows(print_if_dialog, (LPARAM)(argc > 2 ? widen(argv[2]) : NULL));
    return 0;
  }
  if (!strcmp(cmd, "kill") && argc >= 3)
    return kill_images(argc - 2, argv + 2);
  if (!strcmp(cmd, "face") && argc >= 3) {
    LOGFONTW request = {0};
    request.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(request.lfFaceName, widen(argv[2]), LF_FACESIZE - 1);
    HDC dc = GetDC(NULL);
    HGDIOBJ previous = SelectObject(dc, CreateFontIndirectW(&request));
    wchar_t face[LF_FACESIZE] = L"";
    GetTextFaceW(dc, LF_FACESIZE, face);
    DeleteObject(SelectObject(dc, previous));
    ReleaseDC(NULL, dc);
    print_utf8(face);
    printf("\n");
    return 0;
  }
  if (!strcmp(cmd, "wait") && argc >= 3) {
    struct search s = {widen(argv[2]), NULL, argc > 4 ? parse_hwnd(argv[4]) : NULL,
                       argc > 5 ? widen(argv[5]) : NULL};
    DWORD limit = argc > 3 ? (DWORD)atoi(argv[3]) : 20000;
    DWORD start = GetTickCount();
    for (;;) {
      s.found = NULL;
      EnumWindows(find_dialog, (LPARAM)&s);
      if (s.found) {
        print_dialog(s.found);
        return 0;
      }
      if (GetTickCount() - start > limit)
        return 1;
      Sleep(50);
    }
  }
  if (!strcmp(cmd, "find") && argc >= 3) {
    const wchar_t* window_class = widen(argv[2]);
    HWND found = FindWindowW(window_class, NULL);
    while (found && !IsWindowVisible(found))
      found = FindWindowExW(NULL, found, window_class, NULL);
    if (!found)
      return 1;
    printf("0x%llx\n", (unsigned long long)(uintptr_t)found);
    return 0;
  }
  if (!strcmp(cmd, "atom") && argc >= 3) {
    char text[1024];
    if (!GlobalGetAtomNameA((ATOM)atoi(argv[2]), text, sizeof text))
      return 1;
    printf("%s\n", text);
    return 0;
  }
  if (!strcmp(cmd, "gone") && argc >= 3) {
    HWND h = parse_hwnd(argv[2]);
    DWORD limit = argc > 3 ? (DWORD)atoi(argv[3]) : 20000;
    DWORD start = GetTickCount();
    while (IsWindow(h)) {
      if (GetTickCount() - start > limit)
        return 1;
      Sleep(50);
    }
    return 0;
  }
  if (argc < 3)
    goto usage;
  HWND dlg = parse_hwnd(argv[2]);
  if (!IsWindow(dlg)) {
    fprintf(stderr, "sfxdrive: no window %s\n", argv[2]);
    return 1;
  }
  if (!strcmp(cmd, "close")) {
    PostMessageW(dlg, WM_CLOSE, 0, 0);
    return 0;
  }
  if (!strcmp(cmd, "focus")) {
    HWND focus = focused_control(dlg);
    printf("%d\n", focus ? GetDlgCtrlID(focus) : 0);
    return 0;
  }
  if (!strcmp(cmd, "rect")) {
    RECT r;
    if (!GetWindowRect(dlg, &r))
      return 1;
    printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
  }
  if (argc < 4)
    goto usage;
  if (!strcmp(cmd, "send") && argc >= 5) {
    HWND target = atoi(argv[3]) ? control(dlg, argv[3]) : dlg;
    if (!target)
      return 1;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(target, (UINT)strtoul(argv[4], NULL, 0),
                             argc > 5 ? (WPARAM)strtoull(argv[5], NULL, 0) : 0, 0,
                             SMTO_ABORTIFHUNG, 5000, &result)) {
      fprintf(stderr, "sfxdrive: message not delivered, error %lu\n", GetLastError());
      return 1;
    }
    printf("%lld\n", (long long)(LONG_PTR)result);
    return 0;
  }
  if (!strcmp(cmd, "prop")) {
    printf("%lld\n", (long long)(INT_PTR)GetPropA(dlg, ansi(argv[3])));
    return 0;
  }
  if (!strcmp(cmd, "key")) {
    HWND focus = focused_control(dlg);
    UINT vk = (UINT)strtoul(argv[3], NULL, 0);
    LPARAM scan = (LPARAM)MapVirtualKeyW(vk, 0) << 16;
    if (!focus)
      focus = dlg;
    PostMessageW(focus, WM_KEYDOWN, vk, scan | 1);
    PostMessageW(focus, WM_KEYUP, vk, scan | 1 | 0xC0000000);
    return 0;
  }
  if (!strcmp(cmd, "copydata")) {
    char* text = ansi(argv[3]);
    COPYDATASTRUCT data = {2024, (DWORD)strlen(text) + 1, text};
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(dlg, WM_COPYDATA, 0, (LPARAM)&data, SMTO_ABORTIFHUNG, 5000,
                             &result))
      return 1;
    printf("%lld\n", (long long)(LONG_PTR)result);
    return 0;
  }
  if (!strcmp(cmd, "handover") && argc >= 5) {
    ATOM atom = GlobalAddAtomA(ansi(argv[4]));
    if (!atom)
      return 1;
    PostMessageW(dlg, 2024, (WPARAM)strtoull(argv[3], NULL, 0), atom);
    printf("%u\n", atom);
    return 0;
  }
  if (!strcmp(cmd, "sendtext") && argc >= 6)
    return send_text(dlg, (UINT)strtoul(argv[3], NULL, 0), (WPARAM)strtoull(argv[4], NULL, 0),
                     argv[5]);
  HWND ctl = control(dlg, argv[3]);
  if (!ctl)
    return 1;
  if (!strcmp(cmd, "items"))
    return print_items(ctl);
  if (!strcmp(cmd, "text") || !strcmp(cmd, "lines")) {
    wchar_t text[8192];
    window_text(ctl, text, 8192);
    print_text(text, !strcmp(cmd, "lines"));
    printf("\n");
    return 0;
  }
  if (!strcmp(cmd, "click")) {
    PostMessageW(ctl, BM_CLICK, 0, 0);
    return 0;
  }
  if (argc < 5)
    goto usage;
  if (!strcmp(cmd, "set")) {
    SendMessageW(ctl, WM_SETTEXT, 0, (LPARAM)widen(argv[4]));
    return 0;
  }
  if (!strcmp(cmd, "check")) {
    SendMessageW(ctl, BM_SETCHECK, atoi(argv[4]) ? BST_CHECKED : BST_UNCHECKED, 0);
    return 0;
  }
usage:
  fputs("usage: sfxdrive list [IMAGE] | face NAME | wait TEXT [MS [OWNER [IMAGE]]] |\n"
        "       kill IMAGE... | gone HWND [MS] |\n"
        "       text HWND ID | rect HWND | set HWND ID TEXT | check HWND ID 0|1 |\n"
        "       click HWND ID | close HWND |\n"
        "       send HWND ID MSG [WPARAM] | sendtext HWND MSG WPARAM TEXT |\n"
        "       prop HWND NAME | key HWND VK | focus HWND | items HWND ID |\n"
        "       handover HWND WPARAM TEXT | atom N | copydata HWND TEXT |\n"
        "       find CLASS | serve\n",
        stderr);
  return 2;
}

/* One command per input line, its arguments separated by tabs. */
static int serve(void) {
  static char line[65536];
  char* args[64];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    int count = 0;
    args[count++] = "sfxdrive";
    for (char* field = line; count < 64;) {
      args[count++] = field;
      char* tab = strchr(field, '\t');
      if (!tab)
        break;
      *tab = 0;
      field = tab + 1;
    }
    int code = command(count, args);
    printf("\x1e" "END %d\n", code);
    fflush(stdout);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && !strcmp(argv[1], "serve"))
    return serve();
  return command(argc, argv);
}

/* wizardrun: drives the builder's wizard from outside and times it, as its
 * user meets it.
 *
 *   wizardrun.exe pages COUNT TKBUILD.exe
 *   wizardrun.exe build TKBUILD.exe ARCHIVE
 *
 * pages: from the kind page, COUNT switches to the spanning question and
 * back, each sent as the button's command (SendMessage returns once the
 * frame has built the new page and drawn it). Beside them the peer: the
 * same page template (WIZ_SPANN_CHECK, read from TKBUILD.exe) made into a
 * dialog by CreateDialogIndirectParam, shown and drawn, and the one before
 * it destroyed, COUNT times, by a window of a second wizardrun process
 * ("wizardrun peer TKBUILD.exe") that the clock reaches as it reaches the
 * frame, by SendMessage from this process. Prints "switch_median_ms",
 * "switch_max_ms", "create_median_ms".
 *
 * build: the wizard started with ARCHIVE, taken to the archive page, and
 * Finish pressed (posted, as a click); until the test page shows, the frame
 * is probed every 50 ms with SendMessageTimeout of 250 ms. Prints "seconds"
 * (Finish to the test page), "probes", "late" (probes the frame did not
 * answer within 250 ms) and "worst_ms" (the slowest answer).
 *
 * The wizard is closed at the end; exit code 0 when it ended, else 1.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
  kNext = 8102,
  kBack = 8101,
  kFinish = 8110,
  kClose = 8103,
  kWelcomeText = 217,
  kKindStandard = 104,
  kSpanCheck = 224,
  kArchiveName = 101,
  kTestRun = 202,
  kProbeMs = 250,
  kProbeEveryMs = 50,
};

static DWORD child_id;
static HWND frame;

static BOOL CALLBACK find_frame(HWND window, LPARAM unused) {
  DWORD owner = 0;
  char name[16];
  (void)unused;
  GetWindowThreadProcessId(window, &owner);
  if (owner == child_id && IsWindowVisible(window) && GetClassNameA(window, name, sizeof name) &&
      lstrcmpA(name, "#32770") == 0 && GetDlgItem(window, kNext)) {
    frame = window;
    return FALSE;
  }
  return TRUE;
}

static double now_ms(void) {
  static LARGE_INTEGER freq;
  LARGE_INTEGER t;
  if (!freq.QuadPart)
    QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&t);
  return t.QuadPart * 1000.0 / freq.QuadPart;
}

/* Waits until control `id` shows on the frame; 0 after 60 s. */
static int wait_for_control(int id) {
  for (int i = 0; i < 6000; i++) {
    if (!frame)
      EnumWindows(find_frame, 0);
    if (frame && GetDlgItem(frame, id))
      return 1;
    Sleep(10);
  }
  return 0;
}

static void press(int id) {
  SendMessageA(frame, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(frame, id));
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static double median(double* values, int count) {
  qsort(values, count, sizeof *values, compare);
  return values[count / 2];
}

static INT_PTR CALLBACK quiet_dialog(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  (void)window;
  (void)message;
  (void)wparam;
  (void)lparam;
  return FALSE;
}

/* The peer: the page's template made into a dialog of its own, by a host
 * window of a process of its own on every WM_APP. */
static const DLGTEMPLATE* peer_page;
static HWND peer_host, peer_previous;

static LRESULT CALLBACK peer_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY)
    PostQuitMessage(0);
  if (message != WM_APP)
    return DefWindowProcA(window, message, wparam, lparam);
  HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(NULL), peer_page, window, quiet_dialog,
                                           0);
  ShowWindow(dialog, SW_SHOW);
  UpdateWindow(dialog);
  if (peer_previous)
    DestroyWindow(peer_previous);
  peer_previous = dialog;
  return 0;
}

/* The peer's process: the host window, until it is closed. */
static int peer(const char* builder) {
  HMODULE module = LoadLibraryExA(builder, NULL, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC found = module ? FindResourceA(module, "WIZ_SPANN_CHECK", (LPCSTR)RT_DIALOG) : NULL;
  peer_page = found ? (const DLGTEMPLATE*)LockResource(LoadResource(module, found)) : NULL;
  if (!peer_page)
    return 1;
  WNDCLASSA host = {0};
  host.lpfnWndProc = peer_procedure;
  host.hInstance = GetModuleHandleA(NULL);
  host.lpszClassName = "WizardRunPeer";
  host.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  RegisterClassA(&host);
  peer_host = CreateWindowExA(0, "WizardRunPeer", "peer", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0,
                              0, 700, 450, NULL, NULL, GetModuleHandleA(NULL), NULL);
  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) > 0)
    DispatchMessageA(&message);
  return 0;
}

static double create_median(const char* builder, int count) {
  char line[2048];
  char self[MAX_PATH];
  GetModuleFileNameA(NULL, self, sizeof self);
  snprintf(line, sizeof line, "\"%s\" peer \"%s\"", self, builder);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  // Without this program's console: the peer must not hold its output open.
  PROCESS_INFORMATION process;
  if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, DETACHED_PROCESS, NULL, NULL, &startup,
                      &process))
    return -1;
  HWND host = NULL;
  for (int i = 0; i < 3000 && !host; i++) {
    host = FindWindowA("WizardRunPeer", NULL);
    if (!host)
      Sleep(10);
  }
  double* samples = (double*)malloc(count * sizeof *samples);
  for (int i = 0; i < count && host; i++) {
    double start = now_ms();
    SendMessageA(host, WM_APP, 0, 0);
    samples[i] = now_ms() - start;
  }
  if (host)
    SendMessageA(host, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
    TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  double result = host ? median(samples, count) : -1;
  free(samples);
  return result;
}

static int start(const char* builder, const char* argument, PROCESS_INFORMATION* process) {
  char line[2048];
  snprintf(line, sizeof line, argument ? "\"%s\" \"%s\"" : "\"%s\"", builder, argument);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, process))
    return 0;
  child_id = process->dwProcessId;
  return wait_for_control(kWelcomeText);
}

static int end(PROCESS_INFORMATION* process) {
  PostMessageA(frame, WM_COMMAND, MAKEWPARAM(kClose, BN_CLICKED), 0);
  int ended = WaitForSingleObject(process->hProcess, 30000) == WAIT_OBJECT_0;
  if (!ended)
    TerminateProcess(process->hProcess, 1);
  CloseHandle(process->hProcess);
  CloseHandle(process->hThread);
  return ended ? 0 : 1;
}

static int pages(int count, const char* builder) {
  PROCESS_INFORMATION process;
  if (!start(builder, NULL, &process))
    return 1;
  press(kNext);
  if (!GetDlgItem(frame, kKindStandard))
    return 1;
  double* samples = (double*)malloc(2 * count * sizeof *samples);
  int taken = 0;
  for (int i = 0; i < count; i++) {
    double t0 = now_ms();
    press(kNext);
    double t1 = now_ms();
    press(kBack);
    double t2 = now_ms();
    if (!GetDlgItem(frame, kKindStandard))
      return 1;
    samples[taken++] = t1 - t0;
    samples[taken++] = t2 - t1;
  }
  int code = end(&process);
  double worst = 0;
  for (int i = 0; i < taken; i++)
    worst = samples[i] > worst ? samples[i] : worst;
  printf("switch_median_ms %.2f switch_max_ms %.2f create_median_ms %.2f\n",
         median(samples, taken), worst, create_median(builder, count));
  free(samples);
  return code;
}

static int build(const char* builder, const char* archive) {
  PROCESS_INFORMATION process;
  if (!start(builder, archive, &process))
    return 1;
  press(kNext);
  press(kNext);
  press(kNext);
  if (!GetDlgItem(frame, kArchiveName))
    return 1;
  double begin = now_ms();
  PostMessageA(frame, WM_COMMAND, MAKEWPARAM(kFinish, BN_CLICKED), 0);
  int probes = 0, late = 0;
  double worst = 0;
  while (!GetDlgItem(frame, kTestRun) && now_ms() - begin < 600000) {
    DWORD_PTR result;
    double t0 = now_ms();
    if (!SendMessageTimeoutA(frame, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kProbeMs, &result))
      late++;
    double took = now_ms() - t0;
    worst = took > worst ? took : worst;
    probes++;
    Sleep(kProbeEveryMs);
  }
  double seconds = (now_ms() - begin) / 1000;
  int code = end(&process);
  printf("seconds %.3f probes %d late %d worst_ms %.1f\n", seconds, probes, late, worst);
  return code;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "pages") == 0)
    return pages(atoi(argv[2]), argv[3]);
  if (argc == 4 && strcmp(argv[1], "build") == 0)
    return build(argv[2], argv[3]);
  if (argc == 3 && strcmp(argv[1], "peer") == 0)
    return peer(argv[2]);
  fputs("usage: wizardrun pages COUNT TKBUILD.exe | build TKBUILD.exe ARCHIVE\n", stderr);
  return 2;
}

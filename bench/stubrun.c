/* stubrun: runs a self-extracting file once and measures it from outside.
 *
 *   stubrun.exe [-p PASSWORD] [-t SECONDS] program.exe [arguments...]
 *
 *   stubrun.exe -w [-n COUNT] [-a ID] [-t SECONDS] program.exe [arguments...]
 *
 * Prints one line: "seconds S exit C peak_private B peak_working_set B".
 * The time runs from CreateProcess to the child's end. The memory figures are
 * the largest the child's counters showed while it ran: sampled every
 * 10 ms, because the counters of a process that has ended read as zero under
 * Wine (each sample is a request to the Wine server, which the child's own
 * file calls wait behind: sampling every millisecond slowed it measurably). With -p, the password dialog (the dialog of the child holding
 * the password box) is answered the moment it shows, so no human wait is in
 * the figure. -t ends a child that runs longer (a box nobody answers) with
 * exit code 1 of stubrun. With -w the time and the memory figures end at the
 * child's first visible dialog (a message box; looked for at each 10 ms
 * sample), which is then answered with OK, and the child runs on to its end;
 * with -n they end at the COUNT-th dialog, each one before it answered with
 * OK as it shows. -a answers with the command ID instead of OK (2: Cancel,
 * which closes the builder's wizard).
 */
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "cmdline.h"

enum { kPasswordBox = 402 };

static DWORD child_id;
static int answer_id = IDOK;
static HWND password_dialog;
static HWND first_dialog;
static HWND answered[16];
static int answered_count;

static int was_answered(HWND window) {
  for (int i = 0; i < answered_count; i++)
    if (answered[i] == window)
      return 1;
  return 0;
}

static BOOL CALLBACK find_first_dialog(HWND window, LPARAM unused) {
  DWORD owner = 0;
  char name[16];
  (void)unused;
  GetWindowThreadProcessId(window, &owner);
  if (owner == child_id && IsWindowVisible(window) && !was_answered(window) &&
      GetClassNameA(window, name, sizeof name) && lstrcmpA(name, "#32770") == 0) {
    first_dialog = window;
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK find_password_dialog(HWND window, LPARAM unused) {
  DWORD owner = 0;
  (void)unused;
  GetWindowThreadProcessId(window, &owner);
  if (owner == child_id && IsWindowVisible(window) && GetDlgItem(window, kPasswordBox)) {
    password_dialog = window;
    return FALSE;
  }
  return TRUE;
}

static void sample(HANDLE process, SIZE_T* peak_private, SIZE_T* peak_working_set) {
  PROCESS_MEMORY_COUNTERS_EX m;
  ZeroMemory(&m, sizeof m);
  if (!GetProcessMemoryInfo(process, (PROCESS_MEMORY_COUNTERS*)&m, sizeof m))
    return;
  SIZE_T private_now = m.PrivateUsage > m.PeakPagefileUsage ? m.PrivateUsage : m.PeakPagefileUsage;
  SIZE_T working_now = m.WorkingSetSize > m.PeakWorkingSetSize ? m.WorkingSetSize : m.PeakWorkingSetSize;
  if (private_now > *peak_private)
    *peak_private = private_now;
  if (working_now > *peak_working_set)
    *peak_working_set = working_now;
}

int main(int argc, char** argv) {
  const char* password = NULL;
  int to_first_dialog = 0;
  int dialogs_wanted = 1;
  double limit = 600;
  const wchar_t* cmd = skip_argument(GetCommandLineW());
  int i = 1;
  if (i < argc && strcmp(argv[i], "-w") == 0) {
    to_first_dialog = 1;
    cmd = skip_argument(cmd);
    i++;
  }
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (argv[i][1] == 'p')
      password = argv[i + 1];
    else if (argv[i][1] == 't')
      limit = atof(argv[i + 1]);
    else if (argv[i][1] == 'n')
      dialogs_wanted = atoi(argv[i + 1]);
    else if (argv[i][1] == 'a')
      answer_id = atoi(argv[i + 1]);
    cmd = skip_argument(skip_argument(cmd));
  }
  if (i >= argc) {
    fputs("usage: stubrun [-w [-n COUNT] [-a ID] | -p PASSWORD] [-t SECONDS] program "
          "[arguments]\n",
          stderr);
    return 2;
  }
  wchar_t* line = copy_command_line(cmd);
  if (!line)
    return 3;

  LARGE_INTEGER freq, start, now;
  QueryPerformanceFrequency(&freq);
  STARTUPINFOW si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
    fprintf(stderr, "stubrun: cannot start the program (error %lu)\n", GetLastError());
    return 3;
  }
  child_id = pi.dwProcessId;
  SIZE_T peak_private = 0, peak_working_set = 0;
  int timed_out = 0;
  LARGE_INTEGER end;
  end.QuadPart = 0;
  while (WaitForSingleObject(pi.hProcess, password && !password_dialog ? 1 : 10) == WAIT_TIMEOUT) {
    if (answered_count < dialogs_wanted)
      sample(pi.hProcess, &peak_private, &peak_working_set);
    if (to_first_dialog && answered_count < dialogs_wanted && answered_count < 16) {
      first_dialog = NULL;
      EnumWindows(find_first_dialog, 0);
      if (first_dialog) {
        answered[answered_count++] = first_dialog;
        if (answered_count == dialogs_wanted)
          QueryPerformanceCounter(&end);
        PostMessageA(first_dialog, WM_COMMAND, MAKEWPARAM(answer_id, BN_CLICKED), 0);
      }
    }
    if (password && !password_dialog) {
      EnumWindows(find_password_dialog, 0);
      if (password_dialog) {
        SetDlgItemTextA(password_dialog, kPasswordBox, password);
        PostMessageA(password_dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     (LPARAM)GetDlgItem(password_dialog, IDOK));
      }
    }
    QueryPerformanceCounter(&now);
    if ((double)(now.QuadPart - start.QuadPart) / (double)freq.QuadPart > limit) {
      TerminateProcess(pi.hProcess, 1);
      WaitForSingleObject(pi.hProcess, INFINITE);
      timed_out = 1;
      break;
    }
  }
  QueryPerformanceCounter(&now);
  if (end.QuadPart != 0)
    now = end;
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  printf("seconds %.4f exit %lu peak_private %lu peak_working_set %lu\n",
         (double)(now.QuadPart - start.QuadPart) / (double)freq.QuadPart, code,
         (unsigned long)peak_private, (unsigned long)peak_working_set);
  fflush(stdout);
  return timed_out;
}

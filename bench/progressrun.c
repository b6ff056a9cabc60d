/* progressrun: runs the builder through a build that shows its progress
 * dialog (a spanned build from the command line) and watches that dialog
 * from outside, as its user sees it.
 *
 *   progressrun.exe [-c MS] [-t SECONDS] TKBUILD.exe [arguments...]
 *
 * The insert-disk dialog (the child's dialog holding the prompt, control
 * 5003) is answered with OK as it shows. Then the meter of the progress
 * dialog (control 4002) is read every 50 ms by its get-position message,
 * sent as sfxdrive sends it: a reading waits until the builder takes its
 * messages, as a click or a repaint would. The engine's first report moves
 * the new meter off its first position, so the first change marks the start
 * of the copy.
 *
 * Prints one line of names and values (milliseconds):
 *   "copy_ms" from the first change to the last, "moves" the changes seen,
 *   "longest_gap_ms" the longest time between two changes and
 *   "gap_position" the position that ended it, "shown_ms" when the meter
 *   became visible (from the first change; -1: never), "tail_ms" from the
 *   last change until the dialog was gone, "exit" the builder's exit code.
 * With -c the Cancel button of the progress dialog is pressed MS after the
 * first change, as sfxdrive presses it (BM_CLICK posted), and the line adds
 * "cancel_gone_ms" (from the press until the dialog was gone: the builder
 * took the click), "cancel_box_ms" (until the box that reports the
 * interruption showed: the engine has stopped; -1: none) and
 * "cancel_exit_ms" (until the process had ended, that box answered the
 * moment it showed). Every box of the child that is neither dialog is
 * answered with OK and counted ("boxes"). -t ends a child that runs
 * longer, with exit code 1 of progressrun.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "cmdline.h"

enum {
  kPrompt = 5003,
  kMeter = 4002,
  kGetPosition = 1027,
  kSampleMs = 50,
};

static DWORD child_id;
static HWND prompt_dialog, progress_dialog, other_box;

static BOOL CALLBACK find_dialogs(HWND window, LPARAM unused) {
  DWORD owner = 0;
  char name[16];
  (void)unused;
  GetWindowThreadProcessId(window, &owner);
  if (owner != child_id || !IsWindowVisible(window) ||
      !GetClassNameA(window, name, sizeof name) || lstrcmpA(name, "#32770") != 0)
    return TRUE;
  if (GetDlgItem(window, kPrompt))
    prompt_dialog = window;
  else if (GetDlgItem(window, kMeter))
    progress_dialog = window;
  else
    other_box = window;
  return TRUE;
}

static LARGE_INTEGER freq, origin;

static double now_ms(void) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (double)(now.QuadPart - origin.QuadPart) * 1000.0 / (double)freq.QuadPart;
}

int main(int argc, char** argv) {
  double cancel_after = -1;
  double limit = 600;
  const wchar_t* cmd = skip_argument(GetCommandLineW());
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (argv[i][1] == 'c')
      cancel_after = atof(argv[i + 1]);
    else if (argv[i][1] == 't')
      limit = atof(argv[i + 1]);
    cmd = skip_argument(skip_argument(cmd));
  }
  if (i >= argc) {
    fputs("usage: progressrun [-c MS] [-t SECONDS] program [arguments]\n", stderr);
    return 2;
  }
  wchar_t* line = copy_command_line(cmd);
  if (!line)
    return 3;

  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&origin);
  STARTUPINFOW si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
    fprintf(stderr, "progressrun: cannot start the program (error %lu)\n", GetLastError());
    return 3;
  }
  child_id = pi.dwProcessId;

  HWND meter = NULL, answered_box = NULL;
  int have_position = 0, moves = 0, boxes = 0, timed_out = 0;
  LRESULT position = 0;
  DWORD_PTR gap_position = 0;
  double first_change = -1, last_change = -1, longest_gap = 0, shown = -1;
  double pressed = -1, gone = -1, boxed = -1;
  double next_sample = now_ms();
  for (;;) {
    double wait = next_sample - now_ms();
    if (WaitForSingleObject(pi.hProcess, wait > 0 ? (DWORD)wait : 0) != WAIT_TIMEOUT)
      break;
    // After the press, the dialog's end is looked for at once.
    next_sample += pressed >= 0 ? 1 : kSampleMs;
    if (now_ms() > limit * 1000) {
      TerminateProcess(pi.hProcess, 1);
      WaitForSingleObject(pi.hProcess, INFINITE);
      timed_out = 1;
      break;
    }
    prompt_dialog = other_box = NULL;
    if (!meter)
      progress_dialog = NULL;
    EnumWindows(find_dialogs, 0);
    if (prompt_dialog)
      PostMessageA(prompt_dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (other_box && other_box != answered_box) {
      if (pressed >= 0 && boxed < 0)
        boxed = now_ms();
      boxes++;
      answered_box = other_box;
      PostMessageA(other_box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    if (!meter && progress_dialog)
      meter = GetDlgItem(progress_dialog, kMeter);
    if (!meter || gone >= 0)
      continue;
    if (!IsWindow(progress_dialog)) {
      gone = now_ms();
      continue;
    }
    DWORD_PTR read = 0;
    if (!SendMessageTimeoutW(meter, kGetPosition, 0, 0, SMTO_ABORTIFHUNG, 5000, &read))
      continue;
    double at = now_ms();
    if (have_position && (LRESULT)read != position) {
      if (first_change < 0)
        first_change = at;
      else if (at - last_change > longest_gap) {
        longest_gap = at - last_change;
        gap_position = read;
      }
      last_change = at;
      moves++;
    }
    have_position = 1;
    position = (LRESULT)read;
    if (shown < 0 && first_change >= 0 && IsWindowVisible(meter))
      shown = at - first_change;
    if (cancel_after >= 0 && pressed < 0 && first_change >= 0 &&
        at - first_change >= cancel_after) {
      pressed = now_ms();
      next_sample = pressed;
      PostMessageW(GetDlgItem(progress_dialog, IDCANCEL), BM_CLICK, 0, 0);
    }
  }
  double ended = now_ms();
  if (gone < 0 && meter)
    gone = ended;
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  printf("copy_ms %.0f moves %d longest_gap_ms %.0f gap_position %lu shown_ms %.0f tail_ms %.0f "
         "exit %lu boxes %d",
         last_change - first_change, moves, longest_gap, (unsigned long)gap_position, shown,
         gone - last_change, code, boxes);
  if (pressed >= 0)
    printf(" cancel_gone_ms %.0f cancel_box_ms %.0f cancel_exit_ms %.0f", gone - pressed,
           boxed < 0 ? -1 : boxed - pressed, ended - pressed);
  printf("\n");
  fflush(stdout);
  return timed_out;
}

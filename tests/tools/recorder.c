/* recorder: stands in for a program that a self-extracting file starts (the
 * file opened afterwards, a setup command, the main archiver).
 *
 * Appends one line per start to the log named by RECORDER_LOG (else
 * recorder.log in the current folder):
 *     start pid=N cwd=<current folder> cmdline=<whole command line>
 * and, behind the environment, behaves as a test needs:
 *     RECORDER_SLEEP_MS  stay alive this long before ending
 *     RECORDER_SPAWN     a command line started (not waited for) before sleeping
 *     RECORDER_EXIT      exit code
 * Lines are UTF-8.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static void append_utf8(HANDLE f, const wchar_t* text) {
  char buf[8192];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, sizeof buf, NULL, NULL);
  DWORD written;
  if (n > 1)
    WriteFile(f, buf, (DWORD)(n - 1), &written, NULL);
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
  (void)inst; (void)prev; (void)cmd; (void)show;
  wchar_t log[MAX_PATH] = L"recorder.log";
  GetEnvironmentVariableW(L"RECORDER_LOG", log, MAX_PATH);

  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  wchar_t head[400];
  _snwprintf(head, 400, L"start pid=%lu cwd=", GetCurrentProcessId());
  head[399] = 0;

  /* Several recorders may log at once: append under an exclusive open, retried. */
  HANDLE f = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 200 && f == INVALID_HANDLE_VALUE; i++) {
    f = CreateFileW(log, FILE_APPEND_DATA, 0, NULL, OPEN_ALWAYS, 0, NULL);
    if (f == INVALID_HANDLE_VALUE)
      Sleep(10);
  }
  if (f != INVALID_HANDLE_VALUE) {
    append_utf8(f, head);
    append_utf8(f, cwd);
    append_utf8(f, L" cmdline=");
    append_utf8(f, GetCommandLineW());
    append_utf8(f, L"\r\n");
    CloseHandle(f);
  }

  wchar_t spawn[2048];
  if (GetEnvironmentVariableW(L"RECORDER_SPAWN", spawn, 2048)) {
    SetEnvironmentVariableW(L"RECORDER_SPAWN", NULL);
    STARTUPINFOW si = {0};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (CreateProcessW(NULL, spawn, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }

  wchar_t num[32];
  if (GetEnvironmentVariableW(L"RECORDER_SLEEP_MS", num, 32))
    Sleep((DWORD)_wtoi(num));
  if (GetEnvironmentVariableW(L"RECORDER_EXIT", num, 32))
    return _wtoi(num);
  return 0;
}

/* tkexit: runs a Windows program and prints its full exit code.
 *
 *   tkexit.exe program.exe [arguments...]
 *
 * Prints "exit code N" on standard output and ends with 0 once the child
 * has run (3 when it could not be started). Linux sees a Windows exit code
 * only modulo 256 (999 arrives as 231); this parent reads the whole value.
 */
#include <windows.h>
#include <stdio.h>
#include "cmdline.h"

int main(void) {
  /* The child's command line is our own with our program name removed, so
     that quoting reaches the child exactly as it was given. */
  const wchar_t* cmd = skip_argument(GetCommandLineW());
  if (*cmd == 0) {
    fputs("usage: tkexit program [arguments]\n", stderr);
    return 2;
  }

  wchar_t* line = copy_command_line(cmd);
  if (!line)
    return 3;

  STARTUPINFOW si = {0};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
    fprintf(stderr, "tkexit: cannot start the program (error %lu)\n", GetLastError());
    return 3;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  printf("exit code %lu\n", code);
  fflush(stdout);
  return 0;
}

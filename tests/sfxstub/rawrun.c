/* rawrun: starts the command line held in the environment variable
 * TK_RAW_COMMAND_LINE exactly as it stands and ends with the child's exit
 * code. Wine rebuilds a command line from Linux arguments with its own
 * quoting, which the stub's command-line tests must not go through.
 *
 * The child (not what it starts) runs in a job that ends with rawrun, so a
 * test that gives up on a hanging program and ends rawrun leaves nothing
 * behind.
 */
#include <windows.h>

int main(void) {
  static wchar_t line[32768];
  if (!GetEnvironmentVariableW(L"TK_RAW_COMMAND_LINE", line, 32768))
    return 3;
  HANDLE job = CreateJobObjectW(NULL, NULL);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {0};
  // Programs that the child starts in turn (a file it opens) stay out of
  // the job and outlive it.
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  if (job)
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  STARTUPINFOW si = {0};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL, &si, &pi))
    return 3;
  if (job)
    AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 3;
  GetExitCodeProcess(pi.hProcess, &code);
  return (int)code;
}

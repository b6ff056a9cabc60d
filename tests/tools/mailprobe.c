/* mailprobe: a Simple MAPI mail client for the builder's tests, registered
 * as the default mail client (HKLM "SOFTWARE\Clients\Mail") in place of
 * Wine's own, which would hand the mail to the Linux desktop.
 *
 * Appends one line per event to the log named by MAILPROBE_LOG (else
 * mailprobe.log in the current folder), UTF-8 from the ANSI texts:
 *     load pid=N
 *     send session=N flags=N parent=<class>|<title> subject=<text>
 *          note=[<text>] recipients=N files=N
 *     file path=<path> name=<name> position=N
 *     unload pid=N
 * MAPISendMail opens no dialog and answers success.
 */
#include <windows.h>
#include <mapi.h>
#include <stdarg.h>
#include <stdio.h>

static void log_line(const char* format, ...) {
  char path[MAX_PATH] = "mailprobe.log";
  GetEnvironmentVariableA("MAILPROBE_LOG", path, MAX_PATH);
  char line[4096];
  va_list args;
  va_start(args, format);
  int length = _vsnprintf(line, sizeof line - 3, format, args);
  va_end(args);
  if (length < 0)
    length = sizeof line - 3;
  line[length++] = '\r';
  line[length++] = '\n';
  wchar_t wide[4096];
  int count = MultiByteToWideChar(CP_ACP, 0, line, length, wide, 4096);
  char utf8[12288];
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, count, utf8, sizeof utf8, NULL, NULL);
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 200 && file == INVALID_HANDLE_VALUE; i++) {
    file = CreateFileA(path, FILE_APPEND_DATA, 0, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
      Sleep(10);
  }
  if (file == INVALID_HANDLE_VALUE)
    return;
  DWORD written;
  WriteFile(file, utf8, (DWORD)size, &written, NULL);
  CloseHandle(file);
}

static const char* text_or_null(const char* text) { return text ? text : "(null)"; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH)
    log_line("load pid=%lu", GetCurrentProcessId());
  else if (reason == DLL_PROCESS_DETACH)
    log_line("unload pid=%lu", GetCurrentProcessId());
  return TRUE;
}

ULONG WINAPI MAPISendMail(LHANDLE session, ULONG_PTR ui_param, lpMapiMessage message,
                          FLAGS flags, ULONG reserved) {
  (void)reserved;
  char parent_class[64] = "", parent_title[256] = "";
  if (ui_param && IsWindow((HWND)ui_param)) {
    GetClassNameA((HWND)ui_param, parent_class, sizeof parent_class);
    GetWindowTextA((HWND)ui_param, parent_title, sizeof parent_title);
  }
  if (!message) {
    log_line("send session=%lu flags=%lu parent=%s|%s message=(null)", (unsigned long)session,
             (unsigned long)flags, parent_class, parent_title);
    return MAPI_E_FAILURE;
  }
  log_line("send session=%lu flags=%lu parent=%s|%s subject=%s note=[%s] recipients=%lu files=%lu",
           (unsigned long)session, (unsigned long)flags, parent_class, parent_title,
           text_or_null(message->lpszSubject), text_or_null(message->lpszNoteText),
           (unsigned long)message->nRecipCount, (unsigned long)message->nFileCount);
  for (ULONG i = 0; i < message->nFileCount && message->lpFiles; i++)
    log_line("file path=%s name=%s position=%lu", text_or_null(message->lpFiles[i].lpszPathName),
             text_or_null(message->lpFiles[i].lpszFileName),
             (unsigned long)message->lpFiles[i].nPosition);
  return SUCCESS_SUCCESS;
}

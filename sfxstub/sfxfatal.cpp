// Fatal errors, recovery points and the internal-error report.
//
// A fatal error is a condition of the file, the disk or the user's answers:
// one stop box, then back to the innermost recovery point (the extraction's
// while one runs, else WinMain's), never to the caller. An internal error is
// a broken assumption of the program: one box, the report file TKSFX32.RPT
// in the current folder, exit code 1.
//
// Recovery points are __builtin_setjmp / __builtin_longjmp: nothing to
// import and nothing to unwind (the stub has no destructors and, for its
// size, no C++ exceptions). The builtin always resumes with 1, so the value
// for the point travels in sfx_recovery_value.
#include "sfxstub.h"

#include <stdarg.h>

static const char kSourceName[] = "sfxfatal";

SfxRecovery* sfx_recovery;
int sfx_recovery_value;
char sfx_message_buffer[500];

static LONG internal_error_count;

void sfx_return_to_recovery(int value) {
  // Every fatal error comes after WinMain has set its point; a jump with no
  // point to land on would be a broken assumption of the program.
  SFX_CHECK(sfx_recovery != nullptr);
  sfx_close_files();
  sfx_recovery_value = value;
  __builtin_longjmp(sfx_recovery->context, 1);
}

void sfx_fatal_error(const char* text) {
  MessageBoxA(sfx_main_window, text, SFX_CAPTION, MB_OK | MB_ICONSTOP);
  sfx_return_to_recovery(2);
}

void sfx_header_corrupt() { sfx_fatal_error(kHeaderCorruptText); }

void sfx_fatal_message(SfxMessage id, ...) {
  va_list args;
  va_start(args, id);
  SFX_CHECK(sfx_vprint(sfx_message_buffer, sizeof sfx_message_buffer, sfx_message(id), args));
  va_end(args);
  sfx_fatal_error(sfx_message_buffer);
}

void sfx_read_error(int place) {
  SFX_PRINT(sfx_message_buffer, sizeof sfx_message_buffer, sfx_message(MSG_READ_ERROR),
            sfx_own_path);
  char number[16];
  SFX_PRINT(number, sizeof number, " <%d>", place);
  SFX_APPEND(sfx_message_buffer, sizeof sfx_message_buffer, number);
  sfx_fatal_error(sfx_message_buffer);
}

// --- The internal-error report ----------------------------------------------

static void write_report_line(HANDLE file, const char* format, ...) {
  char line[401];
  va_list args;
  va_start(args, format);
  SFX_CHECK(sfx_vprint(line, sizeof line, format, args));
  va_end(args);
  DWORD written;
  WriteFile(file, line, lstrlenA(line), &written, nullptr);
}

// Memory figures in KiB for the "%ld" of the report: a 64-bit test build's
// address space would not fit.
static long kbytes(SIZE_T bytes) {
  SIZE_T k = bytes / 1024;
  return k > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<long>(k);
}

static void write_system_information(HANDLE file) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  write_report_line(file, "\nCurrent date/time: %02d/%02d/%04d %02d:%02d\r\n", now.wMonth,
                    now.wDay, now.wYear, now.wHour, now.wMinute);
  char module[MAX_PATH + 1] = {0};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  write_report_line(file, "Module name = %s\r\n", module);

  int major = LOBYTE(LOWORD(sfx_windows_version));
  int minor = HIBYTE(LOWORD(sfx_windows_version));
  write_report_line(file, "\nOperating System Version %d.%02d\r\n", major, minor);
  if (!(sfx_windows_version & 0x80000000))
    write_report_line(file, "Windows NT\r\n");
  else if (major > 3)
    write_report_line(file, "Windows 95/98\r\n");
  else
    write_report_line(file, "Win32s\r\n");
  write_report_line(file, " Version %d.%d\r\n", major, minor);

  MEMORYSTATUS memory;
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);
  write_report_line(file, "Memory in use = %ld%%\r\n", (long)memory.dwMemoryLoad);
  write_report_line(file, "Total physical memory = %ld Kbytes\r\n", kbytes(memory.dwTotalPhys));
  write_report_line(file, "Physical memory available = %ld Kbytes\r\n",
                    kbytes(memory.dwAvailPhys));
  write_report_line(file, "Total virtual memory = %ld Kbytes\r\n", kbytes(memory.dwTotalVirtual));
  write_report_line(file, "Virtual memory available = %ld Kbytes\r\n",
                    kbytes(memory.dwAvailVirtual));
}

extern "C" void report_assert_failure(const char* source_name, int line) {
  // Only the first report speaks: a failure while reporting (a formatting
  // that fails below) ends the process without further boxes.
  if (InterlockedIncrement(&internal_error_count) != 1)
    ExitProcess(1);

  char text[401];
  SFX_PRINT(text, sizeof text, "Tarlok internal error in file %s line %d", source_name, line);
  MessageBoxA(sfx_main_window, text, SFX_CAPTION, MB_OK | MB_ICONWARNING);

  HANDLE report = CreateFileA("TKSFX32.RPT", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (report != INVALID_HANDLE_VALUE) {
    SFX_APPEND(text, sizeof text, "\r\n");
    DWORD written;
    WriteFile(report, text, lstrlenA(text), &written, nullptr);
    write_system_information(report);
    CloseHandle(report);
    MessageBoxA(sfx_main_window,
                "\nPlease save the file TKSFX32.RPT and inform Korvane\n"
                "\nsupport@korvane.example\nhttps://korvane.example/\n"
                "Korvane, Postfach 0, 00000 Beispielstadt",
                SFX_CAPTION, MB_OK | MB_ICONWARNING);
  }
  ExitProcess(1);
}

// --- The abort prompt -------------------------------------------------------

static bool is_main_dialog_or_child(HWND window) {
  return sfx_main_window &&
         (window == sfx_main_window || GetParent(window) == sfx_main_window);
}

// The extraction asks after every block it writes. A look at the message
// queue is a call to the window system (50 to 90 us each under Wine: half a
// second of a 105 MB extraction's 6,400 blocks), so the queue is looked at
// once kQueueLookInterval has passed since the last look: often enough for
// a click to be answered at once and the window to keep painting.
constexpr DWORD kQueueLookInterval = 50;  // milliseconds

bool sfx_ask_abort() {
  static DWORD last_look;
  const DWORD now = GetTickCount();
  if (now - last_look < kQueueLookInterval)
    return false;
  last_look = now;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    switch (msg.message) {
      case WM_SETCURSOR:
      case WM_NCMOUSEMOVE:
      case WM_MOUSEMOVE:
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
        continue;
      case WM_CHAR:
        if (!(msg.lParam & 0x80000000))
          continue;
        [[fallthrough]];
      case WM_KEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_NCLBUTTONDOWN:
      case WM_NCLBUTTONDBLCLK:
        if (!is_main_dialog_or_child(msg.hwnd))
          continue;
        return MessageBoxA(sfx_main_window, sfx_message(MSG_ABORT_QUERY), SFX_CAPTION,
                           MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
      default:
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
  }
  return false;
}

// Layout of "TKARC.RPT" (text mode: every line ends in CR LF):
//   the box text (message 6020 gives four lines), an empty line;
//   "tkFileExists:" and "output_context_info:" with two code addresses,
//   from which a reader tells where the program was loaded; an empty line;
//   machine faults only: "Exception code = " and "Instruction ptr: ", each
//   followed by an empty line;
//   one "Return address = " line per frame, two empty lines;
//   the date, the banner with the build date, the module, the Windows
//   version, the memory figures.
//
// On i686 the return addresses come from the chain of saved frame pointers
// (frame_walk.h, bounded so that a looping chain cannot keep the report
// from ending); x86_64 frames have no such chain, and the system's stack
// capture gives them.
#include "support/crash_report.h"

#include "failure.h"
#include "fileinfo.h"
#include "messages.h"
#include "program.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"
#include "support/frame_walk.h"
#include "ui/boxes.h"
#include "ui/message_loader.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char kSourceName[] = "crash_report";

int report_entries = 0;
char* pending_failure_text = nullptr;
const CONTEXT* fault_context = nullptr;
DWORD fault_code = 0;
LONG filter_entries = 0;

struct LocalDateTime {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;
  uint8_t day;
  uint8_t month;
  uint16_t year;
  uint16_t unused;
  uint8_t day_of_week;
};

int get_local_date_time(LocalDateTime* out) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  *out = {static_cast<uint8_t>(now.wHour),
          static_cast<uint8_t>(now.wMinute),
          static_cast<uint8_t>(now.wSecond),
          static_cast<uint8_t>(now.wMilliseconds / 10),
          static_cast<uint8_t>(now.wDay),
          static_cast<uint8_t>(now.wMonth),
          now.wYear,
          0,
          static_cast<uint8_t>(now.wDayOfWeek)};
  return 0;
}

unsigned long long address_of(const void* p) {
  return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p));
}

void write_return_address(uintptr_t address, void* report) {
  fprintf(static_cast<FILE*>(report), "Return address = %08llx\n",
          static_cast<unsigned long long>(address));
}

void write_fault_context(FILE* report, const CONTEXT* context, DWORD code);

#if defined(__i386__)
void walk_frames(FILE* report, const void* frame) {
  walk_frame_chain(frame, write_return_address, report);
}
#else
void walk_frames(FILE* report, const void*) {
  void* addresses[kMaxReportedFrames];
  const USHORT count = RtlCaptureStackBackTrace(0, kMaxReportedFrames, addresses, nullptr);
  for (USHORT n = 0; n < count; ++n)
    write_return_address(reinterpret_cast<uintptr_t>(addresses[n]), report);
}
#endif

void write_fault_context(FILE* report, const CONTEXT* context, DWORD code) {
  fprintf(report, "\n\ntkFileExists:      %08llx\n",
          address_of(reinterpret_cast<const void*>(&PathExists)));
  fprintf(report, "output_context_info: %08llx\n\n",
          address_of(reinterpret_cast<const void*>(&write_fault_context)));
  const void* frame = __builtin_frame_address(0);
  if (context != nullptr) {
    fprintf(report, "Exception code = %08lx\n\n", static_cast<unsigned long>(code));
#if defined(__i386__)
    fprintf(report, "Instruction ptr: %08llx\n\n", static_cast<unsigned long long>(context->Eip));
    frame = reinterpret_cast<const void*>(context->Ebp);
#else
    fprintf(report, "Instruction ptr: %08llx\n\n", static_cast<unsigned long long>(context->Rip));
#endif
  }
  walk_frames(report, frame);
  fputs("\n", report);
}

void write_system_information(FILE* report) {
  LocalDateTime now;
  get_local_date_time(&now);
  fprintf(report, "\nCurrent date/time: %02d/%02d/%04d %02d:%02d\n", now.month, now.day, now.year,
          now.hour, now.minute);
  fprintf(report, "\n%s compiled: %s\n", "Tarlok Self-Extractor 3.0\nKorvane\n", __DATE__);
  char module[261] = {};
  GetModuleFileNameA(nullptr, module, sizeof module - 1);
  fprintf(report, "Module name = %s\n", module);
  const DWORD version = builder_seam().packed_version();
  const int major = LOBYTE(LOWORD(version));
  const int minor = HIBYTE(LOWORD(version));
  fprintf(report, "\nOperating System Version %d.%02d\n", major, minor);
  const char* platform = !(version & 0x80000000) ? "Windows NT"
                         : major >= 4            ? "Windows 95/98"
                                                 : "Win32s";
  fprintf(report, "%s Version %d.%d\n", platform, major, minor);
  MEMORYSTATUS memory;
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);
  fprintf(report, "Memory in use = %lu%%\n", static_cast<unsigned long>(memory.dwMemoryLoad));
  const struct {
    const char* name;
    SIZE_T bytes;
  } figures[] = {{"Total physical memory", memory.dwTotalPhys},
                 {"Physical memory available", memory.dwAvailPhys},
                 {"Total virtual memory", memory.dwTotalVirtual},
                 {"Virtual memory available", memory.dwAvailVirtual}};
  for (const auto& figure : figures)
    fprintf(report, "%s = %llu Kbytes\n", figure.name,
            static_cast<unsigned long long>(figure.bytes >> 10));
}

// Returns only for line 0 (the machine fault's report).
void write_crash_report(const char* source_name, int line) {
  if (report_entries++ != 0)
    ExitProcess(1);
  char text[401];
  if (pending_failure_text != nullptr) {
    TK_PRINT(text, sizeof text, load_string_resource(MSG_API_FAILURE), pending_failure_text,
             source_name, line);
    LocalFree(pending_failure_text);
    pending_failure_text = nullptr;
  } else if (line == 0) {
    TK_COPY(text, sizeof text, load_string_resource(MSG_MACHINE_FAULT));
  } else {
    TK_PRINT(text, sizeof text, load_string_resource(MSG_INTERNAL_FAILURE), source_name, line);
  }
  show_message_text(text);

  FILE* report = fopen("TKARC.RPT", "w");
  if (report == nullptr)
    exit(1);
  setvbuf(report, nullptr, _IONBF, 0);
  fputs(text, report);
  write_fault_context(report, fault_context, fault_code);
  write_system_information(report);
  fclose(report);

  TK_PRINT(text, sizeof text,
           "\nPlease save the file TKARC.RPT and inform %s\n\n%s\n%s\n%s", "Korvane",
           "E-Mail: support@korvane.example", "Web: https://korvane.example/",
           "Post: Korvane, Postfach 0, 00000 Beispielstadt");
  builder_seam().message_box(main_window, text, kProgramTitle, MB_OK | MB_ICONEXCLAMATION);
  if (line != 0)
    exit(1);
}

}  // namespace

extern "C" void report_assert_failure(const char* source_name, int line) {
  write_crash_report(source_name, line);
  exit(1);
}

extern "C" void report_api_failure(const char* source_name, int line) {
  const DWORD error = GetLastError();
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                 reinterpret_cast<char*>(&pending_failure_text), 0, nullptr);
  // The system ends its texts with a line break, which the box's own
  // layout already has.
  if (pending_failure_text != nullptr) {
    size_t length = strlen(pending_failure_text);
    while (length > 0 && (pending_failure_text[length - 1] == '\r' ||
                          pending_failure_text[length - 1] == '\n' ||
                          pending_failure_text[length - 1] == ' '))
      pending_failure_text[--length] = 0;
  }
  report_assert_failure(source_name, line);
}

LONG WINAPI report_machine_fault(EXCEPTION_POINTERS* fault) {
  if (filter_entries++ != 0)
    ExitProcess(1);
  fault_context = fault->ContextRecord;
  fault_code = fault->ExceptionRecord->ExceptionCode;
  report_assert_failure("Internal Error", 0);
}

void install_machine_fault_filter() { SetUnhandledExceptionFilter(report_machine_fault); }

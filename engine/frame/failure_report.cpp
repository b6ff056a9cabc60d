// The engine's internal-failure reports (failure_report.h).
#include "frame/failure_report.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"

#include <strsafe.h>

namespace {

constexpr size_t kReportSize = 2048;
constexpr size_t kCopyMarkedSize = 262;
// One byte more than the size above, for the second star: after the stars and the ending NUL both
// leave 260 characters for the name.
constexpr size_t kOverrunMarkedSize = 263;

// The system's text for the last Windows error, set by report_api_failure
// and taken by report_assert_failure; the system allocated it.
char* pending_system_text;

// Puts the stars in front of the source name, so that "x.cpp" is reported as "*x.cpp" or "**x.cpp"
// and the kind of failure can be told from the report. The size must not exceed the local buffer,
// which has the larger of the two sizes.
[[noreturn]] void report_marked(const char* stars, size_t size, const char* source_name,
                                int line) {
  char marked[kOverrunMarkedSize];
  // A name that does not fit is cut; the cut is not reported itself.
  StringCchCopyA(marked, size, stars);
  StringCchCatA(marked, size, source_name != nullptr ? source_name : "");
  report_assert_failure(marked, line);
}

}  // namespace

void report_assert_failure(const char* source_name, int line) {
  char report[kReportSize];
  if (source_name == nullptr) source_name = "";
  // A waiting system text means that report_api_failure came first and has already told its own
  // hook, so the assertion hook is called only in the other branch.
  if (pending_system_text != nullptr) {
    StringCchPrintfA(report, kReportSize,
                     "\n***** Unexpected Win32 API Failure: %s\n\nFile:%s\nLine:%d",
                     pending_system_text, source_name, line);
    LocalFree(pending_system_text);
    pending_system_text = nullptr;
  } else {
    if (zip_host.notify_assert_failure != nullptr)
      zip_host.notify_assert_failure(source_name, line);
    StringCchPrintfA(report, kReportSize, "\n***** Assert Failure *****\n\nFile:%s\nLine:%d",
                     source_name, line);
  }
  show_host_box(nullptr, report, "Tarlok Internal Failure", MB_ICONSTOP);
  ExitProcess(999);
}

void report_api_failure(const char* source_name, int line) {
  // Read before anything else, because the host's hook may make Windows calls that change the last
  // error.
  DWORD error = GetLastError();
  if (zip_host.notify_api_failure != nullptr) zip_host.notify_api_failure(source_name, line);
  char* text = nullptr;
  // If the system has no text for the error, nothing is left pending: the report then takes the
  // assertion form, and the assertion hook is called as well.
  if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                     reinterpret_cast<char*>(&text), 0, nullptr) != 0)
    pending_system_text = text;
  report_assert_failure(source_name, line);
}

void report_counted_copy_failure(const char* source_name, int line) {
  report_marked("*", kCopyMarkedSize, source_name, line);
}

void report_string_overrun(const char* source_name, int line) {
  report_marked("**", kOverrunMarkedSize, source_name, line);
}

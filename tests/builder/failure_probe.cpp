// failureprobe: the builder's failure services, its out-of-memory stop and
// its drive dialog, each reached alone (no road of TKBUILD.exe leads there).
//
//   failureprobe assert FILE LINE   a failed check in FILE at LINE
//   failureprobe api                a failed Windows call (file not found)
//   failureprobe fault              an access violation
//   failureprobe nested             a check whose report text cannot be
//                                   formatted (a failure while reporting)
//   failureprobe oom                an allocation that cannot be had
//   failureprobe drive              the drive dialog; prints its answer and
//                                   the chosen drive
//   failureprobe systext N          prints the English system text of error N
#include "build/build_settings.h"
#include "failure.h"
#include "program.h"
#include "support/crash_report.h"
#include "support/out_of_memory.h"
#include "ui/drive_dialog.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

int main(int argc, char** argv) {
  install_machine_fault_filter();
  program_instance = GetModuleHandleA(nullptr);
  install_builder_memory_handler();
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "assert" && argc > 3)
    report_assert_failure(argv[2], atoi(argv[3]));
  if (command == "api") {
    if (GetFileAttributesA("Z:\\no such folder\\no such file") == INVALID_FILE_ATTRIBUTES)
      report_api_failure("probe.cpp", 21);
  }
  if (command == "fault")
    *static_cast<volatile int*>(nullptr) = 1;
  if (command == "nested")
    report_assert_failure(std::string(500, 'n').c_str(), 7);
  if (command == "oom") {
    volatile size_t huge = SIZE_MAX / 2;
    char* block = new char[huge];
    block[0] = 1;
  }
  if (command == "drive") {
    reset_build_settings();
    const INT_PTR answer = run_spanning_drive_dialog(nullptr);
    printf("answer %d drive %c\n", static_cast<int>(answer),
           build_settings.span_drive ? static_cast<char>(build_settings.span_drive) : '-');
    return 0;
  }
  if (command == "systext" && argc > 2) {
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   strtoul(argv[2], nullptr, 10), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                   text, sizeof text, nullptr);
    printf("%s", text);
    return 0;
  }
  return 3;
}

// The builder's internal-failure reports. A failed check
// (report_assert_failure), a failed Windows call (report_api_failure,
// failure.h) and a machine fault anywhere on the builder's thread all end
// alike: a box that names the failure, the report "TKARC.RPT" in the
// current folder, a second box that asks for the report, exit code 1. A
// failure while a report is being made ends the process at once with exit
// code 1, without further boxes.
#pragma once

#include <windows.h>

// Makes report_machine_fault the filter of every exception that nothing
// handles (mingw has no structured-exception frames): called first thing
// by the program entry. An escaping C++ exception reaches it too, so every
// window procedure, hook and callback catches what it throws.
void install_machine_fault_filter();

// The filter: reports the fault under "Internal Error", line 0, with the
// exception code, the instruction address and the return addresses.
LONG WINAPI report_machine_fault(EXCEPTION_POINTERS* fault);

// The process's peak private bytes and working set, for the benchmark
// programs (link psapi).
// Wine brings the peak up to date only when it is asked, so a program reads
// it while what it measures is still held.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <stddef.h>

inline size_t bench_peak_private_bytes() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                       sizeof counters);
  return counters.PeakPagefileUsage;
}

inline size_t bench_peak_working_set() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PeakWorkingSetSize;
}

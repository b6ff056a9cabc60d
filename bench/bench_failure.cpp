// The failure services of the benchmarks that link the common library (and
// the builder's code on it): a benchmark has no report to write, so each
// failure is printed and ends the run.
#include "failure.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

void report_assert_failure(const char* source, int line) {
  printf("benchmark: internal failure in %s line %d\n", source, line);
  exit(1);
}
void report_api_failure(const char* source, int line) {
  printf("benchmark: API failure %lu in %s line %d\n", GetLastError(), source, line);
  exit(1);
}
void report_counted_copy_failure(const char* source, int line) { report_assert_failure(source, line); }
void report_string_overrun(const char* source, int line) { report_assert_failure(source, line); }

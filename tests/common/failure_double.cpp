#include "failure_double.h"

#include "failure.h"

#include <locale.h>

namespace {

[[noreturn]] void escape(const char* service, const char* source, int line) {
  throw InternalFailure{service, source != nullptr ? source : "", line};
}

// The programs set the character classification from the system locale at
// start-up; the tests run under the same rule.
[[maybe_unused]] const bool locale_set = setlocale(LC_CTYPE, "") != nullptr;

}  // namespace

void report_assert_failure(const char* source, int line) { escape("assert", source, line); }
void report_api_failure(const char* source, int line) { escape("api", source, line); }
void report_counted_copy_failure(const char* source, int line) {
  escape("counted_copy", source, line);
}
void report_string_overrun(const char* source, int line) { escape("overrun", source, line); }

// Failure services that the program holding our shared code supplies: the
// builder and the engine each define these under the same names, bound when
// the program is linked. None of them returns, so callers state no clean-up
// after them. This header includes no Windows header, so that the pure
// computation code of methods/ can report through it too.
#pragma once

#ifdef __cplusplus
#define TK_NORETURN [[noreturn]]
extern "C" {
#else
#define TK_NORETURN _Noreturn
#endif

// A broken assumption in source file `source_name` at `line`.
TK_NORETURN void report_assert_failure(const char* source_name, int line);

// A Windows call failed; the report adds the system's text for the last error.
TK_NORETURN void report_api_failure(const char* source_name, int line);

// Engine only: a bounded copy, append or formatted print into a fixed buffer
// failed or truncated (reported under the name with one star in front).
TK_NORETURN void report_counted_copy_failure(const char* source_name, int line);

// Engine only: a text, measured before use, is not shorter than the buffer
// that is to hold it (reported under the name with two stars in front).
TK_NORETURN void report_string_overrun(const char* source_name, int line);

#ifdef __cplusplus
}
#endif

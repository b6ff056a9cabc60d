// The library's checks. Each source file defines `kSourceName`, its own
// file name, before using them: a report's name and line find the check.
//
// The builder's and the engine's builds differ only here (TK_COMMON_ENGINE is
// defined for the engine's): the engine reports a failed code-page conversion
// as an API failure and marks counted-copy failures and overruns with their
// own services; the builder lets a conversion failure pass and reports both
// kinds of buffer failure as plain assertion failures.
#pragma once

#include "failure.h"

// The builder build's answer to a failed code-page conversion or a failed
// return to the previous current folder: nothing is reported.
bool ignore_conversion_failure();

#define TK_ASSERT(cond)                                 \
  do {                                                  \
    if (!(cond))                                        \
      report_assert_failure(kSourceName, __LINE__);     \
  } while (0)

#define TK_FAIL() report_assert_failure(kSourceName, __LINE__)

#define TK_API_CHECK(cond)                              \
  do {                                                  \
    if (!(cond))                                        \
      report_api_failure(kSourceName, __LINE__);        \
  } while (0)

#ifdef TK_COMMON_ENGINE
#define TK_CONVERSION_FAILED() report_api_failure(kSourceName, __LINE__)
#define TK_COPY_CHECK(cond)                                 \
  do {                                                      \
    if (!(cond))                                            \
      report_counted_copy_failure(kSourceName, __LINE__);   \
  } while (0)
#define TK_FITS_CHECK(cond)                                 \
  do {                                                      \
    if (!(cond))                                            \
      report_string_overrun(kSourceName, __LINE__);         \
  } while (0)
#else
#define TK_CONVERSION_FAILED() ((void)ignore_conversion_failure())
#define TK_COPY_CHECK(cond) TK_ASSERT(cond)
#define TK_FITS_CHECK(cond) TK_ASSERT(cond)
#endif

// Same as TK_CONVERSION_FAILED: the restore of a remembered current folder
// fails.
#define TK_FOLDER_RESTORE_FAILED() TK_CONVERSION_FAILED()

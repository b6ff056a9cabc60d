// Stand-ins for the span writer (one file, split parts or spanned disks).
#include "crypt_host.h"
#include "method_host.h"
#include "zip_run_release.h"

#include "failure.h"

namespace {
// Calls that would write, seek in or query a span end in report_assert_failure under this name.
// Those with a result have no return statement, so they rely on it not coming back. Discarding
// unfinished output does nothing and returns.
const char kSourceName[] = "span_writer.cpp";
}

int32_t span_write(SpanFile*, const uint8_t*, uint64_t, int32_t) {
  report_assert_failure(kSourceName, __LINE__);
}
int32_t span_put_byte(SpanFile*, uint8_t, int32_t) { report_assert_failure(kSourceName, __LINE__); }
int32_t span_end_record(SpanFile*, int32_t) { report_assert_failure(kSourceName, __LINE__); }
bool span_write_failed(SpanFile*) { report_assert_failure(kSourceName, __LINE__); }
int32_t span_is_not_seekable(SpanFile*) { report_assert_failure(kSourceName, __LINE__); }
uint64_t span_seek(SpanFile*, int64_t, int32_t) { report_assert_failure(kSourceName, __LINE__); }
void discard_unfinished_output() {}

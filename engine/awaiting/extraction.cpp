// Stand-in for the extraction's output: the decoded runs of an entry.
#include "method_host.h"

#include "failure.h"

int32_t flush_output(const uint8_t*, uint32_t, int32_t) { report_assert_failure("extraction.cpp", __LINE__); }

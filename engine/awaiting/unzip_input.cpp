// Stand-ins for the unzip input: the refill of the archive input buffer,
// held-back input beyond an entry, and decryption of the input.
#include "method_host.h"

#include "failure.h"

namespace {
const char kSourceName[] = "unzip_input.cpp";
}

uint8_t input_counting;
uint64_t archive_bytes_read;
int64_t entry_bytes_left;

int32_t next_input_byte() { report_assert_failure(kSourceName, __LINE__); }
void defer_input_beyond_entry() { report_assert_failure(kSourceName, __LINE__); }
void resume_deferred_input() { report_assert_failure(kSourceName, __LINE__); }
void pause_input_decryption() { report_assert_failure(kSourceName, __LINE__); }
void resume_input_decryption() { report_assert_failure(kSourceName, __LINE__); }

// Stand-ins for the zip run: compressing a source file, the file list, the
// counters of a run, the disc writer.
#include "frame/zip_run_release.h"
#include "method_host.h"

#include "failure.h"

namespace {
const char kSourceName[] = "zip_run.cpp";
}

int32_t found_file_count;

int32_t read_entry_source(uint8_t*, uint32_t) { report_assert_failure(kSourceName, __LINE__); }
void forget_disc_writer() {}
void close_compressed_source() {}
void free_found_files() {}
void reset_zip_run_counters() {}

// Stand-ins for the zip run: compressing a source file, the file list and
// entry list, the texts and counters of a run, the disc writer; the running
// CRC-32 of the zip side.
#include "crc32.h"
#include "method_host.h"
#include "zip_run_release.h"

#include "failure.h"

namespace {
const char kSourceName[] = "zip_run.cpp";
}

int32_t force_extended_local_headers;
int32_t found_file_count;
int32_t zip_entry_count;

int32_t read_entry_source(uint8_t*, uint32_t) { report_assert_failure(kSourceName, __LINE__); }
// The running CRC-32 as the entry compressor and the span writer's CRC pass
// keep it: a null buffer starts it again.
uint32_t update_zip_crc(const uint8_t* buffer, uint64_t size) {
  static uint32_t running;
  if (size > UINT32_MAX) report_assert_failure(kSourceName, __LINE__);
  running = buffer == nullptr ? 0 : update_crc32(running, buffer, uint32_t(size));
  return running;
}
void release_zip_run_texts() {}
void forget_disc_writer() {}
void close_compressed_source() {}
void free_found_files() {}
void free_zip_entries() {}
void reset_zip_run_counters() {}

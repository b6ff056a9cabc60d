// The record of the uncompress run under way and the services its readers
// call (uncompress_run_state.h).
#include "formats/uncompress_run_state.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/texts.h"
#include "io/engine_file.h"

#include <stdarg.h>

UncompressHostCallbacks uncompress_host;
// Null outside a run; the services below that read it do not test for that.
UncompressRun* uncompress_run;

namespace {

const char kSourceName[] = "uncompress_run_state.cpp";

constexpr int32_t kClassFiles = 7004;

// The text is freed on return, so the host has it only for the length of the report_error call.
void report_formatted(int32_t error_class, uint32_t message, va_list args) {
  std::unique_ptr<char[]> text = format_host_text(kSourceName, message_text(message), args);
  zip_host.report_error(error_class, text.get());
}

}  // namespace

void report_uncompress_error(int32_t error_class, uint32_t message, ...) {
  va_list args;
  va_start(args, message);
  report_formatted(error_class, message, args);
  va_end(args);
}

// The message is reported and its text released before the throw, so the host hears the reason
// before the run unwinds.
void fail_uncompress(int32_t code, int32_t error_class, uint32_t message, ...) {
  va_list args;
  va_start(args, message);
  report_formatted(error_class, message, args);
  va_end(args);
  throw int(code);
}

int32_t read_source(void* buffer, uint32_t count) {
  return raw_read(unzip_shared.archive_reader->part_handle.Get(), buffer, count);
}

bool seek_source(uint64_t offset) {
  // An offset of 2^63 or more would turn negative in the signed conversion, so it is refused
  // before the seek.
  return offset <= uint64_t(INT64_MAX) &&
         raw_seek(unzip_shared.archive_reader->part_handle.Get(), 0, int64_t(offset)) != -1;
}

void fail_source_read() {
  fail_uncompress(kUncompressFailed, kClassFiles, kMessageReadFailed,
                  uncompress_run->source_path.GetAnsi());
}

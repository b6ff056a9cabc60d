// The zip side's progress (zip_progress.h).
#include "frame/zip_progress.h"

#include "frame/host_callbacks.h"
#include "frame/worker_relay.h"

#include "fileinfo.h"
#include "method_host.h"
#include "zip_error.h"

#include <algorithm>

uint64_t progress_total;
uint64_t progress_done;
uint64_t progress_shown;
uint64_t progress_divisor = 10240;
uint16_t progress_range;

namespace {

constexpr uint64_t kBaseDivisor = 10240;
constexpr uint64_t kRangeLimit = 32768;
constexpr uint64_t kFewSteps = 16;
constexpr uint64_t kSmallestHalvable = 32;

}  // namespace

uint64_t progress_divisor_for(uint64_t total) {
  uint64_t divisor = kBaseDivisor;
  while (total / divisor >= kRangeLimit) divisor *= 2;
  while (divisor > kSmallestHalvable && total / divisor < kFewSteps) divisor /= 2;
  return divisor;
}

void choose_progress_divisor(uint64_t total) { progress_divisor = progress_divisor_for(total); }

void start_progress_phase(uint64_t total, uint64_t range_bytes) {
  if (range_bytes == 0) range_bytes = total;
  progress_done = 0;
  progress_shown = 0;
  progress_total = total;
  choose_progress_divisor(range_bytes);
  progress_range = uint16_t(range_bytes / progress_divisor);
  zip_host.start_progress(progress_range);
  zip_host.set_progress(0);
}

void start_progress_for_file(const FidString& path) {
  FileInfoRecord info;
  if (FillFileInfo(path, &info, 0)) start_progress_phase(info.size);
}

void advance_progress(bool force, uint32_t bytes) {
  if (progress_total == 0) return;
  progress_done += bytes;
  if (!force && progress_done < progress_shown + progress_divisor) return;
  zip_host.set_progress(
      unsigned(std::min<uint64_t>(progress_done / progress_divisor, progress_range)));
  if (check_cancel()) raise_zip_error(ZipError::kCancelled, nullptr);
  progress_shown = progress_done;
}

void finish_progress() {
  zip_host.set_progress(unsigned(progress_total / progress_divisor));
  progress_total = 0;
}

int32_t read_with_progress(EngineFile* file, uint8_t* buffer, uint32_t size) {
  uint32_t n = file_read(buffer, 1, size, file);
  if (file_error(file) != 0) return -1;
  advance_progress(false, n);
  return int32_t(n);
}

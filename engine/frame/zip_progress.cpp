// The zip side's progress (zip_progress.h).
#include "frame/zip_progress.h"

#include "frame/host_callbacks.h"
#include "frame/worker_relay.h"

#include "fileinfo.h"
#include "method_host.h"
#include "zip_error.h"

#include <algorithm>

namespace {

// Scales a phase's byte count to the host's progress bar. Starting a phase fixes divisor and
// range, advancing adds bytes and moves the bar once a divisor's worth has gathered, and finishing
// stops the counting. Advancing also polls for cancel, so its callers must be ready for a throw.
constexpr uint64_t kBaseDivisor = 10240;
constexpr uint64_t kRangeLimit = 32768;
constexpr uint64_t kFewSteps = 16;
constexpr uint64_t kSmallestHalvable = 32;

}  // namespace

uint64_t progress_divisor_for(uint64_t total) {
  // For 100000 bytes 10240 gives 9 steps, so one halving makes it 5120 with 19. Halving ends at
  // 20, so a total of 0 still gets a usable divisor.
  uint64_t divisor = kBaseDivisor;
  while (total / divisor >= kRangeLimit) divisor *= 2;
  while (divisor > kSmallestHalvable && total / divisor < kFewSteps) divisor /= 2;
  return divisor;
}

void choose_progress_divisor(uint64_t total) {
  zip_side.progress.divisor = progress_divisor_for(total);
}

void start_progress_phase(uint64_t total, uint64_t range_bytes) {
  if (range_bytes == 0) range_bytes = total;
  zip_side.progress.done = 0;
  zip_side.progress.shown = 0;
  zip_side.progress.total = total;
  choose_progress_divisor(range_bytes);
  zip_side.progress.range = uint16_t(range_bytes / zip_side.progress.divisor);
  zip_host.start_progress(zip_side.progress.range);
  zip_host.set_progress(0);
}

void start_progress_for_file(const FidString& path) {
  FileInfoRecord info;
  if (FillFileInfo(path, &info, 0)) start_progress_phase(info.size);
}

void advance_progress(bool force, uint32_t bytes) {
  if (zip_side.progress.total == 0) return;
  zip_side.progress.done += bytes;
  // With divisor 5120, a first 3000 bytes stay silent; the next 3000 show position 1 and put the
  // following step at 11120.
  if (!force && zip_side.progress.done < zip_side.progress.shown + zip_side.progress.divisor)
    return;
  zip_host.set_progress(unsigned(std::min<uint64_t>(
      zip_side.progress.done / zip_side.progress.divisor, zip_side.progress.range)));
  if (check_cancel()) raise_zip_error(ZipError::kCancelled, nullptr);
  zip_side.progress.shown = zip_side.progress.done;
}

void finish_progress() {
  zip_host.set_progress(unsigned(zip_side.progress.total / zip_side.progress.divisor));
  zip_side.progress.total = 0;
}

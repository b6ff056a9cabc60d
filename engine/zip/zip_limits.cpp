// The Zip64 limits and the DOS time range (zip_limits.h).
#include "zip/zip_limits.h"

#include "frame/regint.h"
#include "frame/report_sources.h"
#include "method_host.h"

#include "failure.h"

// Loads the Zip64 settings of a run and moves entry times into the range of a DOS date-time.
// read_zip64_limits starts from the defaults and changes a value only when the settings file holds
// an acceptable one, so a faulty setting does not stop a run.
int32_t force_extended_local_headers;

namespace {

const char kSection[] = "Zip64";
const char kSettingsFile[] = "tarlok32.ini";

int32_t zip64_setting(const char* key) { return profile_int(kSection, key, 0, kSettingsFile); }

// A lowered limit counts only from 1 to the largest value below the
// field's own limit; 0 and anything else keep the default.
template <typename T>
void take_if_in_range(T* limit, const char* key, int32_t highest) {
  int32_t value = zip64_setting(key);
  // With a highest value of 0xFFFE, 65534 is taken, while 0, -1 and 65535 leave the default.
  if (value >= 1 && value <= highest) *limit = T(value);
}

}  // namespace

void read_zip64_limits() {
  force_extended_local_headers = zip64_setting("ForceExtendedLocalHeaders") != 0;
  // Starts afresh so that limits lowered for an earlier run do not carry over.
  zip_side.zip64_limits = Zip64Limits();
  zip_side.zip64_limits.force_zip64_format = zip64_setting("ForceZip64Format") != 0;
  int32_t threshold = profile_int(kSection, "ExpansionThreshold", 7, kSettingsFile);
  if (threshold > 0) zip_side.zip64_limits.expansion_threshold = threshold;
  // The switch covers just the four limits below; the two force settings and the threshold already
  // apply.
  if (zip64_setting("SetZip32MaxValues") == 0) return;
  take_if_in_range(&zip_side.zip64_limits.max_file_size, "MaxFilesize", INT32_MAX);
  take_if_in_range(&zip_side.zip64_limits.max_offset, "MaxOffset", INT32_MAX);
  take_if_in_range(&zip_side.zip64_limits.max_files, "MaxFiles", 0xFFFE);
  take_if_in_range(&zip_side.zip64_limits.max_parts, "MaxParts", 0xFFFE);
}

bool clamp_to_dos_range(DateTimeValue& time) {
  // The conversion itself is the test: its result is dropped, and DateOutOfBounds alone leads on
  // to the clamping.
  try {
    DosDateTime dos;
    time.GetDosDateTime(&dos);
    return false;
  } catch (const DateOutOfBounds&) {
  }
  const DateTimeValue earliest(1980, 1, 1, 12, 0, 0, 0);
  const DateTimeValue latest(2099, 12, 31, 23, 59, 0, 0);
  if (time < earliest)
    time = earliest;
  else if (time > latest)
    time = latest;
  else
    report_assert_failure(kReportZipFrame, kLineTimeInRange);
  return true;
}

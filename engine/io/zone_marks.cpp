// Security-zone marks (zone_marks.h).
#include "io/zone_marks.h"

#include "frame/unzip_run_release.h"
#include "io/zone_store.h"

#include <windows.h>

// Reading and writing marks go through zone_store() with a full path, and both stop once it has
// answered kNoService. That loss is remembered in zone_service_available, which reset_zone_marks
// leaves as it is while it restores the other two settings.
bool zone_service_available = true;
bool zone_marks_enabled = true;
ExtractedFileHook extracted_file_hook;

namespace {

constexpr DWORD kFullPathSize = 261;

bool zone_service_lost(ZoneAnswer answer) {
  if (answer != ZoneAnswer::kNoService) return false;
  zone_service_available = false;
  return true;
}

}  // namespace

void make_full_path(FidString* path) {
  if (!path->HasText()) return;
  wchar_t full[kFullPathSize];
  DWORD length = GetFullPathNameW(path->GetData(), kFullPathSize, full, nullptr);
  // A length of 261 or more means that the buffer was too small; the path then stays as given.
  if (length != 0 && length < kFullPathSize) *path = FidString(full);
}

uint32_t read_zone(const FidString& path) {
  if (!zone_service_available || !zone_marks_enabled) return 0;
  FidString full = path;
  make_full_path(&full);
  uint32_t zone = 0;
  ZoneAnswer answer = zone_store().read_zone(full.GetData(), &zone);
  // Any answer but kDone reads as zone 0.
  return !zone_service_lost(answer) && answer == ZoneAnswer::kDone ? zone : 0;
}

void write_zone(const FidString& path, uint32_t zone) {
  if (!zone_service_available || !zone_marks_enabled || extracted_file_hook != nullptr) return;
  FidString full = path;
  make_full_path(&full);
  zone_service_lost(zone_store().write_zone(full.GetData(), zone));
}

void reset_zone_marks() {
  zone_marks_enabled = true;
  extracted_file_hook = nullptr;
}

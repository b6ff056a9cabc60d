// Free space of a drive (free_space.h), through the volume seam: the
// 64-bit query first, the cluster counts for what it does not give.
#include "io/free_space.h"

#include "frame/report_sources.h"
#include "io/engine_file.h"
#include "io/volume_probe.h"

#include "check.h"

#include <windows.h>

namespace {

// Combines two probe queries into one answer about a drive. All ones marks a figure still unknown,
// so the 64-bit query takes precedence and cluster arithmetic fills only what it left open.
constexpr const char* kSourceName = kReportFileOperations;

constexpr uint64_t kAllOnes = ~uint64_t(0);
constexpr DWORD kFirstBuildWithQuery = 1000;

}  // namespace

bool has_disk_free_space_ex() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  TK_API_CHECK(GetVersionExA(&version));
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) return version.dwMajorVersion >= 4;
  // On the Windows 9x line the high word of dwBuildNumber repeats the version, so only the low
  // word is compared: build 950 fails, 1111 passes.
  return version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
         LOWORD(version.dwBuildNumber) > kFirstBuildWithQuery;
}

uint64_t disk_free_space(const FidString& path, uint32_t* cluster, uint64_t* total) {
  uint64_t available = kAllOnes;
  uint64_t total_value = kAllOnes;
  uint32_t cluster_value = 0;
  FidString drive;
  drive_of_path(path, &drive);
  FidString root = drive + L"\\";
  VolumeProbe& probe = volume_probe();
  if (has_disk_free_space_ex() && !probe.space(root.GetData(), &available, &total_value)) {
    // A failed query may have touched its outputs, so both return to the unknown mark.
    available = kAllOnes;
    total_value = kAllOnes;
  }
  ClusterInfo clusters = {};
  // Asked even when the first query succeeded, because the cluster size comes only from here.
  bool counted = probe.clusters(root.GetData(), &clusters);
  if (counted) {
    cluster_value = clusters.bytes_per_cluster;
    if (available == kAllOnes) available = clusters.free_clusters * cluster_value;
  }
  if (cluster != nullptr) *cluster = cluster_value;
  if (total != nullptr) {
    if (total_value == kAllOnes) total_value = counted ? clusters.total_clusters * cluster_value : 0;
    *total = total_value;
  }
  return available;
}

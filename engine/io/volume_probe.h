// The seam between the engine and the volumes it works on.
//
// What the engine asks of a drive (spanned disks, split parts on removable
// media, wiping and labelling disks, free space before a replacement) goes
// through the current VolumeProbe: the system's volumes in the library,
// a test double (tests/engine/volume_probe_double.h) in tests that need
// what Wine cannot show: Wine caches a volume's label for the life of its
// server, has no medium that comes and goes, and answers a full disk's
// short write with success.
//
// Every call takes a drive root such as "A:\" (eject: a drive such as
// "A:"), runs on the caller's thread and never throws; a failure is an
// answer (false, or the system's error code), never a report. Critical-
// error boxes are the caller's concern (every export switches them off).
#pragma once

#include <windows.h>

#include <stdint.h>

struct VolumeInfo {
  wchar_t label[MAX_PATH + 1];
  uint32_t serial;
  uint32_t max_component_length;
  uint32_t file_system_flags;
  wchar_t file_system[MAX_PATH + 1];
};

// How the volume is cut into clusters, as the system's older free-space
// query tells it.
struct ClusterInfo {
  uint32_t bytes_per_cluster;
  uint64_t free_clusters;
  uint64_t total_clusters;
};

class VolumeProbe {
 public:
  virtual ~VolumeProbe() = default;
  // The system's drive type: DRIVE_REMOVABLE (2), DRIVE_FIXED, DRIVE_REMOTE
  // (4), DRIVE_CDROM (5), DRIVE_RAMDISK, or DRIVE_UNKNOWN / DRIVE_NO_ROOT_DIR.
  virtual uint32_t drive_type(const wchar_t* root) = 0;
  // The volume's label, serial number, longest name component and file
  // system: 0, or the system's error code (ERROR_NOT_READY: no medium).
  virtual uint32_t volume_info(const wchar_t* root, VolumeInfo* info) = 0;
  // Sets the label (null or empty removes it): false when refused.
  virtual bool set_label(const wchar_t* root, const wchar_t* label) = 0;
  // Free bytes available to the caller and the volume's total: false when
  // they cannot be read.
  virtual bool space(const wchar_t* root, uint64_t* free_bytes, uint64_t* total_bytes) = 0;
  // The cluster size and the free and total clusters: false when they
  // cannot be read.
  virtual bool clusters(const wchar_t* root, ClusterInfo* info) = 0;
  // Ejects the drive's medium; silent on every failure.
  virtual void eject(const wchar_t* drive) = 0;
};

// The current probe (the system's unless a test replaced it).
VolumeProbe& volume_probe();
// Replaces the current probe; null restores the system's. Returns the
// previous one.
VolumeProbe* set_volume_probe(VolumeProbe* probe);

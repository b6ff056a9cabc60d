// A VolumeProbe of drives described by the test: what Wine cannot show
// (media that come and go, labels that change, a disk that fills). Every
// call is logged as a line ("set_label A:\ PKBACK# 001", "eject A:").
#pragma once

#include "io/volume_probe.h"

#include <map>
#include <string>
#include <vector>

struct DriveDouble {
  uint32_t type = DRIVE_FIXED;
  uint32_t volume_error = 0;  // ERROR_NOT_READY: no medium
  std::wstring label;
  uint32_t serial = 0x1234ABCD;
  uint32_t max_component_length = 255;
  std::wstring file_system = L"FAT";
  bool label_refused = false;
  bool space_readable = true;
  uint64_t free_bytes = 1440 * 1024;
  uint64_t total_bytes = 1440 * 1024;
  bool clusters_readable = true;
  uint32_t cluster_bytes = 512;
};

class VolumeProbeDouble : public VolumeProbe {
 public:
  // Installs itself as the current probe for its lifetime.
  VolumeProbeDouble() : previous_(set_volume_probe(this)) {}
  ~VolumeProbeDouble() override { set_volume_probe(previous_); }

  // The drive by its root ("A:\"), made on first use.
  DriveDouble& drive(const std::wstring& root) { return drives_[root]; }
  const std::vector<std::wstring>& log() const { return log_; }

  uint32_t drive_type(const wchar_t* root) override;
  uint32_t volume_info(const wchar_t* root, VolumeInfo* info) override;
  bool set_label(const wchar_t* root, const wchar_t* label) override;
  bool space(const wchar_t* root, uint64_t* free_bytes, uint64_t* total_bytes) override;
  bool clusters(const wchar_t* root, ClusterInfo* info) override;
  void eject(const wchar_t* drive) override;

 private:
  VolumeProbe* previous_;
  std::map<std::wstring, DriveDouble> drives_;
  std::vector<std::wstring> log_;
};

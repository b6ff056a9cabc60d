/*
 * Answers volume queries from a map of drives that the test fills by root path, so media and
 * failures can change between calls. The queries look a root up without adding it, so an unknown
 * one counts as missing. A nonzero volume_error fails each call but drive_type and eject. Just
 * set_label and eject are logged, set_label even when it is then refused.
 */
#include "volume_probe_double.h"

#include <wchar.h>

uint32_t VolumeProbeDouble::drive_type(const wchar_t* root) {
  auto found = drives_.find(root);
  return found != drives_.end() ? found->second.type : DRIVE_NO_ROOT_DIR;
}

uint32_t VolumeProbeDouble::volume_info(const wchar_t* root, VolumeInfo* info) {
  auto found = drives_.find(root);
  if (found == drives_.end()) return ERROR_PATH_NOT_FOUND;
  const DriveDouble& d = found->second;
  if (d.volume_error != 0) return d.volume_error;
  // wcsncpy writes no terminator when the text fills the count, hence the zero at index MAX_PATH.
  wcsncpy(info->label, d.label.c_str(), MAX_PATH);
  info->label[MAX_PATH] = L'\0';
  wcsncpy(info->file_system, d.file_system.c_str(), MAX_PATH);
  info->file_system[MAX_PATH] = L'\0';
  info->serial = d.serial;
  info->max_component_length = d.max_component_length;
  info->file_system_flags = 0;
  return 0;
}

bool VolumeProbeDouble::set_label(const wchar_t* root, const wchar_t* label) {
  log_.push_back(std::wstring(L"set_label ") + root + L" " + (label ? label : L""));
  // An unknown root gets a default drive here.
  DriveDouble& d = drives_[root];
  if (d.label_refused || d.volume_error != 0) return false;
  d.label = label ? label : L"";
  return true;
}

bool VolumeProbeDouble::space(const wchar_t* root, uint64_t* free_bytes, uint64_t* total_bytes) {
  auto found = drives_.find(root);
  if (found == drives_.end() || !found->second.space_readable || found->second.volume_error != 0)
    return false;
  *free_bytes = found->second.free_bytes;
  *total_bytes = found->second.total_bytes;
  return true;
}

bool VolumeProbeDouble::clusters(const wchar_t* root, ClusterInfo* info) {
  auto found = drives_.find(root);
  if (found == drives_.end() || !found->second.clusters_readable ||
      found->second.volume_error != 0)
    return false;
  const DriveDouble& d = found->second;
  info->bytes_per_cluster = d.cluster_bytes;
  // Rounds down; 1440 KB at 512 bytes gives 2880. cluster_bytes must not be 0.
  info->free_clusters = d.free_bytes / d.cluster_bytes;
  info->total_clusters = d.total_bytes / d.cluster_bytes;
  return true;
}

void VolumeProbeDouble::eject(const wchar_t* drive) { log_.push_back(std::wstring(L"eject ") + drive); }

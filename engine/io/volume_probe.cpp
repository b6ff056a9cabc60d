// The system's volumes behind the VolumeProbe seam (volume_probe.h).
#include "io/volume_probe.h"

#include "file_handle.h"

#include <winioctl.h>

#include <string.h>
#include <wchar.h>

namespace {

// Each question about a drive is passed to one Windows call, and its failure is returned as false
// or as the error code. Callers reach this class through volume_probe(), which returns whatever
// probe is current; set_volume_probe exchanges it. The object holds no state, so every answer is
// asked from the system again.
class SystemVolumes : public VolumeProbe {
 public:
  uint32_t drive_type(const wchar_t* root) override { return GetDriveTypeW(root); }

  uint32_t volume_info(const wchar_t* root, VolumeInfo* info) override {
    DWORD serial = 0;
    DWORD component = 0;
    DWORD flags = 0;
    if (!GetVolumeInformationW(root, info->label, MAX_PATH + 1, &serial, &component, &flags,
                               info->file_system, MAX_PATH + 1))
      return GetLastError();
    info->serial = serial;
    info->max_component_length = component;
    info->file_system_flags = flags;
    return 0;
  }

  bool set_label(const wchar_t* root, const wchar_t* label) override {
    return SetVolumeLabelW(root, label) != 0;
  }

  bool space(const wchar_t* root, uint64_t* free_bytes, uint64_t* total_bytes) override {
    ULARGE_INTEGER available;
    ULARGE_INTEGER total;
    // The first figure is what the calling user may still use, which under a quota can be less
    // than the free space of the volume.
    if (!GetDiskFreeSpaceExW(root, &available, &total, nullptr)) return false;
    *free_bytes = available.QuadPart;
    *total_bytes = total.QuadPart;
    return true;
  }

  bool clusters(const wchar_t* root, ClusterInfo* info) override {
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD total_clusters = 0;
    if (!GetDiskFreeSpaceW(root, &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                           &total_clusters))
      return false;
    // For example, 8 sectors of 512 bytes make clusters of 4096.
    info->bytes_per_cluster = sectors_per_cluster * bytes_per_sector;
    info->free_clusters = free_clusters;
    info->total_clusters = total_clusters;
    return true;
  }

  void eject(const wchar_t* drive) override {
    wchar_t device[MAX_PATH];
    // The 5 stands for the four characters of the prefix and the terminator.
    if (wcslen(drive) + 5 > MAX_PATH) return;
    wcscpy(device, L"\\\\.\\");
    wcscat(device, drive);
    // The device is opened by its name without a trailing backslash, which would name the root
    // folder instead.
    OwnedHandle handle = OpenFileHandle(FidString(device), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!handle.IsOpen()) return;
    DWORD returned = 0;
    DeviceIoControl(handle.Get(), IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0, &returned,
                    nullptr);
  }
};

SystemVolumes system_volumes;
VolumeProbe* current = &system_volumes;

}  // namespace

VolumeProbe& volume_probe() { return *current; }

VolumeProbe* set_volume_probe(VolumeProbe* probe) {
  VolumeProbe* previous = current;
  // The probe is not owned: it must live until it is replaced.
  current = probe != nullptr ? probe : &system_volumes;
  return previous;
}

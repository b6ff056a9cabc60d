// The zip side's disk questions and the FAT test (disk_services.h).
#include "io/disk_services.h"

#include "frame/host_callbacks.h"
#include "frame/messages.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/zip_errors.h"
#include "frame/zip_run_state.h"
#include "io/volume_probe.h"

#include "fileid.h"

#include <windows.h>

#include <wchar.h>

namespace {

// Asks the user about lack of disk space, announces the erasing of a disk and tests a volume for a
// FAT file system. Both questions go through ask_run_box and then dispatch waiting window messages
// before the pressed button goes back to the caller, who acts on it.
constexpr const char* kSourceName = kReportZipFrame;

// Dispatches every waiting message of the calling thread, only when the
// running request names an owner window.
void pump_host_messages() {
  if (zip_side.options == nullptr || zip_side.options->owner_window == nullptr) return;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace

int32_t ask_not_enough_space(const FidString& drive, uint64_t bytes_needed) {
  char text[512];
  // Rounded up so that a small need never reads as 0: 1 byte gives 1 KB, 1025 bytes give 2.
  format_bounded(kSourceName, text, sizeof text, message_text(kMessageNotEnoughSpace),
                 drive.GetAnsi(), (long long)((bytes_needed + 1023) / 1024));
  int32_t answer = ask_run_box(text, MB_ABORTRETRYIGNORE | MB_ICONSTOP);
  pump_host_messages();
  return answer;
}

int32_t ask_disk_full() {
  int32_t answer = ask_run_box(message_text(kMessageDiskFull), MB_OKCANCEL | MB_ICONSTOP);
  pump_host_messages();
  return answer;
}

void show_disk_status(int32_t what, const FidString& drive) {
  zip_host.save_restore_status(what);
  // Other values of what only save or restore the host's status line.
  if (what != 2) return;
  char text[300];
  format_bounded(kSourceName, text, sizeof text, message_text(kMessageDeletingOnDrive),
                 drive.GetAnsi());
  zip_host.show_status(kStatusItem, text);
}

bool volume_is_fat(const FidString& path) {
  FileId full(path);
  if (!full.IsValid()) return false;
  full.MakeFullPath();
  FidString root = GetDriveRootPart(full.GetPathText());
  VolumeInfo info;
  if (!root.HasText() || volume_probe().volume_info(root.GetData(), &info) != 0) return false;
  // wcsstr respects letter case, so the name is put in capitals in the local copy first.
  for (wchar_t* c = info.file_system; *c != 0; ++c) *c = towupper(*c);
  return wcsstr(info.file_system, L"FAT") != nullptr;
}

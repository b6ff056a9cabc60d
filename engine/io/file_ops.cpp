// The zip side's small file operations (file_ops.h).
#include "io/file_ops.h"

#include "frame/report_sources.h"
#include "frame/zip_run_state.h"
#include "io/protected_folders.h"

#include "check.h"
#include "fileid.h"
#include "fileinfo.h"

#include <windows.h>

namespace {

// Wraps a few Win32 path calls for the zip side and turns their outcome into small integer
// answers. The mode and delete functions stand alone. remove_emptied_parent first rules out
// folders that have to stay, then lets the system judge whether the rest are empty.
constexpr const char* kSourceName = kReportFileOperations;

constexpr uint16_t kWriteBit = 0x80;

bool windows_9x() { return GetVersion() >= 0x80000000u; }

}  // namespace

int32_t remove_emptied_parent(const FidString& path, const ProtectedFolderList& protected_folders) {
  FidString trimmed = path;
  // Without this a path ending in a separator would name itself as its parent: "C:\a\b\" becomes
  // "C:\a\b", whose folder is "C:\a".
  RemoveTrailingSeparator(trimmed);
  FileId id(trimmed);
  if (!id.IsValid() || !id.HasDirectory()) return 0;
  FidString folder = id.GetDriveAndDirectory();
  RemoveTrailingSeparator(folder);
  if (protected_folders.Contains(folder)) return 0;
  if (zip_side.options != nullptr && zip_side.options->owner_window != nullptr) {
    wchar_t current[MAX_PATH + 1];
    DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, current);
    if (length == 0) TK_FAIL();
    if (length > MAX_PATH) TK_FAIL();
    if (folder == current) return 0;
  }
  // RemoveDirectoryW refuses a folder that still has entries, so no listing is needed beforehand.
  if (RemoveDirectoryW(folder.GetData())) return 2;
  DWORD error = GetLastError();
  if (error == ERROR_DIR_NOT_EMPTY || (error == ERROR_ACCESS_DENIED && windows_9x())) return 1;
  return 3;
}

uint16_t get_file_mode(const FidString& path) {
  FileInfoRecord info;
  return FillFileInfo(path, &info, 1) ? info.mode : 0;
}

int32_t set_file_mode(const FidString& path, uint16_t mode) {
  DWORD attributes = GetFileAttributesW(path.GetData());
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  // Only the read-only bit changes: attributes 0x21 with mode 0x80 become 0x20, and the archive
  // bit stays.
  if (mode & kWriteBit)
    attributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
  else
    attributes |= FILE_ATTRIBUTE_READONLY;
  return SetFileAttributesW(path.GetData(), attributes) ? 0 : -1;
}

int32_t delete_folder(const FidString& path) {
  return RemoveDirectoryW(path.GetData()) ? 0 : -1;
}

int32_t delete_file(const FidString& path) { return DeleteFileW(path.GetData()) ? 0 : -1; }

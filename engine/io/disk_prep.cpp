// Disk preparation and drive tests (disk_prep.h).
#include "io/disk_prep.h"

#include "frame/host_callbacks.h"
#include "frame/messages.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/worker_relay.h"
#include "frame/zip_errors.h"
#include "io/engine_file.h"
#include "io/volume_probe.h"

#include "check.h"
#include "fileid.h"
#include "fileinfo.h"
#include "zip_format.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

// Erases removable disks, labels them and answers questions about drives and volumes. wipe_disk
// checks the drive type, moves the current folder out of the way and lets delete_tree empty the
// root recursively. The two share zip_side.wipe_failed_path, which carries the first item that
// would not go from the recursion to the message box. Paths are mostly reduced to a drive root by
// root_of before Windows or the volume probe sees them. A cancel ends the run instead of coming
// back as a return value.
constexpr const char* kSourceName = kReportSpanning;

constexpr int32_t kFileStayed = 19;
constexpr int32_t kFolderStayed = 20;
constexpr DWORD kHiddenOrProtected =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// The volume call's buffer of the label: a longer label does not fit, and
// the drive then counts as unlabelled.
constexpr size_t kLabelBuffer = 20;

// "A:\" for the path's drive; the current drive for a path without one.
FidString root_of(const FidString& path) {
  FidString drive;
  FileId id(path);
  if (id.IsValid() && id.HasDrive())
    drive = id.GetDrive();
  else
    drive_of_path(path, &drive);
  // The separator matters: "D:" alone means the current folder on that drive, "D:\" its root.
  return drive + L"\\";
}

void check_cancel_unreported() {
  if (check_cancel()) end_run_unreported(ZipError::kCancelled);
}

// Matches "." and ".." but not names such as ".x" or "...". Without this test delete_tree would
// enter the folder itself again or climb into its parent.
bool is_dot_entry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// Removes one entry of a listing; a link goes without its target.
bool remove_entry(const FidString& path, DWORD attributes, bool folder) {
  // Windows refuses to delete a read-only file. The result of the reset is not tested, since the
  // delete that follows shows whether the item went.
  if (attributes & kHiddenOrProtected) SetFileAttributesW(path.GetData(), FILE_ATTRIBUTE_NORMAL);
  return folder ? RemoveDirectoryW(path.GetData()) != 0 : DeleteFileW(path.GetData()) != 0;
}

// Whether the drive's type allows a wipe: only a removable disk is erased.
bool removable(const FidString& drive) {
  return volume_probe().drive_type(root_of(drive).GetData()) == DRIVE_REMOVABLE;
}

}  // namespace

int32_t wipe_disk(const FidString& drive) {
  if (!removable(drive)) raise_zip_error(ZipError::kNotRemovable, drive.GetAnsi());
  // Windows does not remove a folder that is a process's current folder, so this must come before
  // the deletion.
  release_current_folder(drive);
  // delete_tree only fills this path while it is null; a value left from before would hide the
  // item that fails now.
  zip_side.wipe_failed_path.MakeNull();
  int32_t result = delete_tree(root_of(drive));
  if (result != 0) {
    char text[561];
    format_bounded(kSourceName, text, sizeof text, message_text(kMessageWipeFailed),
                   zip_side.wipe_failed_path.GetAnsi(), drive.GetAnsi());
    // The text already holds the name, so the path can be cleared before the box is shown.
    zip_side.wipe_failed_path.MakeNull();
    if (ask_run_box(text, MB_OKCANCEL) == IDCANCEL)
      raise_zip_error(ZipError::kInterrupted, nullptr);
  }
  check_cancel_unreported();
  return result;
}

int32_t delete_tree(const FidString& folder) {
  check_cancel_unreported();
  FidString base = folder;
  base.EnsureTrailingSeparator();
  FidString pattern = base + L"*.*";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.GetData(), &found);
  // A root without entries ends here, as it has no dot entries to find. A subfolder that cannot be
  // listed also gives 0, and the caller's attempt to remove it then decides the result.
  if (search == INVALID_HANDLE_VALUE) return 0;
  int32_t result = 0;
  do {
    // In a do loop, continue goes to the condition, so the next entry is still fetched.
    if (is_dot_entry(found.cFileName)) continue;
    FidString path = base + found.cFileName;
    DWORD attributes = found.dwFileAttributes;
    bool folder_entry = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    int32_t inner = 0;
    if (folder_entry && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) inner = delete_tree(path);
    // A folder whose contents did not all go is not tried. If a file in A:\X\Y stays, Y yields 19,
    // X is skipped with 19 as well, and the recorded path names the file rather than the folders.
    if (inner == 0) {
      show_file_status(path, folder_entry ? kMessageRemoving : kMessageDeleting);
      if (!remove_entry(path, attributes, folder_entry)) {
        inner = folder_entry ? kFolderStayed : kFileStayed;
        if (!zip_side.wipe_failed_path.IsValid()) zip_side.wipe_failed_path = path;
      }
    }
    // The first failure is kept as the result, but the loop goes on and deletes whatever else it
    // can.
    if (result == 0) result = inner;
    if (!folder_entry) check_cancel_unreported();
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return result;
}

void release_current_folder(const FidString& path) {
  FidString root = root_of(path);
  wchar_t remembered[MAX_PATH + 1];
  DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, remembered);
  // When the buffer is too small, the call returns the length it needs, which is more than
  // MAX_PATH.
  if (length == 0 || length > MAX_PATH) TK_FAIL();
  SetCurrentDirectoryW(root.GetData());
  if (PathTextCompareN(remembered, root.GetData(), 2) != 0) SetCurrentDirectoryW(remembered);
}

void label_disk(const FidString& path, int32_t disk_number) {
  char label[261];
  // Disk 7 gives "PKBACK# 007", which fills the 11 characters a FAT label can hold.
  format_bounded(kSourceName, label, sizeof label, kSpanDiskLabelFormat, int(disk_number));
  volume_probe().set_label(root_of(path).GetData(), FidString(label, CodePage::kAnsi).GetData());
}

uint32_t drive_type_of(const FidString& path) {
  FileId id(path);
  if (!id.IsValid()) return 0;
  // The full form supplies the drive of a relative path before the root is taken.
  id.MakeFullPath();
  return volume_probe().drive_type(root_of(id.GetPathText()).GetData());
}

bool drive_not_ready(const FidString& path) {
  VolumeInfo info;
  return volume_probe().volume_info(root_of(path).GetData(), &info) == ERROR_NOT_READY;
}

bool disk_has_files(const FidString& drive) {
  FidString root = root_of(drive);
  FidString pattern = root + L"*.*";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.GetData(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  // Stops at the first real entry; hidden and system entries count too.
  do any = !is_dot_entry(found.cFileName);
  while (!any && FindNextFileW(search, &found));
  FindClose(search);
  return any;
}

void volume_label_text(const FidString& path, char* buffer, size_t size) {
  // Written first so that each early return leaves an empty text; the buffer therefore needs at
  // least one byte.
  buffer[0] = '\0';
  VolumeInfo info;
  if (volume_probe().volume_info(root_of(path).GetData(), &info) != 0) return;
  size_t length = wcslen(info.label);
  // The limit includes the terminator, so a label of 19 characters is shown and one of 20 is not.
  if (length == 0 || length >= kLabelBuffer) return;
  format_bounded(kSourceName, buffer, size, message_text(kMessageLabel),
                 FidString(info.label).GetAnsi());
}

void wait_for_medium(const FidString& drive) {
  // OK in the box only leads to a new probe, so the question returns until the drive stops
  // answering "not ready". Any other error of the volume ends the wait as well.
  while (drive_not_ready(drive)) {
    char text[300];
    format_bounded(kSourceName, text, sizeof text, message_text(kMessageNoMedium),
                   drive.GetAnsi());
    if (ask_run_box(text, MB_OKCANCEL | MB_ICONSTOP) == IDCANCEL)
      raise_zip_error(ZipError::kCancelled, nullptr);
  }
}

bool is_existing_folder(const FidString& path) {
  FileInfoRecord info;
  // 0x4000 is the directory bit of the Unix-style mode; a path that cannot be queried is no
  // folder.
  return FillFileInfo(path, &info, 0) && (info.mode & 0x4000) != 0;
}

void show_file_status(const FidString& path, uint32_t message) {
  char text[361];
  FidString name = FileId(path).GetFileName();
  format_bounded(kSourceName, text, sizeof text, message_text(message), name.GetAnsi());
  zip_host.show_status(kStatusItem, text);
}

// Removing the sources of moved entries (moved_files.h).
//
// The order matters: files first, so that the folders can go; folders
// deepest first (descending name order puts "a\b\" before "a\"); then the
// parents that the removals emptied, pass after pass, because removing one
// parent can empty the next one up. A pass stops repeating once it removed
// nothing or found nothing left that was not empty.
#include "zip/moved_files.h"

#include "frame/messages.h"
#include "frame/regint.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/zip_errors.h"
#include "frame/zip_run_state.h"
#include "io/file_ops.h"
#include "io/protected_folders.h"

#include "check.h"
#include "cryptoapi.h"
#include "fileid.h"

#include <string.h>

#include <algorithm>
#include <memory>

namespace {

// Works through one list of moved sources in three passes, for files, listed folders and emptied
// parents, each choosing its entries by the trailing separator of the stored name. The links are
// collected once beforehand, and all three passes skip whatever lies below them. The caller
// chooses between recycling and plain deletion by passing the shell's function or null. When
// recycling, the files are queued in a list that is packed and shortened from its front, so a
// refused batch leaves its names behind to be checked on disk and reported.
constexpr const char* kSourceName = kReportZipRecords;

// FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI
constexpr FILEOP_FLAGS kRecycleFlags = 0x454;
// Ties the literal to the shell's header: 0x4 + 0x10 + 0x40 + 0x400 = 0x454, and any mismatch
// stops the build.
static_assert(kRecycleFlags == (FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI),
              "the Recycle Bin's flags");

bool is_folder_entry(const FidString& name) {
  int length = name.GetLength();
  return length > 0 && (name[length - 1] == L'\\' || name[length - 1] == L'/');
}

void warn(uint32_t message, const FidString& path) {
  report_warning_line(message_text(message), path.GetAnsi());
}

// The full form of path, or a null string.
FidString full_path(const FidString& path) {
  // Called with no buffer, the function returns the size including the NUL; the second call
  // returns the length without it. A second result of at least the first means the path grew in
  // between, and counts as failure.
  DWORD needed = GetFullPathNameW(path.GetData(), 0, nullptr, nullptr);
  if (needed == 0) return FidString(0);
  std::unique_ptr<wchar_t[]> buffer(new wchar_t[needed]);
  DWORD length = GetFullPathNameW(path.GetData(), needed, buffer.get(), nullptr);
  if (length == 0 || length >= needed) return FidString(0);
  return FidString(buffer.get(), int(length));
}

// The moved folders that are links, each with its trailing separator: what
// lies below them is the link's target, never the move's.
class LinkedFolders {
 public:
  explicit LinkedFolders(const std::vector<MovedSource>& sources) {
    for (const MovedSource& source : sources) {
      if (!is_folder_entry(source.name)) continue;
      // With its trailing separator the path would name the link's target.
      FidString folder = source.file_path;
      RemoveTrailingSeparator(folder);
      DWORD attributes = GetFileAttributesW(folder.GetData());
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
      // The separator keeps siblings apart: a link "C:\a\" must not match "C:\ab\x.txt".
      folder.EnsureTrailingSeparator();
      links_.push_back(folder);
    }
  }

  bool Below(const FidString& path) const {
    for (const FidString& link : links_) {
      // Strictly longer, so that a link is not below itself and remove_folders can still remove
      // it.
      if (path.GetLength() > link.GetLength() &&
          CompareFidStringsN(path, link, link.GetLength()) == 0)
        return true;
    }
    return false;
  }

 private:
  std::vector<FidString> links_;
};

// Each name of the list that still exists gets warning 939.
void report_remaining(FidList* paths) {
  FidString path;
  paths->Rewind();
  while (paths->GetNext(&path)) {
    // The disk decides, since a refused batch may have been carried out in part.
    if (GetFileAttributesW(path.GetData()) != INVALID_FILE_ATTRIBUTES)
      warn(kMessageFileNotDeleted, path);
  }
}

void delete_files(const std::vector<MovedSource>& sources, const LinkedFolders& links,
                  FileOperationFn recycle) {
  FidList batch;
  for (const MovedSource& source : sources) {
    if (is_folder_entry(source.name) || links.Below(source.file_path)) continue;
    if (recycle == nullptr) {
      if (delete_file(source.file_path) != 0) warn(kMessageFileNotDeleted, source.file_path);
      continue;
    }
    // The shell needs fully qualified names to keep a deletion undoable.
    FidString full = full_path(source.file_path);
    if (!full.IsValid())
      warn(kMessageFileNotDeleted, source.file_path);
    else if (!batch.Append(full))
      TK_FAIL();
  }
  if (!batch.IsEmpty() && !recycle_files(&batch, recycle)) report_remaining(&batch);
}

void remove_folders(const std::vector<MovedSource>& sources, const LinkedFolders& links,
                    const ProtectedFolderList& protected_folders) {
  std::vector<const MovedSource*> folders;
  for (const MovedSource& source : sources) {
    if (!is_folder_entry(source.name) || links.Below(source.file_path)) continue;
    if (protected_folders.Contains(source.file_path)) continue;
    folders.push_back(&source);
  }
  // Pointers are sorted, so the caller's list keeps its order.
  std::sort(folders.begin(), folders.end(), [](const MovedSource* a, const MovedSource* b) {
    return CompareFidStrings(b->name, a->name) < 0;
  });
  for (const MovedSource* folder : folders) {
    FidString path = folder->file_path;
    RemoveTrailingSeparator(path);
    // A folder that still holds something stays without a warning. GetLastError must directly
    // follow the deletion, before another call can change the code.
    if (delete_folder(path) != 0 && GetLastError() != ERROR_DIR_NOT_EMPTY)
      warn(kMessageFolderNotDeleted, path);
  }
  // A separate loop, so that all the listed folders have had their turn before a parent is tried.
  for (const MovedSource* folder : folders) remove_emptied_parent(folder->file_path, protected_folders);
}

void remove_emptied_parents(const std::vector<MovedSource>& sources, const LinkedFolders& links,
                            const ProtectedFolderList& protected_folders) {
  bool removed;
  bool not_empty;
  do {
    removed = false;
    not_empty = false;
    for (const MovedSource& source : sources) {
      if (is_folder_entry(source.name) || links.Below(source.file_path)) continue;
      int32_t outcome = remove_emptied_parent(source.file_path, protected_folders);
      // Outcome 2 counts as removed and 1 as not empty. One source with 2 and another with 1 bring
      // a further pass; 2 for all of them ends the loop.
      removed |= outcome == 2;
      not_empty |= outcome == 1;
    }
  } while (removed && not_empty);
}

}  // namespace

FileOperationFn recycle_bin_operation(HMODULE* shell) {
  *shell = nullptr;
  if (zip_side.options == nullptr || zip_side.options->owner_window == nullptr) return nullptr;
  if (profile_int("Tarlok", "RecycleBin", 1, "tarlok32.ini") == 0) return nullptr;
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  TK_API_CHECK(GetVersionExA(&version));
  FileOperationFn operation = nullptr;
  // NT before version 4 is left out without loading the library: NT 3.51 has major version 3 and
  // ends at the status line.
  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion >= 4) {
    *shell = load_system_library("SHELL32");
    if (*shell != nullptr)
      operation = reinterpret_cast<FileOperationFn>(
          reinterpret_cast<void*>(GetProcAddress(*shell, "SHFileOperationW")));
  }
  if (operation == nullptr) print_status_line("%s", "(Recycle bin not available)");
  return operation;
}

void delete_moved_sources(const std::vector<MovedSource>& sources,
                          const ProtectedFolderList& protected_folders, FileOperationFn recycle) {
  // Must come before any deletion, because a link that is already gone could no longer be
  // recognised by its attributes.
  LinkedFolders links(sources);
  delete_files(sources, links, recycle);
  remove_folders(sources, links, protected_folders);
  remove_emptied_parents(sources, links, protected_folders);
}

bool recycle_files(FidList* paths, FileOperationFn operation) {
  std::unique_ptr<wchar_t[]> buffer(new wchar_t[kRecycleBufferBytes / sizeof(wchar_t)]);
  for (;;) {
    size_t packed = pack_name_list(paths, buffer.get(), kRecycleBufferBytes);
    if (packed == 0) return true;
    SHFILEOPSTRUCTW operation_record = {};
    operation_record.hwnd = zip_side.options != nullptr ? zip_side.options->owner_window : nullptr;
    operation_record.wFunc = FO_DELETE;
    operation_record.pFrom = buffer.get();
    operation_record.fFlags = kRecycleFlags;
    if (operation(&operation_record) != 0) return false;
    // Packing moved the list's position, so it goes back to the front. Names leave the list only
    // after the shell accepted them.
    paths->Rewind();
    for (size_t i = 0; i < packed; i++) paths->Remove();
  }
}

size_t pack_name_list(FidList* list, wchar_t* buffer, size_t size) {
  TK_ASSERT(size >= 2 * sizeof(wchar_t));
  // The zeros supply every NUL, as only the characters are copied below.
  memset(buffer, 0, size);
  size_t room = size - sizeof(wchar_t);
  size_t used = 0;
  size_t packed = 0;
  FidString name;
  list->Rewind();
  while (list->GetNext(&name)) {
    size_t bytes = (size_t(name.GetLength()) + 1) * sizeof(wchar_t);
    // Stopping, not skipping, keeps the packed names a prefix of the list, which recycle_files
    // relies on when it removes that many from the front. With size 12 the room is 10: "ab" takes
    // 6 bytes, "c" the other 4, and the last 2 stay zero.
    if (bytes > room - used) break;
    memcpy(reinterpret_cast<uint8_t*>(buffer) + used, name.GetData(), bytes - sizeof(wchar_t));
    used += bytes;
    packed++;
  }
  return packed;
}

// "wininit.ini" is replaced whole: its lines are read into memory, changed
// there and written to a new file beside it, which then takes its place, so
// that a failed write leaves the old file as it was. Lines are read as the
// C library's line reader gives them with a 512-byte buffer: a longer line
// comes in pieces, which are written back unchanged.
//
// "PendingFileRenameOperations" is read and written as wide text: it holds
// the requests of every program, and a path outside the ANSI code page
// must survive the builder's withdrawal of its own pairs.
#include "setup/next_start_deletions.h"

#include "fileid.h"
#include "setup/registry.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char kSourceName[] = "next_start_deletions";

const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char kFileRenameOperations[] =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\FileRenameOperations";
const wchar_t kPendingOperations[] = L"PendingFileRenameOperations";

constexpr int kLineSize = 512;
// The prefix in front of each source path ("\??\").
constexpr size_t kSourcePrefix = 4;

using Lines = std::vector<std::string>;

bool is_95_family() {
  const DWORD version = builder_seam().packed_version();
  return (version & 0x80000000) != 0 && LOBYTE(LOWORD(version)) >= 4;
}

bool is_nt_family() { return (builder_seam().packed_version() & 0x80000000) == 0; }

// The folder of `path` when it is one that may be scheduled (not a root).
bool schedulable_folder(const FidString& path, FidString* folder) {
  *folder = path;
  return folder_of(folder) && is_not_root(*folder);
}

std::string wininit_path() {
  FidString folder;
  TK_ASSERT(get_windows_folder(&folder));
  folder.Append("wininit.ini");
  folder.SlashesToBackslashes();
  return folder.GetAnsi();
}

// "nul=" + path + line break.
std::string nul_line(const FidString& path) {
  char line[kLineSize];
  TK_PRINT(line, sizeof line, "%s%s%s", "nul=", path.GetAnsi(), "\n");
  return line;
}

// The file's lines; false on a read error.
bool read_lines(FILE* file, Lines* lines) {
  char line[kLineSize];
  while (fgets(line, sizeof line, file) != nullptr)
    lines->push_back(line);
  return ferror(file) == 0;
}

// The index of the first "[rename]" line, or -1.
int find_rename_section(const Lines& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (_strnicmp(lines[i].c_str(), "[rename]", 8) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// Writes the lines to a new file beside `path` and puts it in its place.
bool replace_with_lines(const std::string& path, const Lines& lines) {
  std::string temporary = path + ".tk~";
  FILE* file = fopen(temporary.c_str(), "wt");
  if (file == nullptr)
    return false;
  bool written = true;
  for (const std::string& line : lines)
    written = written && fputs(line.c_str(), file) >= 0;
  written = fclose(file) == 0 && written;
  if (written)
    written = MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (!written)
    DeleteFileA(temporary.c_str());
  return written;
}

bool schedule_delete_in_wininit(const FidString& path, bool also_folder) {
  const std::string file_path = wininit_path();
  Lines lines;
  if (FILE* file = fopen(file_path.c_str(), "rt")) {
    const bool read = read_lines(file, &lines);
    fclose(file);
    if (!read)
      return false;
  }
  int section = find_rename_section(lines);
  if (section < 0) {
    lines.insert(lines.begin(), "[rename]\n");
    section = 0;
  }
  lines.insert(lines.begin() + section + 1, nul_line(path));
  FidString folder;
  if (also_folder && schedulable_folder(path, &folder))
    lines.insert(lines.begin() + section + 2, nul_line(folder));
  return replace_with_lines(file_path, lines);
}

bool schedule_delete_nt(const FidString& path, bool also_folder) {
  if (!MoveFileExW(path.GetData(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
    return false;
  FidString folder;
  if (also_folder && schedulable_folder(path, &folder))
    return MoveFileExW(folder.GetData(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
  return true;
}

// Removes every line after the section line that begins with `line`;
// whether one was removed.
bool remove_lines(Lines* lines, int section, const std::string& line) {
  bool removed = false;
  for (size_t i = section + 1; i < lines->size();) {
    if (_strnicmp((*lines)[i].c_str(), line.c_str(), line.size()) == 0) {
      lines->erase(lines->begin() + i);
      removed = true;
    } else {
      ++i;
    }
  }
  return removed;
}

bool cancel_delete_in_wininit(const FidString& path) {
  const std::string file_path = wininit_path();
  FILE* file = fopen(file_path.c_str(), "rt");
  if (file == nullptr)
    return false;
  Lines lines;
  if (!read_lines(file, &lines))
    lines.clear();
  fclose(file);
  const int section = find_rename_section(lines);
  if (section < 0)
    return true;
  bool removed = remove_lines(&lines, section, nul_line(path));
  FidString folder;
  if (schedulable_folder(path, &folder))
    removed = remove_lines(&lines, section, nul_line(folder)) || removed;
  return !removed || replace_with_lines(file_path, lines);
}

// Removes the delete pairs (empty target) whose source names `path` or
// `folder` (when it counts) from the multi-string `data` of `count`
// characters; whether one was removed.
bool remove_delete_pairs(std::vector<wchar_t>* data, size_t* count, const FidString& path,
                         const FidString* folder) {
  bool removed = false;
  size_t position = 0;
  while (position < *count) {
    const wchar_t* source = data->data() + position;
    const size_t source_length = wcsnlen(source, *count - position);
    if (source_length == 0)
      break;
    const size_t target_position = position + source_length + 1;
    if (target_position >= *count)
      break;
    const size_t target_length = wcsnlen(data->data() + target_position, *count - target_position);
    const size_t end = target_position + target_length + 1;
    bool withdraw = false;
    if (target_length == 0 && source_length > kSourcePrefix) {
      const wchar_t* named = source + kSourcePrefix;
      withdraw = path == named || (folder != nullptr && *folder == named);
    }
    if (withdraw) {
      data->erase(data->begin() + position, data->begin() + std::min(end, *count));
      *count -= std::min(end, *count) - position;
      removed = true;
    } else {
      position = end;
    }
  }
  return removed;
}

bool withdraw_pending_operations(HKEY key, const FidString& path, const FidString* folder) {
  DWORD size = 0;
  DWORD type = REG_NONE;
  if (RegQueryValueExW(key, kPendingOperations, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return true;
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, 0);
  if (RegQueryValueExW(key, kPendingOperations, nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return true;
  size_t count = size / sizeof(wchar_t);
  if (!remove_delete_pairs(&data, &count, path, folder))
    return true;
  return RegSetValueExW(key, kPendingOperations, 0, REG_MULTI_SZ,
                        reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(count * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Deletes the values whose names end with `path`; false when a deletion
// failed (which ends the pass).
bool delete_named_operations(HKEY key, const FidString& path) {
  for (DWORD index = 0;;) {
    char name[kLineSize];
    DWORD name_size = sizeof name;
    if (RegEnumValueA(key, index, name, &name_size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      return true;
    if (FidString(name, CodePage::kAnsi).ContainsPart(path, PartPosition::kEnd)) {
      if (RegDeleteValueA(key, name) != ERROR_SUCCESS)
        return false;
    } else {
      ++index;
    }
  }
}

bool cancel_delete_nt(const FidString& requested) {
  FidString path(requested);
  path.SlashesToBackslashes();
  if (path.GetLength() >= 2 && path[0] == L'\\' && path[1] == L'\\')
    path.DropFirstChar();
  FidString folder;
  const FidString* counted_folder = schedulable_folder(path, &folder) ? &folder : nullptr;
  HKEY key;
  bool result = true;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &key) ==
      ERROR_SUCCESS) {
    result = withdraw_pending_operations(key, path, counted_folder);
  } else {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFileRenameOperations, 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
      return false;
    result = delete_named_operations(key, path);
    if (counted_folder != nullptr)
      result = delete_named_operations(key, folder) && result;
  }
  return RegCloseKey(key) == ERROR_SUCCESS && result;
}

}  // namespace

bool delete_at_next_start(const FidString& path, bool also_folder, const char* marker) {
  if (marker != nullptr && GlobalFindAtomA(marker) == 0)
    GlobalAddAtomA(marker);
  if (is_95_family())
    return schedule_delete_in_wininit(path, also_folder);
  if (is_nt_family())
    return schedule_delete_nt(path, also_folder);
  return false;
}

bool cancel_delete_at_next_start(const FidString& path) {
  if (is_95_family())
    return cancel_delete_in_wininit(path);
  if (is_nt_family())
    return cancel_delete_nt(path);
  return false;
}

bool get_windows_folder(FidString* out) {
  char folder[MAX_PATH + 1];
  const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
  if (length == 0 || length >= sizeof folder)
    return false;
  *out = FidString(folder, CodePage::kAnsi);
  out->EnsureTrailingSeparator();
  return true;
}

bool folder_of(FidString* path) {
  if (!FileId(*path).IsValid())
    return false;
  *path = GetDriveAndDirectoryPart(*path);
  RemoveTrailingSeparator(*path);
  return true;
}

bool is_not_root(const FidString& folder) {
  if (!folder.HasText())
    return false;
  FidString drive = GetDrivePart(folder);
  if (!drive.IsValid())
    drive = L"";
  return folder != drive && folder != drive + L"\\";
}

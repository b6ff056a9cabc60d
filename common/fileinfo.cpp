// File information and existence tests (see fileinfo.h).
#include "fileinfo.h"

#include "check.h"
#include "fileid.h"

#include <stdio.h>

namespace {

const char kSourceName[] = "fileinfo";

// Callers refuse such paths before searching, because a find call would expand the pattern and
// report some other entry as if it were the one named.
bool has_wildcards(const FidString& s) { return s.ContainsAnyOf(L"*?"); }

// The full form of a path for a find: parsed, made full, and without a
// trailing separator unless it is a drive root.
bool full_search_path(const FidString& path, FidString* full) {
  FileId id(path);
  if (!id.IsValid() || !id.MakeFullPath())
    return false;
  *full = id.GetPathText();
  // FindFirstFileA fails on a path that ends in a separator, so it is dropped. A root keeps its
  // own, since "C:" alone means the current folder of that drive.
  if (!IsDriveRoot(*full))
    RemoveTrailingSeparator(*full);
  return true;
}

// Only the first match is wanted, so the search handle is closed at once; data is meaningful only
// when this returns true.
bool find_one(const FidString& path, WIN32_FIND_DATAA* data) {
  HANDLE search = FindFirstFileA(path.GetAnsi(), data);
  if (search == INVALID_HANDLE_VALUE)
    return false;
  TK_API_CHECK(FindClose(search));
  return true;
}

bool convert_time(const FILETIME& time, DateTimeValue* out) {
  // A zero time means the file system recorded none. On false *out is left unwritten, so the
  // caller picks the fallback.
  if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0)
    return false;
  FILETIME local;
  SYSTEMTIME fields;
  if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &fields) ||
      !ValidateDateTime(fields.wYear, fields.wMonth, fields.wDay, fields.wHour, fields.wMinute,
                        fields.wSecond, fields.wMilliseconds))
    return false;
  *out = fields;
  return true;
}

}  // namespace

void ConvertFindTimes(const WIN32_FIND_DATAA& data, FileInfoRecord* out) {
  TK_ASSERT(out != nullptr);
  FILETIME written = data.ftLastWriteTime;
  if (written.dwLowDateTime == 0 && written.dwHighDateTime == 0)
    written = data.ftCreationTime;
  // The last-write time must be settled first, since the two times below fall back to it.
  if (!convert_time(written, &out->lastWrite))
    out->lastWrite.SetNow();
  if (!convert_time(data.ftLastAccessTime, &out->lastAccess))
    out->lastAccess = out->lastWrite;
  if (!convert_time(data.ftCreationTime, &out->creation))
    out->creation = out->lastWrite;
}

uint16_t FileModeBits(uint32_t attributes, const FidString& path) {
  uint16_t mode;
  // The path counts as well as the attribute: a root, a bare drive or an empty path is a folder
  // even with attributes 0.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || IsDriveRoot(path) || path.IsUncRoot() ||
      path.IsDriveSpec() || !path.HasText())
    mode = 0x4040;
  else
    mode = 0x8000;
  mode |= (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0x100 : 0x180;
  FidString extension = GetExtensionPart(path);
  if (extension == L"exe" || extension == L"cmd" || extension == L"bat" || extension == L"com")
    mode |= 0x40;
  // Only the owner's three bits are copied down, never the type bits. A read-only exe has 0x8140,
  // so owner is 0x140, the copies are 0x28 and 0x5, and the result is 0x816D.
  const uint16_t owner = mode & 0x1C0;
  return uint16_t(mode | owner >> 3 | owner >> 6);
}

bool IsDriveRoot(const FidString& path) {
  if (path.IsUncRoot())
    return true;
  FileId id(path);
  return id.IsValid() && id.GetDirectory().IsSeparator() && !id.GetFileName().HasText();
}

bool DriveRootExists(const FidString& path) {
  if (!IsDriveRoot(path))
    return false;
  // GetDriveTypeA expects the trailing separator, which a share root may lack.
  FidString root = path;
  root.EnsureTrailingSeparator();
  UINT type = GetDriveTypeA(root.GetAnsi());
  return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

bool PathExists(const FidString& path) {
  if (has_wildcards(path))
    return false;
  FidString full;
  if (!full_search_path(path, &full))
    return false;
  WIN32_FIND_DATAA data;
  // A root has no directory entry of its own for the find to return, so it is tested by its drive
  // type instead.
  return find_one(full, &data) || DriveRootExists(full);
}

bool FillFileInfo(const FidString& path, FileInfoRecord* out, int withTimes) {
  TK_ASSERT(out != nullptr);
  if (has_wildcards(path))
    return false;
  FidString full;
  if (!full_search_path(path, &full))
    return false;
  WIN32_FIND_DATAA data;
  if (!find_one(full, &data)) {
    if (!DriveRootExists(full))
      return false;
    out->mode = FileModeBits(FILE_ATTRIBUTE_DIRECTORY, path);
    out->attributes = FILE_ATTRIBUTE_DIRECTORY;
    out->size = 0;
    out->lastWrite.Set(1980, 1, 1, 0, 0, 0, 0);
    out->lastAccess = out->lastWrite;
    out->creation = out->lastWrite;
    out->name.MakeEmpty();
    return true;
  }
  // With any other value the times in *out stay as they were, whereas the root branch above sets
  // them regardless.
  if (withTimes == 1)
    ConvertFindTimes(data, out);
  FidString longName(data.cFileName, CodePage::kAnsi),
      shortName(data.cAlternateFileName, CodePage::kAnsi);
  // The name follows the form the caller used: a path ending in PROGRA~1 reports PROGRA~1, not
  // "Program Files".
  if (longName == shortName)
    out->name = longName;
  else if (shortName.HasText() && path.ContainsPart(shortName, PartPosition::kEnd))
    out->name = shortName;
  else
    out->name = longName;
  out->mode = FileModeBits(data.dwFileAttributes, path);
  out->attributes = data.dwFileAttributes;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined; high
  // 1 and low 0 give 4294967296.
  out->size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  return true;
}

int DeleteNamedFile(const FidString& path) { return remove(path.GetAnsi()) == 0 ? 0 : -1; }

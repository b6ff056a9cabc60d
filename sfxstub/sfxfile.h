// 64-bit file positions and sizes through the calls every 32-bit Windows
// has. The "Ex" forms of these calls came with Windows 2000, and an image
// that imports a call the system lacks does not load at all, so the stub
// builds its 64-bit values from the low and high words itself.
#pragma once

#include <windows.h>
#include <stdint.h>

// Moves the file pointer of `file` by `distance` from `method` (FILE_BEGIN,
// FILE_CURRENT, FILE_END); the new position goes to `*at` when `at` is given.
// False when the system refuses the move.
inline bool sfx_seek(HANDLE file, int64_t distance, DWORD method, uint64_t* at = nullptr) {
  LONG high = static_cast<LONG>(distance >> 32);
  // With a high word, a low word of 0xFFFFFFFF is also a valid position:
  // only the error code, cleared first, tells the two apart.
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<uint32_t>(distance)), &high,
                             method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
    return false;
  if (at)
    *at = static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low;
  return true;
}

// The size of `file` in `*size`; false when it cannot be had.
inline bool sfx_file_size(HANDLE file, uint64_t* size) {
  DWORD high = 0;
  SetLastError(NO_ERROR);
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
    return false;
  *size = static_cast<uint64_t>(high) << 32 | low;
  return true;
}

// Names of files and folders. The stub keeps every name wide, because an
// entry flagged UTF-8 must keep each of its characters on NT. The Windows 95
// family only has stubs of the wide file calls that fail, and no MoveFileEx
// at all: there a name goes through the ANSI code page and the "A" calls.

// Which calls name files: 0 until first asked, 1 for the wide calls, 2 for
// the ANSI calls. Tests set it to take either road on any system.
inline uint8_t sfx_file_calls;

inline bool sfx_ansi_names() {
  if (!sfx_file_calls)
    sfx_file_calls = static_cast<int32_t>(GetVersion()) < 0 ? 2 : 1;
  return sfx_file_calls == 2;
}

// Room for a path of MAX_PATH + 16 characters of two bytes each.
constexpr int sfx_ansi_path_size = 2 * (MAX_PATH + 16);

// `path` in the ANSI code page, in `ansi`. False (ERROR_INVALID_NAME) when
// it has no exact counterpart there: the conversion would put the default
// character or, worse, a look-alike in its place ("a" for an "a" with a
// macron), and a file would be written under another entry's name. Only
// converting back tells an exact name from a look-alike on every system.
// (Compared here by hand: lstrcmpW is one of the wide calls that the 95
// family only has as a failing stub.)
inline bool sfx_ansi_path(const wchar_t* path, char* ansi) {
  wchar_t back[MAX_PATH + 16];
  if (WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, sfx_ansi_path_size, nullptr, nullptr) &&
      MultiByteToWideChar(CP_ACP, 0, ansi, -1, back, MAX_PATH + 16))
    for (const wchar_t* p = back; *p == *path; ++p, ++path)
      if (!*p)
        return true;
  SetLastError(ERROR_INVALID_NAME);
  return false;
}

// Opens `path` unshared with `access`, `disposition` and `attributes`, as
// CreateFile does.
inline HANDLE sfx_create_file(const wchar_t* path, DWORD access, DWORD disposition,
                              DWORD attributes) {
  if (!sfx_ansi_names())
    return CreateFileW(path, access, 0, nullptr, disposition, attributes, nullptr);
  char ansi[sfx_ansi_path_size];
  if (!sfx_ansi_path(path, ansi))
    return INVALID_HANDLE_VALUE;
  return CreateFileA(ansi, access, 0, nullptr, disposition, attributes, nullptr);
}

inline bool sfx_create_folder(const wchar_t* path) {
  if (!sfx_ansi_names())
    return CreateDirectoryW(path, nullptr);
  char ansi[sfx_ansi_path_size];
  return sfx_ansi_path(path, ansi) && CreateDirectoryA(ansi, nullptr);
}

// INVALID_FILE_ATTRIBUTES when nothing is found under `path`.
inline DWORD sfx_file_attributes(const wchar_t* path) {
  if (!sfx_ansi_names())
    return GetFileAttributesW(path);
  char ansi[sfx_ansi_path_size];
  return sfx_ansi_path(path, ansi) ? GetFileAttributesA(ansi) : INVALID_FILE_ATTRIBUTES;
}

inline bool sfx_delete_file(const wchar_t* path) {
  if (!sfx_ansi_names())
    return DeleteFileW(path);
  char ansi[sfx_ansi_path_size];
  return sfx_ansi_path(path, ansi) && DeleteFileA(ansi);
}

// Gives the file `from` the name `to`, replacing a file of that name.
inline bool sfx_replace_file(const wchar_t* from, const wchar_t* to) {
  if (!sfx_ansi_names())
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING);
  char ansi_from[sfx_ansi_path_size], ansi_to[sfx_ansi_path_size];
  if (!sfx_ansi_path(from, ansi_from) || !sfx_ansi_path(to, ansi_to))
    return false;
  // MoveFile will not replace. The old file goes only once the move has
  // been refused and the new one is there to take its place; should the
  // old one refuse to go (read-only, in use), the move fails as the
  // replacing move would.
  return MoveFileA(ansi_from, ansi_to) ||
         (GetFileAttributesA(ansi_from) != INVALID_FILE_ATTRIBUTES && DeleteFileA(ansi_to) &&
          MoveFileA(ansi_from, ansi_to));
}

// GetDriveType of the root folder `root` ("X:\").
inline UINT sfx_drive_type(const wchar_t* root) {
  if (!sfx_ansi_names())
    return GetDriveTypeW(root);
  char ansi[sfx_ansi_path_size];
  return sfx_ansi_path(root, ansi) ? GetDriveTypeA(ansi) : DRIVE_NO_ROOT_DIR;
}

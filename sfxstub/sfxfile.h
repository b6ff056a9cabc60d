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

// Win32 handles with one owner, and the file calls the engine and the
// builder share: open, seek, size, read and write.
//
// An OwnedHandle closes what it holds when it goes out of scope. Close()
// closes it earlier and tells whether the system agreed (a file on a
// network drive may report a failed write only then); Release() hands the
// handle to a record that closes it another way. Both the null handle and
// INVALID_HANDLE_VALUE mean "nothing held": CreateFile answers the one,
// CreateEvent and CreateProcess the other.
//
// The file calls take a plain HANDLE, so that they serve an owned handle
// (Get()) and one that a caller only borrows alike. They touch nothing but
// the system's error code.
#pragma once

#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.Release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept;
  ~OwnedHandle() { Close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  bool IsOpen() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  // The handle, no longer owned; INVALID_HANDLE_VALUE is left behind.
  HANDLE Release();
  // False only when the system refused to close a handle held; the object
  // holds nothing afterwards either way.
  bool Close();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// CreateFileW with normal attributes, no security record and no template;
// flags adds FILE_FLAG_* values. Empty when the file does not open
// (GetLastError tells why).
OwnedHandle OpenFileHandle(const FidString& path, DWORD access, DWORD share, DWORD creation,
                           DWORD flags = 0);
// Moves the file pointer (FILE_BEGIN, FILE_CURRENT or FILE_END); the new
// position, or -1.
int64_t SeekHandle(HANDLE handle, int64_t offset, DWORD method = FILE_BEGIN);
// The file's size, or -1 when the system cannot tell it.
int64_t HandleSize(HANDLE handle);
// One ReadFile: the bytes read (0 at the end of the file), or -1.
int64_t ReadSome(HANDLE handle, void* buffer, uint32_t count);
// True when all count bytes were read.
bool ReadAll(HANDLE handle, void* buffer, uint32_t count);
// True when all count bytes were written: a disk that runs full can take
// part of a write and still report success.
bool WriteAll(HANDLE handle, const void* data, uint32_t count);

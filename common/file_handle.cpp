// Owned Win32 handles and the shared file calls (file_handle.h).
#include "file_handle.h"

// Keeps one owner for each Win32 handle and turns the system's file calls into plain results, with
// -1 or false for failure. Move assignment, Release() and Close() leave INVALID_HANDLE_VALUE in
// the object that gave its handle up, so the destructor that runs later finds nothing to close.
OwnedHandle& OwnedHandle::operator=(OwnedHandle&& other) noexcept {
  // Without this test a self-move would close the handle and keep nothing.
  if (this != &other) {
    Close();
    handle_ = other.Release();
  }
  return *this;
}

HANDLE OwnedHandle::Release() {
  HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  return handle;
}

bool OwnedHandle::Close() {
  if (!IsOpen()) {
    handle_ = INVALID_HANDLE_VALUE;
    return true;
  }
  // The one place where this program's handles are closed.
  const bool closed = CloseHandle(handle_) != 0;
  handle_ = INVALID_HANDLE_VALUE;
  return closed;
}

OwnedHandle OpenFileHandle(const FidString& path, DWORD access, DWORD share, DWORD creation,
                           DWORD flags) {
  return OwnedHandle(CreateFileW(path.GetData(), access, share, nullptr, creation,
                                 FILE_ATTRIBUTE_NORMAL | flags, nullptr));
}

int64_t SeekHandle(HANDLE handle, int64_t offset, DWORD method) {
  LARGE_INTEGER distance;
  LARGE_INTEGER position;
  distance.QuadPart = offset;
  return SetFilePointerEx(handle, distance, &position, method) ? position.QuadPart : -1;
}

int64_t HandleSize(HANDLE handle) {
  LARGE_INTEGER size;
  return GetFileSizeEx(handle, &size) ? size.QuadPart : -1;
}

int64_t ReadSome(HANDLE handle, void* buffer, uint32_t count) {
  DWORD read = 0;
  return ReadFile(handle, buffer, count, &read, nullptr) ? int64_t(read) : -1;
}

bool ReadAll(HANDLE handle, void* buffer, uint32_t count) {
  // A read that meets the end of the file gives fewer bytes than count and a failed one gives -1,
  // so neither passes for a full read.
  return ReadSome(handle, buffer, count) == int64_t(count);
}

bool WriteAll(HANDLE handle, const void* data, uint32_t count) {
  DWORD written = 0;
  return WriteFile(handle, data, count, &written, nullptr) && written == count;
}

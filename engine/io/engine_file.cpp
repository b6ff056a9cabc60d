// The engine's file layer (engine_file.h).
#include "io/engine_file.h"

#include "frame/report_sources.h"
#include "frame/zip_progress.h"
#include "frame/zip_run_release.h"
#include "io/volume_probe.h"

#include "check.h"
#include "fileid.h"
#include "method_host.h"

#include <string.h>

#include <new>
#include <utility>

namespace {

// Gives the engine stdio-like files on top of Windows handles. file_open returns an EngineFile
// that the caller owns until file_close deletes it. Each read, write, seek and tell first clears
// at_end and last_error, so file_eof and file_error speak of the latest such call. After
// file_read_ahead, reads, seeks and tells work on a buffer whose position differs from the
// system's file pointer, and the file must not be written. The raw_ calls use bare handles without
// this state, and the other functions deal with file times, attributes, locks and drives.
constexpr const char* kSourceName = kReportFileLayer;

struct OpenMode {
  const char* text;
  DWORD access;
  DWORD share;
  DWORD creation;
};

// Reading lets others read at the same time; each mode that writes shares nothing. "wb" and "w+b"
// empty an existing file, "r+b" needs one, and "wbx" fails if there is one.
constexpr OpenMode kModes[] = {
    {"rb", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING},
    {"wb", GENERIC_WRITE, 0, CREATE_ALWAYS},
    {"r+b", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING},
    {"w+b", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS},
    {"wbx", GENERIC_WRITE, 0, CREATE_NEW},
};

constexpr uint32_t kRawUntranslated = 0x8000;
constexpr uint32_t kRawSequential = 0x20;
constexpr uint32_t kRawRandom = 0x10;

void start_call(EngineFile* file) {
  file->at_end = 0;
  file->last_error = 0;
}

// size x count as one transfer, or false (and the error kept) when it does
// not fit the 32 bits of a system call.
bool transfer_size(EngineFile* file, uint32_t item_size, uint32_t item_count, DWORD* bytes) {
  // Multiplied in 64 bits: 65536 items of 65536 bytes would wrap to 0 in 32 bits and pass as an
  // empty transfer.
  uint64_t total = uint64_t(item_size) * item_count;
  if (total > UINT32_MAX) {
    file->last_error = ERROR_ARITHMETIC_OVERFLOW;
    return false;
  }
  *bytes = DWORD(total);
  return true;
}

// Origins count as in fseek: 0 start, 1 current, 2 end. A value other than 1 or 2 means the start.
DWORD move_method(int32_t origin) {
  return origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
}

// A read through the file's read-ahead: the bytes held first, then, when
// the rest is smaller than the buffer, the buffer filled again (one system
// call), else one call straight into out. The bytes given; a failure or
// the end is noted as file_read notes it.
uint32_t read_through_ahead(EngineFile* file, uint8_t* out, uint32_t count) {
  // The rule kept here and in the seek: ahead_start is the file offset of the buffer's first byte,
  // ahead_start + ahead_fill is where the system pointer stands, and ahead_start + ahead_at is the
  // position the caller sees.
  uint32_t done = 0;
  while (done < count) {
    const uint32_t held = file->ahead_fill - file->ahead_at;
    if (held > 0) {
      const uint32_t piece = held < count - done ? held : count - done;
      memcpy(out + done, file->ahead.get() + file->ahead_at, piece);
      file->ahead_at += piece;
      done += piece;
      continue;
    }
    // The held bytes are used up, so the start moves past them to the system pointer. Starting at
    // 8192 with 4096 held, it becomes 12288.
    file->ahead_start += file->ahead_fill;
    file->ahead_fill = file->ahead_at = 0;
    // With a buffer of 4096 and 100 bytes held, a request of 10000 copies the 100 and reads the
    // other 9900 straight into the caller's memory, sparing a second copy.
    const bool direct = count - done >= file->ahead_size;
    const int64_t got = ReadSome(file->os_handle.Get(), direct ? out + done : file->ahead.get(),
                                 direct ? count - done : file->ahead_size);
    // Bytes already copied are still returned, so a caller has to ask file_error even when the
    // count is not 0.
    if (got < 0) {
      file->last_error = GetLastError();
      break;
    }
    if (got == 0) {
      // The end is noted only when this call gave nothing; after a short last read, the next one
      // reports it.
      if (done == 0) file->at_end = 1;
      break;
    }
    if (direct) {
      // The buffer stays empty and its start follows the system pointer. The loop ends even after
      // a short read, so a direct call is made at most once.
      file->ahead_start += uint64_t(got);
      done += uint32_t(got);
      break;
    }
    file->ahead_fill = uint32_t(got);
  }
  return done;
}

// A seek of a file with a read-ahead: within what is held, no system call.
int32_t seek_through_ahead(EngineFile* file, int32_t origin, int64_t offset) {
  const uint64_t position = file->ahead_start + file->ahead_at;
  if (origin != 2) {
    // A relative seek is made absolute, because the system pointer stands at the end of the held
    // bytes and not where the caller is.
    const int64_t target = (origin == 1 ? int64_t(position) : 0) + offset;
    // The end of the held bytes counts as inside: with a start of 8192 and 4096 held, 12288 only
    // sets ahead_at to 4096, and the next read refills. A target below the start, negative ones
    // included, goes to the system.
    if (target >= int64_t(file->ahead_start) &&
        uint64_t(target) <= file->ahead_start + file->ahead_fill) {
      file->ahead_at = uint32_t(uint64_t(target) - file->ahead_start);
      return 0;
    }
    offset = target;
  }
  const int64_t now = SeekHandle(file->os_handle.Get(), offset, origin == 2 ? FILE_END : FILE_BEGIN);
  // A failed seek leaves the buffer and its offsets as they were, so the old position still holds.
  if (now == -1) {
    file->last_error = GetLastError();
    return 1;
  }
  file->ahead_start = uint64_t(now);
  file->ahead_fill = file->ahead_at = 0;
  return 0;
}

DWORD hint_flags(int32_t hint) {
  return hint == 1 ? FILE_FLAG_SEQUENTIAL_SCAN : hint == 2 ? FILE_FLAG_RANDOM_ACCESS : 0;
}

}  // namespace

EngineFile* file_open(const FidString& path, const char* mode, int32_t access_hint) {
  const OpenMode* chosen = nullptr;
  for (const OpenMode& m : kModes)
    if (strcmp(m.text, mode) == 0) chosen = &m;
  // An unknown mode text is a mistake in the calling code, unlike a file that does not open, which
  // gives null.
  if (chosen == nullptr) TK_FAIL();
  OwnedHandle handle = OpenFileHandle(path, chosen->access, chosen->share, chosen->creation,
                                      hint_flags(access_hint));
  if (!handle.IsOpen()) return nullptr;
  // Allocated without an exception so that the handle can be closed before the shortage is
  // reported. The lines below rely on that report not returning.
  EngineFile* file = new (std::nothrow) EngineFile;
  if (file == nullptr) {
    handle.Close();
    report_out_of_memory();
  }
  file->os_handle = std::move(handle);
  return file;
}

uint32_t file_read(void* buffer, uint32_t item_size, uint32_t item_count, EngineFile* file) {
  start_call(file);
  DWORD bytes = 0;
  if (!transfer_size(file, item_size, item_count, &bytes)) return 0;
  if (file->ahead) {
    uint32_t read = read_through_ahead(file, static_cast<uint8_t*>(buffer), bytes);
    return item_size != 0 ? read / item_size : 0;
  }
  int64_t read = ReadSome(file->os_handle.Get(), buffer, bytes);
  if (read < 0)
    file->last_error = GetLastError();
  else if (read == 0)
    file->at_end = 1;
  // Only whole items count: 10 bytes at an item size of 4 give 2, though the position has moved by
  // all 10. An item size of 0 gives 0 instead of a division by zero.
  return item_size != 0 && read > 0 ? uint32_t(read) / item_size : 0;
}

uint32_t file_write(const void* buffer, uint32_t item_size, uint32_t item_count,
                    EngineFile* file) {
  start_call(file);
  // A write would land at the system pointer, which may be past the position the caller sees, and
  // the buffer would keep old bytes.
  TK_ASSERT(!file->ahead);
  DWORD bytes = 0;
  DWORD written = 0;
  if (!transfer_size(file, item_size, item_count, &bytes)) return 0;
  // A disk that runs full can take part of a write and still report success.
  BOOL done = WriteFile(file->os_handle.Get(), buffer, bytes, &written, nullptr);
  if (done && written == bytes) return item_count;
  // A successful call with too few bytes leaves no system error to fetch, so the full disk is
  // named here.
  file->last_error = done ? ERROR_DISK_FULL : GetLastError();
  return item_size != 0 ? written / item_size : 0;
}

int32_t file_getc(EngineFile* file) {
  uint8_t byte = 0;
  // A byte comes back as 0 to 255, so -1 cannot be mistaken for data; file_eof and file_error tell
  // the end from a failure.
  return file_read(&byte, 1, 1, file) == 1 ? byte : -1;
}

int32_t file_putc(int32_t value, EngineFile* file) {
  uint8_t byte = uint8_t(value);
  // Returns the value as passed, not the byte stored: 300 writes 44 and returns 300.
  return file_write(&byte, 1, 1, file) == 1 ? value : -1;
}

void file_read_ahead(EngineFile* file, uint32_t size) {
  // The start is taken from the system pointer, so call this before anything is read through a
  // buffer; later the pointer runs ahead of the caller's position. If the position cannot be read
  // or the size is 0, the file goes on as it was.
  const int64_t position = SeekHandle(file->os_handle.Get(), 0, FILE_CURRENT);
  if (position == -1 || size == 0) return;
  file->ahead.reset(new (std::nothrow) uint8_t[size]);
  if (!file->ahead) report_out_of_memory();
  file->ahead_size = size;
  file->ahead_start = uint64_t(position);
  file->ahead_fill = file->ahead_at = 0;
}

int32_t file_seek(EngineFile* file, int32_t origin, int64_t offset) {
  start_call(file);
  if (file->ahead) return seek_through_ahead(file, origin, offset);
  if (SeekHandle(file->os_handle.Get(), offset, move_method(origin)) != -1) return 0;
  file->last_error = GetLastError();
  return 1;
}

int64_t file_tell(EngineFile* file) {
  start_call(file);
  if (file->ahead) return int64_t(file->ahead_start + file->ahead_at);
  int64_t position = SeekHandle(file->os_handle.Get(), 0, FILE_CURRENT);
  if (position == -1) file->last_error = GetLastError();
  return position;
}

uint32_t file_eof(EngineFile* file) { return file->at_end; }
uint32_t file_error(EngineFile* file) { return file->last_error; }

int64_t file_size(EngineFile* file) { return HandleSize(file->os_handle.Get()); }

bool file_set_times(EngineFile* file, const FILETIME* creation, const FILETIME* last_access,
                    const FILETIME* last_write) {
  return SetFileTime(file->os_handle.Get(), creation, last_access, last_write) != 0;
}

HANDLE file_handle(EngineFile* file) { return file->os_handle.Get(); }

int32_t file_close(EngineFile* file) {
  // The object is deleted even when closing fails, so the pointer must not be used after -1
  // either.
  bool closed = file->os_handle.Close();
  delete file;
  return closed ? 0 : -1;
}

void close_run_source(EngineFile* source) { file_close(source); }

HANDLE raw_open(const FidString& path, uint32_t mode_flags, uint32_t share_code) {
  DWORD flags = 0;
  if (mode_flags != 0) {
    // Nonzero flags must contain 0x8000 and nothing beyond the two hints. 0x8020 asks for
    // sequential access, and so does 0x8030, as that bit is tested first; 0x20 alone is refused.
    if ((mode_flags & ~(kRawSequential | kRawRandom)) != kRawUntranslated) TK_FAIL();
    if (mode_flags & kRawSequential)
      flags = FILE_FLAG_SEQUENTIAL_SCAN;
    else if (mode_flags & kRawRandom)
      flags = FILE_FLAG_RANDOM_ACCESS;
  }
  DWORD share = 0;
  if (share_code == 0x20)
    share = FILE_SHARE_READ;
  else if (share_code == 0x40)
    share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  else if (share_code != 0)
    TK_FAIL();
  // The handle leaves its owner here; from now on the caller must close it, with raw_close.
  return OpenFileHandle(path, GENERIC_READ, share, OPEN_EXISTING, flags).Release();
}

int32_t raw_close(HANDLE handle) { return OwnedHandle(handle).Close() ? 0 : -1; }

int32_t raw_read(HANDLE handle, void* buffer, uint32_t count) {
  // The count should stay below 2^31, because the result is signed and a negative one means
  // failure.
  return int32_t(ReadSome(handle, buffer, count));
}

int32_t raw_write(HANDLE handle, const void* buffer, uint32_t count) {
  DWORD written = 0;
  return WriteFile(handle, buffer, count, &written, nullptr) ? int32_t(count) : -1;
}

int64_t raw_seek(HANDLE handle, int32_t origin, int64_t offset) {
  return SeekHandle(handle, offset, move_method(origin));
}

int64_t raw_size(HANDLE handle) { return HandleSize(handle); }

void set_file_time(const FidString& path, const DateTimeValue& local_time) {
  OwnedHandle file = OpenFileHandle(path, GENERIC_WRITE, 0, OPEN_EXISTING);
  if (!file.IsOpen()) return;
  FILETIME local;
  FILETIME universal;
  // The value is local time while SetFileTime expects UTC, hence the conversion; one time then
  // serves as creation, access and write time.
  local_time.GetFileTime(&local);
  // A time the system refuses leaves the file as it was; the run goes on.
  if (LocalFileTimeToFileTime(&local, &universal))
    SetFileTime(file.Get(), &universal, &universal, &universal);
}

int32_t file_not_older_than(const FidString& path, const DateTimeValue& reference,
                            FileInfoRecord* info) {
  // One wide query: the name may lie outside the ANSI code page, and the
  // extraction asks this for every entry.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!path.HasText() || !GetFileAttributesExW(path.GetData(), GetFileExInfoStandard, &data))
    return -1;
  // Returns -1 for a path that cannot be queried and leaves info untouched. Otherwise info is
  // filled completely, whether the comparison then gives 0 or 1.
  FILETIME local;
  info->attributes = data.dwFileAttributes;
  info->mode = FileModeBits(data.dwFileAttributes, path);
  info->size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
  info->lastWrite = DateTimeValue(local);
  FileTimeToLocalFileTime(&data.ftCreationTime, &local);
  info->creation = DateTimeValue(local);
  FileTimeToLocalFileTime(&data.ftLastAccessTime, &local);
  info->lastAccess = DateTimeValue(local);
  info->name = GetFileNamePart(path);
  // Both in DOS precision: a file extracted from an entry counts as exactly
  // as new as the entry.
  DateTimeValue existing, entry;
  info->lastWrite.RoundToDos(&existing);
  reference.RoundToDos(&entry);
  // Equal times count as not older and give 1.
  return existing.GetFileTime64() >= entry.GetFileTime64() ? 1 : 0;
}

void drive_of_path(const FidString& path, FidString* drive) {
  FileId id(path);
  // A relative path thus gets the current drive, and callers can compare the drives of two paths.
  if (!id.HasDrive()) id.UseCurrentDrive();
  *drive = id.GetDrive();
}

bool file_is_locked(HANDLE handle) {
  const int64_t size = HandleSize(handle);
  // An empty file has no byte range to test and counts as not locked, as does one whose size
  // cannot be read.
  if (size <= 0) return false;
  DWORD low = DWORD(size);
  DWORD high = DWORD(uint64_t(size) >> 32);
  // LockFile does not wait: it fails at once if another handle holds a lock on part of the range.
  // The size is passed in halves, so 5 GB (0x140000000) is low 0x40000000 and high 1.
  if (!LockFile(handle, 0, 0, low, high)) return true;
  // A test lock that cannot be released would block the file: say locked.
  return !UnlockFile(handle, 0, 0, low, high);
}

void eject_media(const FidString& drive) { volume_probe().eject(drive.GetData()); }

DateTimeValue file_entry_info(const FidString& path, uint32_t* external_attributes,
                              uint64_t* size) {
  FileInfoRecord info;
  // On failure the caller's size and attributes are not written, so they need a starting value.
  if (!FillFileInfo(path, &info, 1)) return DateTimeValue();
  if (size != nullptr) *size = info.size;
  if (external_attributes != nullptr) {
    // All ones is the Windows mark for attributes that could not be read; such a file starts from
    // 0.
    uint32_t attributes = info.attributes != 0xFFFFFFFFu ? info.attributes & 0x7F : 0;
    // 0x80 is the owner's write bit; without it the entry is marked read-only. The mode fills the
    // upper 16 bits as ZIP expects: mode 0x8124 with attributes 0x20 gives 0x81240021.
    if ((info.mode & 0x80) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    *external_attributes = uint32_t(info.mode) << 16 | attributes;
  }
  return info.lastWrite;
}

bool file_exists_narrow(const char* ansi_path) {
  return PathExists(FidString(ansi_path, CodePage::kAnsi));
}

int32_t read_with_progress(EngineFile* file, uint8_t* buffer, uint32_t size) {
  uint32_t n = file_read(buffer, 1, size, file);
  // Tested before the count, since a buffered read can fail after giving some bytes. Those are
  // then neither returned nor added to the progress; 0 means the end of the file.
  if (file_error(file) != 0) return -1;
  advance_progress(false, n);
  return int32_t(n);
}

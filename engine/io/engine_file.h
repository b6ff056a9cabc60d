// The engine's file layer: every file the engine opens goes through it.
//
// EngineFile is a stream-like record over a Windows handle with the open
// modes "rb", "wb", "r+b" and "w+b", item-counted reads and writes (one
// system call each, no retry of a short transfer, unless a read-ahead was
// asked for), 64-bit positions, and a
// sticky state: at_end (a read that returned no bytes) and last_error (the
// system error of the last failed call), both cleared by the next call
// that touches the file. Raw handles are the multi-part reader's plain
// handles. Paths are FidString values and reach Windows through the wide
// functions, so a name outside the ANSI code page reaches its file.
#pragma once

#include "datetime.h"
#include "fidstring.h"
#include "file_handle.h"
#include "fileinfo.h"

#include <windows.h>

#include <stdint.h>

#include <memory>

struct EngineFile {
  OwnedHandle os_handle;
  uint32_t at_end = 0;
  uint32_t last_error = 0;
  // The read-ahead of file_read_ahead, empty unless asked for. The file's
  // position is ahead_start + ahead_at; the handle's stands at the end of
  // what is held, ahead_start + ahead_fill.
  std::unique_ptr<uint8_t[]> ahead;
  uint32_t ahead_size = 0;
  uint64_t ahead_start = 0;
  uint32_t ahead_fill = 0;
  uint32_t ahead_at = 0;
};

// Null when the file cannot be opened (the system error is not kept). Modes:
// "rb" read, others may read, must exist; "wb" write, no sharing, created or
// truncated; "r+b" read and write, no sharing, must exist; "w+b" read and
// write, no sharing, created or truncated; "wbx" write, no sharing, created
// and failing when the file exists (ERROR_FILE_EXISTS); another mode is an
// internal failure. Hint 1 asks for sequential access, 2 for random access.
EngineFile* file_open(const FidString& path, const char* mode, int32_t access_hint);
// Whole items read: the bytes read / item_size (0 for size 0). 0 bytes at
// success sets at_end; a failure keeps the error and still answers what came
// before it. A request whose size x count passes 32 bits is refused (0,
// ERROR_ARITHMETIC_OVERFLOW).
uint32_t file_read(void* buffer, uint32_t item_size, uint32_t item_count, EngineFile* file);
// item_count on success; on failure the whole items written (refused like
// file_read when size x count passes 32 bits).
uint32_t file_write(const void* buffer, uint32_t item_size, uint32_t item_count,
                    EngineFile* file);
// The next byte, or -1 (at_end at the end, last_error on a failure).
int32_t file_getc(EngineFile* file);
// Writes the low byte; the value given, or -1 with last_error.
int32_t file_putc(int32_t value, EngineFile* file);
// Gives a file opened for reading only a read-ahead of size bytes: reads
// and seeks within what it holds make no system call, a read of size bytes
// or more goes straight to the caller. For a reader that takes many small
// pieces in the file's order (the headers and data of small entries), where
// the calls, not the bytes, are the cost. The handle's position is then the
// end of what is held, not the file's position.
void file_read_ahead(EngineFile* file, uint32_t size);
// origin 0 start, 1 current, 2 end -> 0, or 1 with last_error.
int32_t file_seek(EngineFile* file, int32_t origin, int64_t offset);
// The position, or -1 with last_error.
int64_t file_tell(EngineFile* file);
uint32_t file_eof(EngineFile* file);
uint32_t file_error(EngineFile* file);
// The size, or -1 when the system cannot tell it.
int64_t file_size(EngineFile* file);
// Nonzero on success; a null time is left as it is.
bool file_set_times(EngineFile* file, const FILETIME* creation, const FILETIME* last_access,
                    const FILETIME* last_write);
HANDLE file_handle(EngineFile* file);
// 0, or -1 when the handle did not close; the record is freed either way.
int32_t file_close(EngineFile* file);
// A read that counts what it read in the zip side's progress (not forced):
// the bytes read, 0 at the end, -1 on a read error. The input of the bzip2
// and PPMd compressors (declared for them in method_host.h).
int32_t read_with_progress(EngineFile* file, uint8_t* buffer, uint32_t size);

// Raw handles: an existing file opened for reading. Mode flags 0, or 0x8000
// with 0x20 (sequential, wins) or 0x10 (random); share codes 0 none, 0x20
// others read, 0x40 others read and write. Anything else is an internal
// failure. INVALID_HANDLE_VALUE on failure.
HANDLE raw_open(const FidString& path, uint32_t mode_flags, uint32_t share_code);
int32_t raw_close(HANDLE handle);
// Bytes read, or -1.
int32_t raw_read(HANDLE handle, void* buffer, uint32_t count);
// count on success, or -1.
int32_t raw_write(HANDLE handle, const void* buffer, uint32_t count);
// The new position, or -1.
int64_t raw_seek(HANDLE handle, int32_t origin, int64_t offset);
int64_t raw_size(HANDLE handle);

// Sets the three times of an existing file to the local time given. A file
// that does not open, or a time the system refuses, keeps its times.
void set_file_time(const FidString& path, const DateTimeValue& local_time);
// -1 when the file's information cannot be read; else 1 when its last write
// is at or after the reference, 0 when earlier. *info is filled.
int32_t file_not_older_than(const FidString& path, const DateTimeValue& reference,
                            FileInfoRecord* info);
// The drive part of the path (letter and colon, or the share root of a
// network path); for a path without one, the current folder's.
void drive_of_path(const FidString& path, FidString* drive);
// True when a lock over the whole file cannot be taken (another process
// holds part of it), and when the test lock cannot be released again. An
// empty file is never locked.
bool file_is_locked(HANDLE handle);
// Ejects the medium of a drive such as "A:"; every failure is silent.
void eject_media(const FidString& drive);
// The file's last-write time; with the file's information readable also
// its size and external attributes (mode bits << 16, the low seven
// attribute bits, and read-only when the mode lacks owner write). An empty
// DateTimeValue, outputs untouched, when it is not.
DateTimeValue file_entry_info(const FidString& path, uint32_t* external_attributes,
                              uint64_t* size);
bool file_exists_narrow(const char* ansi_path);

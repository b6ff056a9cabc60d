// File information and existence tests.
#pragma once

#include "datetime.h"
#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

// One file or folder: POSIX-style mode bits (0x8000 file, 0x4000 folder,
// read 0x100, write 0x80, execute 0x40, copied to the group and other
// positions), Windows attributes, size, local date-times and name.
struct FileInfoRecord {
  FileInfoRecord() : mode(0), attributes(0), size(0) {}

  uint16_t mode;
  uint32_t attributes;
  uint64_t size;
  DateTimeValue lastAccess;
  DateTimeValue lastWrite;
  DateTimeValue creation;
  FidString name;
};

// Describes the file or folder named by path; with withTimes 1 the three
// times are filled too. A drive root is described as a folder dated
// 1980-01-01 00:00:00. False for a path with wildcards or that names nothing.
bool FillFileInfo(const FidString& path, FileInfoRecord* out, int withTimes);
// The three times of a find record: a zero last-write time takes the
// creation time; what does not convert falls back to the last-write time,
// and that to the local time now.
void ConvertFindTimes(const WIN32_FIND_DATAA& data, FileInfoRecord* out);
uint16_t FileModeBits(uint32_t attributes, const FidString& path);

// A share root, or a path whose directory is one separator and whose file
// name is empty: C:\, \, \\server\share\.
bool IsDriveRoot(const FidString& path);
bool DriveRootExists(const FidString& path);
bool PathExists(const FidString& path);
// Deletes the file: 0 on success, -1 on failure.
int DeleteNamedFile(const FidString& path);

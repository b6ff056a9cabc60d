// DirectoryEnumerator: a folder search with a pattern, an include and an
// exclude attribute mask and a choice about "." and "..".
//
// includeMask 255 admits every entry, any other value entries with at least
// one of its attribute bits; entries with any bit of excludeMask are
// skipped. With skipDots 0, "." and ".." are returned without any mask test.
// The search opens at the first ReadEntry and stays open until Restart or
// destruction; after the last entry every call answers false.
#pragma once

#include "datetime.h"
#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

class DirectoryEnumerator {
 public:
  DirectoryEnumerator();
  DirectoryEnumerator(const FidString& pattern, uint32_t includeMask, uint32_t excludeMask,
                      uint32_t skipDots);
  ~DirectoryEnumerator();
  DirectoryEnumerator(const DirectoryEnumerator&) = delete;
  DirectoryEnumerator& operator=(const DirectoryEnumerator&) = delete;

  void Restart(const FidString& pattern, uint32_t includeMask, uint32_t excludeMask,
               uint32_t skipDots);
  // The next admitted entry's name; at the end name becomes empty.
  bool Next(FidString* name);
  bool ReadEntry(FidString* name);
  bool IsDirectory() const { return (attributes_ & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  bool IsOpen() const { return search_ != INVALID_HANDLE_VALUE; }
  void GetShortName(FidString* out) const { *out = shortName_; }
  // The pattern with its last component replaced by the entry's name.
  bool GetFullPath(FidString* out) const;
  bool PassesInclude() const;
  bool IsExcluded() const;

  // The current entry.
  uint32_t GetAttributes() const { return attributes_; }
  uint64_t GetSize() const { return size_; }
  const FidString& GetName() const { return name_; }
  const DateTimeValue& GetCreated() const { return created_; }
  const DateTimeValue& GetAccessed() const { return accessed_; }
  const DateTimeValue& GetWritten() const { return written_; }

  void TakeFindData(const WIN32_FIND_DATAA& data);
  // A find record's time as local time; unset when it is zero or does not
  // convert to a valid date.
  void ConvertFindTime(const FILETIME& time, DateTimeValue* out) const;

 private:
  void CloseSearch();

  uint32_t attributes_;
  DateTimeValue created_;
  DateTimeValue accessed_;
  DateTimeValue written_;
  uint64_t size_;
  FidString name_;
  FidString shortName_;
  FidString pattern_;
  HANDLE search_;
  uint32_t includeMask_;
  uint32_t excludeMask_;
  uint32_t skipDots_;
};

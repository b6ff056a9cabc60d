// Folder enumeration (see direnum.h).
#include "direnum.h"

#include "check.h"
#include "fileid.h"

namespace {

// Walks the entries of a folder that match a pattern, using the system's find calls. Next loops
// over ReadEntry until an entry passes the dot rule and the two masks; ReadEntry opens the search
// on its first call, and TakeFindData copies each record into the members that the getters return.
// Those members describe the entry read last, which may be one that Next skipped.
const char kSourceName[] = "direnum";

// A find record's time in local time through a system time, or false.
bool local_fields(const FILETIME& time, SYSTEMTIME* fields) {
  FILETIME local;
  // The system can produce years beyond 9999. Checking here lets ConvertFindTime leave such a time
  // unset; assigning it would replace it by the time now.
  return FileTimeToLocalFileTime(&time, &local) && FileTimeToSystemTime(&local, fields) &&
         ValidateDateTime(fields->wYear, fields->wMonth, fields->wDay, fields->wHour,
                          fields->wMinute, fields->wSecond, fields->wMilliseconds);
}

}  // namespace

// The defaults admit every entry except the dot names, but nothing is found until Restart supplies
// a pattern.
DirectoryEnumerator::DirectoryEnumerator()
    : DirectoryEnumerator(FidString(), 255, 0, 1) {}

DirectoryEnumerator::DirectoryEnumerator(const FidString& pattern, uint32_t includeMask,
                                         uint32_t excludeMask, uint32_t skipDots)
    : attributes_(0), size_(0), pattern_(pattern), search_(INVALID_HANDLE_VALUE),
      includeMask_(includeMask), excludeMask_(excludeMask), skipDots_(skipDots) {}

DirectoryEnumerator::~DirectoryEnumerator() { CloseSearch(); }

void DirectoryEnumerator::CloseSearch() {
  if (search_ != INVALID_HANDLE_VALUE) {
    // The member is reset before the close, so the object no longer refers to the handle whatever
    // the check does.
    HANDLE search = search_;
    search_ = INVALID_HANDLE_VALUE;
    TK_API_CHECK(FindClose(search));
  }
}

// This opens nothing; the next ReadEntry starts the new search. The details of the last entry stay
// readable until then.
void DirectoryEnumerator::Restart(const FidString& pattern, uint32_t includeMask,
                                  uint32_t excludeMask, uint32_t skipDots) {
  CloseSearch();
  pattern_ = pattern;
  includeMask_ = includeMask;
  excludeMask_ = excludeMask;
  skipDots_ = skipDots;
}

bool DirectoryEnumerator::ReadEntry(FidString* name) {
  TK_ASSERT(name != nullptr);
  if (!pattern_.HasText())
    return false;
  WIN32_FIND_DATAA data;
  if (search_ == INVALID_HANDLE_VALUE) {
    // If the search cannot be opened, the handle stays invalid and the next call tries again.
    search_ = FindFirstFileA(pattern_.GetAnsi(), &data);
    if (search_ == INVALID_HANDLE_VALUE)
      return false;
  } else if (!FindNextFileA(search_, &data)) {
    return false;
  }
  TakeFindData(data);
  *name = name_;
  return true;
}

bool DirectoryEnumerator::Next(FidString* name) {
  TK_ASSERT(name != nullptr);
  for (;;) {
    if (!ReadEntry(name)) {
      name->MakeEmpty();
      return false;
    }
    // Dot names are settled before the masks, so neither mask affects them.
    if (name->IsDotOrDotDot()) {
      if (skipDots_ == 0)
        return true;
      continue;
    }
    if (PassesInclude() && !IsExcluded())
      return true;
  }
}

bool DirectoryEnumerator::PassesInclude() const {
  // With 16, for example, only directories pass. The test for 255 comes first because an entry may
  // have none of the low eight bits.
  return includeMask_ == 255 || (attributes_ & includeMask_) != 0;
}

bool DirectoryEnumerator::IsExcluded() const { return (attributes_ & excludeMask_) != 0; }

bool DirectoryEnumerator::GetFullPath(FidString* out) const {
  TK_ASSERT(out != nullptr);
  FileId path(pattern_);
  if (!path.IsValid() || !path.SetFileName(name_))
    return false;
  *out = path.GetPathText();
  return true;
}

void DirectoryEnumerator::ConvertFindTime(const FILETIME& time, DateTimeValue* out) const {
  TK_ASSERT(IsOpen() && out != nullptr);
  SYSTEMTIME fields;
  // A zero time is tested first, as it would otherwise convert to a date in 1601.
  if ((time.dwLowDateTime == 0 && time.dwHighDateTime == 0) || !local_fields(time, &fields))
    out->Clear();
  else
    *out = fields;
}

void DirectoryEnumerator::TakeFindData(const WIN32_FIND_DATAA& data) {
  TK_ASSERT(IsOpen());
  attributes_ = data.dwFileAttributes;
  ConvertFindTime(data.ftCreationTime, &created_);
  ConvertFindTime(data.ftLastAccessTime, &accessed_);
  ConvertFindTime(data.ftLastWriteTime, &written_);
  // A high half of 1 and a low half of 0 give 4294967296 bytes.
  size_ = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  name_ = FidString(data.cFileName, CodePage::kAnsi);
  shortName_ = FidString(data.cAlternateFileName, CodePage::kAnsi);
  shortName_.TrimRight();
  // Without a separate short name, the upper-case form of the full name takes its place. MakeUpper
  // detaches shared text before writing, so name_ keeps its case.
  if (!shortName_.HasText()) {
    shortName_ = name_;
    shortName_.MakeUpper();
  }
}

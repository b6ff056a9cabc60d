// Path parsing, validation, rebuilding and wildcard matching (see fileid.h).
#include "fileid.h"

#include "check.h"

#include <windows.h>

#include <direct.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include <memory>
#include <vector>

namespace {

// Splits a path text into drive, directory, name and extension, checks them, and joins them again
// when one changes. Parse() fills the parts from pathText_ and Rebuild() makes pathText_ from the
// parts; both run the same four validators before they store a non-empty result. The setters save
// the old state first and put it back on failure. ValidateDirectory() remembers the last directory
// that passed in a global that all objects share. Matching compares parts, not whole texts, and
// the free functions at the end parse a temporary FileId for the part they need.
const char kSourceName[] = "fileid";

// ASCII letters are folded by arithmetic, 'a' (97) to 'A' (65); other characters go through
// towupper, whose answer depends on the C locale.
inline wchar_t upper_key(wchar_t c) {
  if (c < 0x80)
    return (c >= L'a' && c <= L'z') ? wchar_t(c - 32) : c;
  return wchar_t(towupper(c));
}

bool has_wildcards(const FidString& s) { return s.ContainsAnyOf(L"*?"); }

// The reserved device names, from constant data rather than FidString
// globals, so that a path parsed by another global object's constructor
// meets no string that is not constructed yet.
const wchar_t* const kDeviceWords[6] = {L"aux", L"con", L"prn", L"nul", L"lpt", L"com"};

}  // namespace

FidString last_valid_directory;

void ResetValidDirectoryCache() { last_valid_directory.MakeEmpty(); }

// ---------------------------------------------------------------------------
// Validators

// Refuses nothing: patterns are FileIds too, so "*" and "?" must pass, and
// the characters no file name may hold ("<", ">", "|", the double quote) are
// left to the file system, whose calls refuse them.
bool HasForbiddenCharacters(const FidString&) { return false; }

bool ValidatePathLength(const FidString& path) {
  return path.IsValid() && path.GetLength() <= FileId::kMaxPath;
}

// Three shapes pass: nothing at all, a letter with a colon, and a share with text after the server
// name. For "\\srv\data" the backslash is found at 5, and 6 is below the length 10; "\\srv\" has
// length 6 and is refused, because no share name follows.
bool ValidateDrive(const FidString& drive) {
  if (!drive.IsValid())
    return false;
  int n = drive.GetLength();
  const wchar_t* d = drive.GetData();
  if (n == 0)
    return !HasForbiddenCharacters(drive);
  if (n == 2 && d[1] == L':') {
    // Setting bit 0x20 folds ASCII capitals, 'C' (0x43) to 'c' (0x63), so one range test serves
    // both cases.
    wchar_t letter = d[0] < 0x80 ? wchar_t(d[0] | 0x20) : wchar_t(towlower(d[0]));
    return letter >= L'a' && letter <= L'z' && !HasForbiddenCharacters(drive);
  }
  if (n >= 3 && d[0] == L'\\' && d[1] == L'\\') {
    int share = drive.FindChar(L'\\', 3);
    return share > 0 && share + 1 < n && !HasForbiddenCharacters(drive);
  }
  return false;
}

bool IsReservedDeviceName(const FidString& name) {
  if (!name.IsValid())
    return false;
  // Only the text before the last dot counts, so "con.txt" is refused like "con". The digit test
  // below takes 1 to 9, so "com1" is reserved and "com0" is not.
  int dot = name.ReverseFindChar(L'.', name.GetLength());
  int n = dot < 0 ? name.GetLength() : dot;
  const wchar_t* s = name.GetData();
  if (n == 3) {
    for (const wchar_t* device : {L"aux", L"con", L"nul", L"prn"})
      if (PathTextCompareN(s, device, 3) == 0)
        return true;
    return false;
  }
  if (n == 4 && s[3] >= L'1' && s[3] <= L'9')
    return PathTextCompareN(s, L"lpt", 3) == 0 || PathTextCompareN(s, L"com", 3) == 0;
  return false;
}

// Every directory that is not cached passes through here, so it looks at
// each position once: only where a device name's first letter stands are the
// names compared.
bool ContainsDeviceWord(const FidString& text) {
  if (!text.HasText())
    return false;
  const wchar_t* t = text.GetData();
  for (int i = 0; i + 3 <= text.GetLength(); i++) {
    wchar_t first = t[i] | 0x20;
    if (first != L'a' && first != L'c' && first != L'p' && first != L'n' && first != L'l')
      continue;
    for (const wchar_t* device : kDeviceWords)
      if (PathTextCompareN(t + i, device, 3) == 0)
        return true;
  }
  return false;
}

bool ValidateDirectory(const FidString& directory) {
  if (!directory.IsValid())
    return false;
  // The cache holds only a directory that passed all the checks below, so an equal one needs none
  // of them. HasText() keeps the cleared cache from answering for an empty directory.
  if (last_valid_directory.HasText() && last_valid_directory == directory)
    return true;
  if (directory.ContainsChar(L':') || directory.GetLength() > FileId::kMaxPart)
    return false;
  if (ContainsDeviceWord(directory)) {
    // Each component is tested alone: "\data\con" is walked as "\", "data" and "con", and the last
    // one refuses the directory.
    PathWalker walker(directory);
    FidString component;
    bool first = true;
    while (walker.Next(&component)) {
      bool skip = (first && component.IsSeparator()) || component.IsDotOrDotDot();
      first = false;
      if (!skip && IsReservedDeviceName(component))
        return false;
    }
  }
  if (HasForbiddenCharacters(directory))
    return false;
  last_valid_directory = directory;
  return true;
}

// An empty name passes, as a path may end in a folder. Separators and colons are refused because a
// rebuilt path that held them in its name would parse into other parts.
bool ValidateName(const FidString& name) {
  return name.IsValid() && name.GetLength() <= FileId::kMaxPart &&
         !name.ContainsAnyOf(L"\\/:") && !IsReservedDeviceName(name) &&
         !HasForbiddenCharacters(name);
}

// The dot is refused here but not in a name, in line with Parse(), which splits at the last dot:
// "a.tar.gz" has the name "a.tar" and the extension "gz".
bool ValidateExtension(const FidString& extension) {
  return extension.IsValid() && extension.GetLength() <= FileId::kMaxPart &&
         !extension.ContainsAnyOf(L"\\/:.") && !HasForbiddenCharacters(extension);
}

// ---------------------------------------------------------------------------
// FileId

FileId::FileId() : dotFlag_(0) {}

// A constructor cannot return false, so a text that does not parse leaves every part null, and the
// caller finds out through IsValid().
FileId::FileId(const FidString& text) : dotFlag_(0), pathText_(text) {
  if (!Parse())
    MakeNull();
}

FileId::FileId(const char* text, CodePage page) : dotFlag_(0), pathText_(text, page) {
  if (!Parse())
    MakeNull();
}

void FileId::MakeNull() {
  drive_.MakeNull();
  directory_.MakeNull();
  name_.MakeNull();
  extension_.MakeNull();
  pathText_.MakeNull();
  dotFlag_ = 0;
}

void FileId::MakeEmpty() {
  drive_.MakeEmpty();
  directory_.MakeEmpty();
  name_.MakeEmpty();
  extension_.MakeEmpty();
  pathText_.MakeEmpty();
  dotFlag_ = 0;
}

FidString FileId::GetDriveAndDirectory() const { return drive_ + directory_; }

// dotFlag_ tells "readme." from "readme": both have an empty extension, and only the flag brings
// the dot back.
FidString FileId::GetFileName() const {
  FidString result = name_;
  if (extension_.IsValid()) {
    if (dotFlag_ || extension_.HasText())
      result.Append(L'.');
    result.Append(extension_);
  }
  return result;
}

bool FileId::NameHasWildcards() const {
  return has_wildcards(name_) || has_wildcards(extension_);
}

bool FileId::Parse() {
  if (!ValidatePathLength(pathText_))
    return false;
  // An empty text is a valid path with empty parts, unlike a null one, which the length check has
  // already refused.
  if (pathText_.IsEmpty()) {
    drive_.MakeEmpty();
    directory_.MakeEmpty();
    name_.MakeEmpty();
    extension_.MakeEmpty();
    dotFlag_ = 0;
    return true;
  }
  // Worked through for "C:\a\b.txt": the drive takes two characters, so p is 2. The scan from the
  // end stops after the dot at n = 7, which gives the extension "txt" and moves e to 6. The second
  // scan stops at n = 5, which gives the name "b". The directory is what lies between, "\a",
  // without its closing separator.
  const wchar_t* t = pathText_.GetData();
  const int len = pathText_.GetLength();
  int p = 0, e = len;
  FidString drive, directory, name, extension;
  bool dot = false;

  if (len >= 2 && t[1] == L':') {
    drive = FidString(t, 2);
    p = 2;
  } else if (len >= 2 && t[0] == L'\\' && t[1] == L'\\') {
    // For "\\srv\data\x.txt" the first loop stops at the backslash at 5, the step passes it, and
    // the second loop stops at 10, so the drive is "\\srv\data". The tests against len let the
    // text end early; ValidateDrive() then refuses a share that is incomplete.
    int i = 2;
    while (i < len && t[i] != L'\\')
      i++;
    if (i < len)
      i++;
    while (i < len && !IsPathSeparator(t[i]))
      i++;
    drive = FidString(t, i);
    p = i;
  }

  int n = e;
  // Stopping at a separator as well keeps a dot in a folder name from being taken for the
  // extension: "a.b\c" has none.
  while (n > p && t[n - 1] != L'.' && !IsPathSeparator(t[n - 1]))
    n--;
  if (n > p && t[n - 1] == L'.') {
    extension = FidString(t + n, e - n);
    dot = true;
    e = n - 1;
    n = e;
    while (n > p && !IsPathSeparator(t[n - 1]))
      n--;
  }
  name = FidString(t + n, e - n);

  if (n > p) {
    int s = n - 1;
    // The separator before the name is dropped unless it is the whole directory or follows another
    // one. In "C:\b.txt" s equals p, so the directory stays "\" and the path remains rooted.
    if (s > p && !IsPathSeparator(t[s - 1]))
      directory = FidString(t + p, s - p);
    else
      directory = FidString(t + p, n - p);
  }

  // The checks run on the local copies, so a failure leaves the member parts as they were.
  // pathText_ already holds the new text by then, and the caller has to deal with that.
  if (!ValidateDrive(drive) || !ValidateDirectory(directory) || !ValidateName(name) ||
      !ValidateExtension(extension))
    return false;
  drive_ = drive;
  directory_ = directory;
  name_ = name;
  extension_ = extension;
  dotFlag_ = dot ? 1 : 0;
  return true;
}

bool FileId::Rebuild() {
  if (!ValidateDrive(drive_) || !ValidateDirectory(directory_) || !ValidateName(name_) ||
      !ValidateExtension(extension_))
    return false;
  FidString s = drive_;
  const bool share = drive_.GetLength() > 2 && drive_[0] == L'\\' && drive_[1] == L'\\';
  const bool hasFileName = name_.HasText() || extension_.HasText();
  if (directory_.HasText()) {
    // Without this backslash the share "\\srv\data" and the directory "sub" would join to
    // "\\srv\datasub", another share. After a drive letter none is added, since "C:sub" is a path
    // relative to that drive's current folder.
    if (share && !IsPathSeparator(s.GetLastChar()) && directory_[0] != L'\\')
      s.Append(L'\\');
    s.Append(directory_);
    if (hasFileName)
      s.EnsureTrailingSeparator();
  } else if (share && hasFileName) {
    // A share directly followed by a file name needs a separator for the same reason.
    s.EnsureTrailingSeparator();
  }
  s.Append(name_);
  if (dotFlag_ || extension_.HasText())
    s.Append(L'.');
  s.Append(extension_);
  if (!ValidatePathLength(s))
    return false;
  // Stored last, so that a failed rebuild leaves the old path text in place.
  pathText_ = s;
  return true;
}

namespace {

// Replaces one part, rebuilds, and puts the old part back when the rebuild
// fails.
bool set_part(FileId* id, FidString* part, const FidString& value,
              bool (*validate)(const FidString&)) {
  // Rebuild() checks the part again, but testing the value first means that a bad one never
  // touches the object.
  if (!validate(value))
    return false;
  FidString old = *part;
  *part = value;
  if (id->Rebuild())
    return true;
  *part = old;
  return false;
}

}  // namespace

bool FileId::SetDrive(const FidString& drive) {
  return set_part(this, &drive_, drive, ValidateDrive);
}

bool FileId::SetDirectory(const FidString& directory) {
  return set_part(this, &directory_, directory, ValidateDirectory);
}

bool FileId::SetName(const FidString& name) { return set_part(this, &name_, name, ValidateName); }

// dotFlag_ is not changed here, so emptying the extension of "a.txt" gives "a." with its dot.
bool FileId::SetExtension(const FidString& extension) {
  return set_part(this, &extension_, extension, ValidateExtension);
}

// The text is parsed as a path of its own and only its name and extension are taken over; a drive
// or folder in it is dropped. Three members change together, so they are saved and restored here
// instead of through set_part().
bool FileId::SetFileName(const FidString& text) {
  FileId parsed(text);
  if (!parsed.IsValid())
    return false;
  FidString oldName = name_, oldExtension = extension_;
  uint8_t oldDot = dotFlag_;
  name_ = parsed.name_;
  extension_ = parsed.extension_;
  dotFlag_ = text.ContainsChar(L'.') ? 1 : 0;
  if (Rebuild())
    return true;
  name_ = oldName;
  extension_ = oldExtension;
  dotFlag_ = oldDot;
  return false;
}

bool FileId::Set(const FidString& text) {
  if (!text.IsValid())
    return false;
  // Parse() reads pathText_, so the new text must be stored before it is known to be good; the
  // full copy undoes that on failure.
  FileId old = *this;
  pathText_ = text;
  if (Parse())
    return true;
  *this = old;
  return false;
}

bool FileId::SetDrive(const char* drive, CodePage page) { return SetDrive(FidString(drive, page)); }
bool FileId::SetDirectory(const char* directory, CodePage page) {
  return SetDirectory(FidString(directory, page));
}
bool FileId::SetName(const char* name, CodePage page) { return SetName(FidString(name, page)); }
bool FileId::SetExtension(const char* extension, CodePage page) {
  return SetExtension(FidString(extension, page));
}
bool FileId::SetFileName(const char* text, CodePage page) {
  return SetFileName(FidString(text, page));
}
bool FileId::Set(const char* text, CodePage page) { return Set(FidString(text, page)); }

// ---------------------------------------------------------------------------
// Current folders and the system's path forms

bool FileId::SetToCurrentDirectory() {
  // Given a null buffer, _getcwd allocates one itself, which has to be released with free().
  char* current = _getcwd(nullptr, MAX_PATH);
  if (current == nullptr)
    return false;
  FidString text(current, CodePage::kAnsi);
  free(current);
  // Without the trailing separator Parse() would take the last folder for a file name: "C:\work"
  // would give the name "work" and the directory "\".
  text.EnsureTrailingSeparator();
  FileId parsed(text);
  if (!parsed.IsValid())
    return false;
  // Only the drive and directory are replaced; the name and extension stay, so the object now
  // names the same file in the current folder.
  FidString oldDrive = drive_, oldDirectory = directory_;
  drive_ = parsed.drive_;
  directory_ = parsed.directory_;
  if (Rebuild())
    return true;
  drive_ = oldDrive;
  directory_ = oldDirectory;
  return false;
}

bool FileId::UseCurrentDrive() {
  FileId current;
  if (!current.SetToCurrentDirectory())
    return false;
  return SetDrive(current.drive_);
}

bool FileId::UseDriveCurrentDirectory() {
  FileId remembered;
  if (!remembered.SetToCurrentDirectory())
    return false;
  // Changing to a bare drive such as "D:" selects the folder remembered for that drive, which the
  // next read then returns. The current folder belongs to the whole process, so it is saved
  // beforehand and moved only for that one read.
  if (HasDrive() && !SetCurrentDirectoryA(drive_.GetAnsi()))
    return false;
  FileId current;
  bool read = current.SetToCurrentDirectory();
  // The old folder is restored before the outcome of the read is looked at, so a failed read does
  // not skip it.
  if (!SetCurrentDirectoryA(remembered.GetPathText().GetAnsi()))
    TK_FOLDER_RESTORE_FAILED();
  return read && SetDirectory(current.directory_);
}

void GetDriveCurrentDirectory(int drive, FidString* out) {
  TK_ASSERT(out != nullptr);
  char buffer[MAX_PATH + 1];
  // Cleared first, so that an ERANGE left by an earlier call is not taken for this one's. A folder
  // too long for the buffer goes to the check, while other failures give an empty text.
  errno = 0;
  if (_getdcwd(drive, buffer, sizeof(buffer)) == nullptr) {
    TK_FITS_CHECK(errno != ERANGE);
    out->MakeEmpty();
    return;
  }
  TK_FITS_CHECK(strlen(buffer) < sizeof(buffer));
  *out = FidString(buffer, CodePage::kAnsi);
}

bool FileId::MakeFullPath() {
  if (!pathText_.HasText())
    return false;
  NarrowTextCopy ansi(pathText_, CodePage::kAnsi);
  // With no buffer the call returns the size needed with the terminator; the second call returns
  // the length without it. For a result "C:\a" need is 5 and got is 4. A got above need means that
  // the result has grown between the calls, and it is refused.
  DWORD need = GetFullPathNameA(ansi.GetData(), 0, nullptr, nullptr);
  if (need == 0)
    return false;
  std::unique_ptr<char[]> full(new char[need + 1]);
  DWORD got = GetFullPathNameA(ansi.GetData(), need + 1, full.get(), nullptr);
  if (got == 0 || got > need)
    return false;
  return Set(FidString(full.get(), CodePage::kAnsi));
}

bool FileId::MakeShortPath() {
  // The system shortens only paths that exist, and a pattern names no file. With wildcards just
  // the drive and directory are converted, and the file name is put back afterwards.
  const bool wild = NameHasWildcards();
  FidString path;
  if (wild) {
    if (directory_.IsEmpty())
      return false;
    path = drive_ + directory_;
  } else {
    path = pathText_;
  }
  char buffer[2048];
  DWORD got = GetShortPathNameA(path.GetAnsi(), buffer, sizeof(buffer));
  if (got == 0)
    return false;
  // When the buffer is too small the call returns the size it needs and not a length, so a value
  // that reaches the buffer size means that the text is not there.
  TK_FITS_CHECK(got < sizeof(buffer));
  FidString result(buffer, CodePage::kAnsi);
  result.MakeUpper();
  if (wild)
    result.EnsureTrailingSeparator().Append(GetFileName());
  return Set(result);
}

// ---------------------------------------------------------------------------
// Matching

bool FileId::Matches(const FileId& pattern) const {
  if (!pattern.IsValid())
    return false;
  if (pattern.drive_.HasText() && pattern.drive_ != L"=") {
    if (has_wildcards(pattern.drive_) || pattern.drive_ != drive_)
      return false;
  }
  if (pattern.directory_.HasText() && pattern.directory_ != L"=") {
    if (has_wildcards(pattern.directory_) || pattern.directory_ != directory_)
      return false;
  }
  return WildcardMatch(pattern.name_, name_) && WildcardMatch(pattern.extension_, extension_);
}

bool FileId::Matches(const FidString& pattern) const { return Matches(FileId(pattern)); }

// The matcher's rules, position by position (M(i, j): the pattern from i
// matches the text from j):
//   end of pattern       the text must be used up too;
//   a last "*"           matches whatever is left;
//   "*"                  the rest of the pattern must match the text from
//                        some j' in j..end-1 (from j itself when the text is
//                        used up);
//   "?"                  takes one character, or nothing at the end;
//   other                the upper-case forms must be equal.
// The recursive statement of these rules backtracks exponentially with
// several stars; computing M one pattern position at a time, from the end,
// costs pattern length x text length.
bool WildcardMatch(const FidString& pattern, const FidString& text) {
  const int np = pattern.GetLength(), nt = text.GetLength();
  if (np == 0)
    return nt == 0;
  const wchar_t* P = pattern.GetData();
  const wchar_t* T = text.GetData();

  // Two rows of nt + 1 cells each: texts of up to 299 characters stay on the stack, and longer
  // ones use the vector.
  char small[2 * 300];
  std::vector<char> large;
  char* rows = small;
  if (nt + 1 > 300) {
    large.resize(2 * size_t(nt + 1));
    rows = large.data();
  }
  char* next = rows;           // M(i + 1, .)
  char* cur = rows + nt + 1;   // M(i, .)
  // Row M(np, .): a used-up pattern matches only where the text is used up too.
  for (int j = 0; j <= nt; j++)
    next[j] = j == nt;

  // Example: "*b" against "ab" starts with the row 0 0 1. The "b" turns it into 0 1 0, as only
  // T[1] equals it with a match behind it. The star then spreads that 1 to the left and gives 1 1
  // 0, so the first cell says that the text matches.
  for (int i = np - 1; i >= 0; i--) {
    const wchar_t c = P[i];
    if (c == L'*' && i == np - 1) {
      for (int j = 0; j <= nt; j++)
        cur[j] = 1;
    } else if (c == L'*') {
      cur[nt] = next[nt];
      char any = 0;
      for (int j = nt - 1; j >= 0; j--) {
        // Going from right to left, one running OR answers for all j' from j to the end, so a star
        // costs one pass and not one pass per position.
        any = any | next[j];
        cur[j] = any;
      }
    } else if (c == L'?') {
      for (int j = 0; j < nt; j++)
        cur[j] = next[j + 1];
      cur[nt] = next[nt];
    } else {
      const wchar_t up = upper_key(c);
      for (int j = 0; j < nt; j++)
        cur[j] = next[j + 1] && upper_key(T[j]) == up;
      cur[nt] = 0;
    }
    // The finished row becomes the next one by exchanging pointers; after the last round next
    // therefore holds M(0, .).
    char* swap = next;
    next = cur;
    cur = swap;
  }
  return next[0] != 0;
}

// ---------------------------------------------------------------------------
// PathWalker

void PathWalker::Set(const FidString& text) {
  if (text.IsValid())
    rest_ = text;
  else
    rest_.MakeEmpty();
}

// A separator at the front is handed out as a component "\" of its own, while the one that ends a
// component is swallowed with it. "\a\b" gives "\", "a", "b", and a doubled separator between
// names shows up as an extra "\".
bool PathWalker::Next(FidString* out) {
  if (!rest_.HasText())
    return false;
  out->MakeEmpty();
  if (IsPathSeparator(rest_[0])) {
    *out = L"\\";
    rest_.DropFirstChar();
    return true;
  }
  const wchar_t* r = rest_.GetData();
  const int n = rest_.GetLength();
  int k = 0;
  while (k < n && !IsPathSeparator(r[k]))
    k++;
  *out = FidString(r, k);
  // Comes after the component has been taken out, because r points into rest_. At the end of the
  // text k equals n, and there is no separator to step over.
  rest_ = rest_.MidFrom(k < n ? k + 1 : n);
  return true;
}

// ---------------------------------------------------------------------------
// Parts of a path text

FidString GetDrivePart(const FidString& path) {
  FileId id(path);
  return id.IsValid() ? id.GetDrive() : FidString();
}

FidString GetDirectoryPart(const FidString& path) {
  FileId id(path);
  return id.IsValid() ? id.GetDirectory() : FidString();
}

FidString GetNamePart(const FidString& path) {
  FileId id(path);
  return id.IsValid() ? id.GetName() : FidString();
}

FidString GetExtensionPart(const FidString& path) {
  FileId id(path);
  return id.IsValid() ? id.GetExtension() : FidString();
}

FidString GetDriveAndDirectoryPart(const FidString& path) {
  FileId id(path);
  return id.IsValid() ? id.GetDriveAndDirectory() : FidString();
}

// Unlike GetDriveAndDirectoryPart(), this ends a directory with a separator, so a file name can be
// appended: "C:\a\b.txt" gives "C:\a\". Without a directory the drive stays bare, and "C:b.txt"
// gives "C:".
FidString GetFolderPart(const FidString& path) {
  FileId id(path);
  if (!id.IsValid())
    return FidString();
  FidString folder = id.GetDrive();
  if (id.HasDirectory())
    folder.Append(id.GetDirectory()).EnsureTrailingSeparator();
  return folder;
}

FidString GetDirectoryPartWithSeparator(const FidString& path) {
  FileId id(path);
  if (!id.IsValid())
    return FidString();
  FidString directory = id.GetDirectory();
  if (directory.HasText())
    directory.EnsureTrailingSeparator();
  return directory;
}

FidString GetFileNamePart(const FidString& path) {
  FileId id(path);
  return id.IsValid() ? id.GetFileName() : FidString();
}

FidString GetDriveRootPart(const FidString& path) {
  FileId id(path);
  if (!id.IsValid())
    return FidString();
  return id.HasDrive() ? id.GetDrive() + L"\\" : FidString(L"\\");
}

bool IsWellFormedPath(const FidString& path) { return path.IsValid() && FileId(path).IsValid(); }

FidString& RemoveTrailingSeparator(FidString& path) {
  // The root keeps its separator, since "C:\" without it would mean the current folder of that
  // drive.
  if (path.HasText() && path != GetDriveRootPart(path) && IsPathSeparator(path.GetLastChar()))
    path.DropLastChar();
  return path;
}

// The result ends as the input did: "C:\a\b" becomes "C:\a" and "C:\a\b\" becomes "C:\a\". The
// root is the exception, as "C:\a" becomes "C:\" and keeps its separator.
FidString& RemoveLastComponent(FidString& path) {
  const bool endedWithSeparator = IsPathSeparator(path.GetLastChar());
  // A path that is already a root loses its separator, so "C:\" becomes "C:" and the loop below
  // finds nothing left to remove.
  if (endedWithSeparator && path == GetDriveRootPart(path))
    path.DropLastChar();
  else
    RemoveTrailingSeparator(path);
  while (path.GetLength() > GetDrivePart(path).GetLength() && path != GetDriveRootPart(path)) {
    if (IsPathSeparator(path.GetLastChar())) {
      if (!endedWithSeparator)
        path.DropLastChar();
      break;
    }
    path.DropLastChar();
  }
  return path;
}

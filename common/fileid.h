// FileId: a path text split into drive, directory, name and extension, each
// part validated by fixed rules; plus the wildcard matcher and PathWalker.
//
// The drive is empty, a letter with colon ("C:") or a share
// ("\\server\share"). The directory carries no trailing separator except
// where it is a root ("\") or ends in a doubled separator. The extension is
// what follows the last dot of the last component; dotFlag records that the
// component has a dot even when the extension is empty ("name.").
//
// Limits: the whole path 260 characters; directory, name and extension 256
// each. Names that are reserved devices (aux, con, nul, prn, com1-com9,
// lpt1-lpt9, with any extension) are refused as names and as folders.
#pragma once

#include "fidstring.h"

#include <stdint.h>

class FileId {
 public:
  enum { kMaxPath = 260, kMaxPart = 256 };

  FileId();
  explicit FileId(const FidString& text);
  FileId(const char* text, CodePage page);
  FileId(const FileId& other) = default;
  FileId& operator=(const FileId& other) = default;
  ~FileId() = default;

  bool IsValid() const { return pathText_.IsValid(); }
  FidString GetPathText() const { return pathText_; }
  FidString GetDrive() const { return drive_; }
  FidString GetDirectory() const { return directory_; }
  FidString GetName() const { return name_; }
  FidString GetExtension() const { return extension_; }
  bool HasDrive() const { return drive_.HasText(); }
  bool HasDirectory() const { return directory_.HasText(); }
  bool HasExtension() const { return extension_.HasText(); }
  FidString GetDriveAndDirectory() const;
  FidString GetFileName() const;

  void MakeNull();
  void MakeEmpty();
  bool Parse();
  bool Rebuild();

  bool SetDrive(const FidString& drive);
  bool SetDirectory(const FidString& directory);
  bool SetName(const FidString& name);
  bool SetExtension(const FidString& extension);
  bool SetFileName(const FidString& text);
  bool Set(const FidString& text);
  bool SetDrive(const char* drive, CodePage page);
  bool SetDirectory(const char* directory, CodePage page);
  bool SetName(const char* name, CodePage page);
  bool SetExtension(const char* extension, CodePage page);
  bool SetFileName(const char* text, CodePage page);
  bool Set(const char* text, CodePage page);

  bool SetToCurrentDirectory();
  bool UseCurrentDrive();
  bool UseDriveCurrentDirectory();
  bool MakeFullPath();
  bool MakeShortPath();

  bool Matches(const FileId& pattern) const;
  bool Matches(const FidString& pattern) const;

  // Paths rebuilt from folder searches (pathwalk.cpp).
  bool MakeLongPath();
  bool ResolveOnDisk();
  bool BuildShortPath(FidString* out) const;
  static FidString LongComponent(const FidString& lookup, const FidString& component);
  static FidString ShortComponent(const FidString& lookup, const FidString& component);
  static FidString MakeShortName(const FidString& component);

 private:
  bool NameHasWildcards() const;

  FidString drive_;
  FidString directory_;
  FidString name_;
  FidString extension_;
  uint8_t dotFlag_;
  FidString pathText_;
};

// Parts of a path text: the text is parsed as a FileId; one that does not
// parse, or a null text, gives an empty part.
FidString GetDrivePart(const FidString& path);
FidString GetDirectoryPart(const FidString& path);
FidString GetNamePart(const FidString& path);
FidString GetExtensionPart(const FidString& path);
FidString GetDriveAndDirectoryPart(const FidString& path);
// Drive, plus directory and a trailing separator when the directory has text.
FidString GetFolderPart(const FidString& path);
FidString GetDirectoryPartWithSeparator(const FidString& path);
FidString GetFileNamePart(const FidString& path);
// The drive with a trailing separator; "\" when the path has no drive.
FidString GetDriveRootPart(const FidString& path);
bool IsWellFormedPath(const FidString& path);
// Drops one last separator, except from a drive root.
FidString& RemoveTrailingSeparator(FidString& path);
// C:\a\b becomes C:\a, C:\a\b\ becomes C:\a\, C:\a becomes C:\.
FidString& RemoveLastComponent(FidString& path);

// The text parsed as a path and made long (FileId::MakeLongPath), written
// back into text; false when it does not parse or the walk fails.
bool MakeLongPathText(FidString& text);

// The current folder of a drive (1 = A, 2 = B, ..., 0 = the current drive);
// empty when the drive has none.
void GetDriveCurrentDirectory(int drive, FidString* out);

// Part validators: a null part fails; an empty one passes unless said.
bool ValidateDrive(const FidString& drive);
bool ValidateDirectory(const FidString& directory);
bool ValidateName(const FidString& name);
bool ValidateExtension(const FidString& extension);
bool ValidatePathLength(const FidString& path);
bool IsReservedDeviceName(const FidString& name);
bool ContainsDeviceWord(const FidString& text);
bool HasForbiddenCharacters(const FidString& text);

// The last directory text that passed ValidateDirectory: every file of a
// folder carries the same directory, so it is checked once.
extern FidString last_valid_directory;
void ResetValidDirectoryCache();

// "*" matches any run of characters, "?" one character (or the end of the
// text); letters compare in upper case; separators are ordinary characters.
bool WildcardMatch(const FidString& pattern, const FidString& text);

// Takes a directory text apart: "\a\\b" yields "\", "a", "\", "b".
class PathWalker {
 public:
  PathWalker() {}
  explicit PathWalker(const FidString& text) { Set(text); }
  ~PathWalker() = default;
  void Set(const FidString& text);
  bool Next(FidString* out);

 private:
  FidString rest_;
};

// The special folders that a removal of emptied folders must never touch:
// the desktop, the Windows and system folders, program files, the Start
// menu, the profile and the like, as the shell names them (42 identifiers),
// each under its long and its short (8.3) name.
#pragma once

#include "fidstring.h"

#include <vector>

class ProtectedFolderList {
 public:
  // Asks the shell (the library shell_library, bound at run time) for the
  // folders. Never fails: without the shell's two functions the list stays
  // empty and protects nothing.
  explicit ProtectedFolderList(const char* shell_library = "SHELL32");

  // True when the folder, made full and without a trailing separator, is one
  // of the list's (compared as paths are: case-insensitively, "/" as "\").
  // A subfolder of a protected folder is not protected.
  bool Contains(const FidString& folder) const;
  // Inserts in order; a path already present is ignored.
  void Add(const FidString& path);
  size_t Size() const { return paths_.size(); }

 private:
  // Sorted by the path order of FidString, no path twice.
  std::vector<FidString> paths_;
};

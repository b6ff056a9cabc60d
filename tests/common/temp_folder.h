// A fresh folder under the system's temporary folder for tests that touch
// the disk; it and everything in it is removed at the end of the test.
#pragma once

#include <windows.h>

#include <string>

class TempFolder {
 public:
  TempFolder();
  // A folder of a fixed name, emptied first: for a death test, whose child
  // process makes the folder again and dies before its destructor runs; the
  // parent's object, made with the same name, removes what the child left.
  explicit TempFolder(const char* fixed_name);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path with a trailing backslash (ANSI).
  const std::string& path() const { return path_; }
  // Creates a folder or a file (with `content`) below the folder; `relative`
  // uses backslashes. Returns the full path.
  std::string MakeFolder(const std::string& relative, DWORD attributes = 0);
  std::string MakeFile(const std::string& relative, const std::string& content = "x",
                       DWORD attributes = 0);

 private:
  std::string path_;
};

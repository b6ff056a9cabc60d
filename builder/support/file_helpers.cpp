/*
 * Path and file helpers for the builder: conversion to ANSI, tests on names, the current folder,
 * and forced deletion. Deleting a tree works depth first, with delete_folder_tree emptying a
 * folder and remove_folder taking away the empty one. Result conventions differ between the
 * functions, so check each before using its value.
 */
#include "support/file_helpers.h"

#include "fileid.h"
#include "support/bounded_text.h"

#include <stdio.h>
#include <string.h>

#include <memory>

namespace {

const char kSourceName[] = "file_helpers";

bool is_dot_entry(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Tests one component against the 8.3 form: "archive1.txt" passes with 8 and 3 characters,
// "setup.html" fails on its extension and "a.b.c" on its second dot. An empty component passes, so
// a leading or doubled separator does no harm.
bool is_short_component(const char* begin, const char* end) {
  const char* dot = nullptr;
  for (const char* p = begin; p < end; ++p) {
    if (strchr(" +,;<=>[]|", *p) != nullptr)
      return false;
    if (*p == '.') {
      if (dot != nullptr)
        return false;
      dot = p;
    }
  }
  const char* name_end = dot != nullptr ? dot : end;
  return name_end - begin <= 8 && (dot == nullptr || end - dot - 1 <= 3);
}

}  // namespace

// Only a one-byte result counts. A character that takes two bytes in the ANSI code page gives 0,
// or an internal failure under `must_convert`.
char to_narrow_char(wchar_t c, bool must_convert) {
  char out[8];
  int n = WideCharToMultiByte(CP_ACP, 0, &c, 1, out, sizeof out, nullptr, nullptr);
  if (n == 1)
    return out[0];
  TK_ASSERT(!must_convert);
  return 0;
}

bool holds_in_ansi(const FidString& text) {
  if (!text.HasText())
    return true;
  BOOL lost = FALSE;
  // Only measures, with no output buffer. Without best-fit mapping, a character that has merely a
  // lookalike in the code page sets `lost` too.
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.GetData(),
                                         text.GetLength(), nullptr, 0, nullptr, &lost);
  return length > 0 && !lost;
}

bool make_full_path(FidString* path) {
  if (!path->HasText())
    return false;
  // With no buffer the call returns the size including the zero; on success the second call
  // returns the length without it. For "C:\a" that is 5, then 4.
  const DWORD need = GetFullPathNameW(path->GetData(), 0, nullptr, nullptr);
  if (need == 0)
    return false;
  std::unique_ptr<wchar_t[]> full(new wchar_t[need + 1]);
  const DWORD got = GetFullPathNameW(path->GetData(), need + 1, full.get(), nullptr);
  // A larger value means the path grew between the two calls, for instance because the current
  // folder changed; `path` is then left as it was.
  if (got == 0 || got > need)
    return false;
  *path = FidString(full.get());
  return true;
}

// Wildcards are refused before Windows is asked; folders count as existing too.
bool path_exists(const FidString& path) {
  return path.HasText() && path.Find(L"*", 0) < 0 && path.Find(L"?", 0) < 0 &&
         GetFileAttributesW(path.GetData()) != INVALID_FILE_ATTRIBUTES;
}

int64_t file_length_of(const FidString& path) {
  FILE* file = _wfopen(path.GetData(), L"rb");
  if (file == nullptr)
    return -1;
  _fseeki64(file, 0, SEEK_END);
  int64_t length = _ftelli64(file);
  fclose(file);
  return length;
}

bool is_short_file_name(const char* path) {
  const char* begin = path;
  for (const char* p = path;; ++p) {
    if (*p == '\\' || *p == '/' || *p == 0) {
      // A drive ("C:") is a component of its own and always short.
      if (!is_short_component(begin, p))
        return false;
      if (*p == 0)
        return true;
      begin = p + 1;
    }
  }
}

void expand_path_wildcards(FidString* path) {
  if (!holds_in_ansi(*path))
    return;
  FileId id(*path);
  if (id.IsValid() && id.MakeLongPath())
    *path = id.GetPathText();
}

// True means the change failed, the reverse of set_current_folder.
bool change_folder(const char* folder) { return !SetCurrentDirectoryA(folder); }

void get_current_folder(FidString* out) {
  char folder[MAX_PATH + 1];
  // A buffer that is too small yields the needed size, which is not below sizeof folder, so that
  // case and a failure both give an empty path.
  DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
  *out = length > 0 && length < sizeof folder ? FidString(folder, CodePage::kAnsi) : FidString(L"");
}

bool set_current_folder(const FidString& folder) {
  FidString path(folder);
  if (path.GetLength() > 1)
    RemoveTrailingSeparator(path);
  return SetCurrentDirectoryA(path.GetAnsi()) != 0;
}

int delete_file_forced(const FidString& path) {
  // DeleteFileW refuses read-only files, so the attributes are reset first. The result is 0 only
  // when both steps worked.
  const bool normal = SetFileAttributesW(path.GetData(), FILE_ATTRIBUTE_NORMAL) != 0;
  const bool deleted = DeleteFileW(path.GetData()) != 0;
  return normal && deleted ? 0 : 1;
}

bool delete_folder_tree(const FidString& folder) {
  // Stops a drive root such as "C:\", three characters long, from being emptied.
  TK_ASSERT(folder.GetLength() > 3);
  FidString base(folder);
  base.EnsureTrailingSeparator();
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((base + "*.*").GetAnsi(), &found);
  // A folder that cannot be listed, a missing one included, counts as done.
  if (search == INVALID_HANDLE_VALUE)
    return true;
  bool ok = true;
  do {
    if (is_dot_entry(found.cFileName))
      continue;
    FidString path = base + FidString(found.cFileName, CodePage::kAnsi);
    const DWORD attributes = found.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      // The link goes; what it points at stays.
      remove_folder(path);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (delete_folder_tree(path))
        remove_folder(path);
    } else if (delete_file_forced(path) != 0) {
      // Ends the loop, so the remaining entries of this folder stay.
      ok = false;
    }
  } while (ok && FindNextFileA(search, &found));
  FindClose(search);
  return ok;
}

int remove_folder(const FidString& folder) {
  FidString full(folder);
  FileId id(full);
  if (id.IsValid() && id.MakeFullPath())
    full = id.GetPathText();
  FidString current;
  get_current_folder(&current);
  FidString compared(full);
  RemoveTrailingSeparator(compared);
  RemoveTrailingSeparator(current);
  // Windows does not remove a process's current folder, so the process moves to the parent first.
  // Both texts have lost their trailing separator, so "C:\a\" and "C:\a" match.
  if (current == compared) {
    FidString parent(compared);
    RemoveLastComponent(parent);
    if (!set_current_folder(parent))
      return -1;
  }
  // 0 means removed and 1 refused, as for a folder that is not empty; -1 above means the current
  // folder could not be left.
  return RemoveDirectoryA(compared.GetAnsi()) ? 0 : 1;
}

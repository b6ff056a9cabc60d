// The end of a move run: the source files of the entries that the run moved
// into the archive are deleted, through the Recycle Bin when the host has a
// window and the setting "RecycleBin" allows it, and so are the folders
// that the move emptied. Nothing here fails the run: a file or folder that
// stays gives one warning.
//
// Links: a moved folder that is a reparse point (a junction or a folder
// link) is removed itself and never entered, so whatever it points at stays
// whole, also when the move listed files below it.
#pragma once

#include "fidlist.h"
#include "fidstring.h"

#include <windows.h>

#include <shellapi.h>
#include <stddef.h>

#include <vector>

class ProtectedFolderList;

// One moved entry as the removal sees it.
struct MovedSource {
  FidString name;       // the stored name; a trailing "\" or "/" marks a folder
  FidString file_path;  // the file or folder on disk
};

using FileOperationFn = int(WINAPI*)(SHFILEOPSTRUCTW*);

// The shell's file operation when moved files go to the Recycle Bin: the
// running request names an owner window and "RecycleBin" (section "Tarlok")
// is not 0. Null otherwise, and after the status line "(Recycle bin not
// available)" when the system or the shell lacks it. *shell receives the
// library to release afterwards (null when none was loaded).
FileOperationFn recycle_bin_operation(HMODULE* shell);

// Files first (into the Recycle Bin through recycle when it is not null,
// else deleted), then folders deepest first, then the parents that became
// empty, pass after pass; protected folders stay.
void delete_moved_sources(const std::vector<MovedSource>& sources,
                          const ProtectedFolderList& protected_folders, FileOperationFn recycle);

// Hands the full paths to the Recycle Bin batch by batch, emptying the list
// from its front. False when the shell refused a batch: that batch and the
// names behind it stay in the list. A name too long for a batch ends the
// pass (true) with it and the names behind it left in the list.
bool recycle_files(FidList* paths, FileOperationFn operation);

// Puts as many names of the list as fit into size - 2 bytes of buffer, in
// order, each with its NUL; the rest of the buffer is zero (the names end
// with two NULs). The number of names packed.
size_t pack_name_list(FidList* list, wchar_t* buffer, size_t size);

// The bytes of one Recycle Bin batch, and of its buffer with the closing NUL.
constexpr size_t kRecycleBatchBytes = 49152;
constexpr size_t kRecycleBufferBytes = kRecycleBatchBytes + sizeof(wchar_t);

// The zip side's small file operations: removing a folder that a move
// emptied, the read-only mode of a file, deleting a file or a folder.
#pragma once

#include "fidstring.h"

#include <stdint.h>

class ProtectedFolderList;

// Removes the folder that holds path when a move left it empty: 0 nothing
// done (no folder, a protected one, or the current folder of a host with a
// window), 1 not empty (or access denied on Windows 9x), 2 removed, 3
// failed otherwise.
int32_t remove_emptied_parent(const FidString& path, const ProtectedFolderList& protected_folders);
// The mode bits of the file (read 0x100, write 0x80 ...), 0 when it cannot
// be described.
uint16_t get_file_mode(const FidString& path);
// Read-only unless mode has the write bit 0x80: 0, or -1 on failure.
int32_t set_file_mode(const FidString& path, uint16_t mode);
// 0, or -1 on failure.
int32_t delete_folder(const FidString& path);
int32_t delete_file(const FidString& path);

// Deleting files at the next start of Windows, and withdrawing such a
// request. A running builder cannot delete its own program file or the
// libraries it has loaded, so its removal asks Windows to; an installation
// before that start withdraws the request.
//
// The NT family records a request through MoveFileEx's delay-until-reboot
// flag in "PendingFileRenameOperations" of HKLM
// "SYSTEM\CurrentControlSet\Control\Session Manager": pairs of texts
// (source with a 4-character prefix such as "\??\", then target), an
// empty target deleting the source. The Windows 95 family reads "nul="
// lines in the "[rename]" section of "wininit.ini" in the Windows folder;
// it processes them before long names are available, so callers pass short
// paths. The family comes from the builder seam's packed version; Win32s
// has neither.
#pragma once

#include "fidstring.h"

// Schedules `path` (and, with `also_folder`, its folder unless that is a
// drive root) for deletion; true when recorded. A `marker` names a global
// atom that is added when none of that name exists.
bool delete_at_next_start(const FidString& path, bool also_folder, const char* marker);

// Withdraws the deletions of `path` and of its folder; true when nothing
// failed (also when nothing was recorded).
bool cancel_delete_at_next_start(const FidString& path);

// The Windows folder with a trailing separator; false when the system does
// not give it.
bool get_windows_folder(FidString* out);

// The drive and folder of `path` without a trailing separator (a drive
// root keeps its own); false when the path does not parse as a file name.
bool folder_of(FidString* path);

// A folder that is neither empty nor a drive root ("C:", "C:\").
bool is_not_root(const FidString& folder);

// The zip side's questions about disks and drives, and the one test of a
// volume's file system that the zip run makes.
#pragma once

#include "fidstring.h"

#include <stdint.h>

// Not enough room on the drive for the new archive of bytes_needed
// (message 851, sized in KB rounded up): the button, 3 Abort, 4 Retry,
// 5 Ignore.
int32_t ask_not_enough_space(const FidString& drive, uint64_t bytes_needed);
// The disk is full (message 886): the button, 1 OK (a new disk is in), 2
// Cancel.
int32_t ask_disk_full();
// what is passed to the host's save_restore_status first (nonzero keeps the
// status line, 0 puts it back); 2 then shows "Lösche Dateien auf Laufwerk
// DRIVE" (message 858) as a status line of kind 23. The span writer calls it
// with 2 before it erases a disk and with 0 after.
void show_disk_status(int32_t what, const FidString& drive);
// True when the file system of the volume that holds the path has "FAT" in
// its name (FAT, FAT32, exFAT, any letter case); false when it has not or
// cannot be read.
bool volume_is_fat(const FidString& path);

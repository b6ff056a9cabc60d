// Spanned sets: the archive spread over removable disks, one part file per
// disk, each disk recognised by its volume label "PKBACK# nnn".
#pragma once

#include "sfxstub.h"

// The volume facts and the user's answers that the disk logic depends on,
// behind one seam: Wine caches a volume's label for the life of its server,
// so tests that swap disks drive this interface instead of the drive.
struct SfxVolumes {
  // The label of the volume whose root is `root` ("A:\"), NUL-terminated in
  // `label` (`room` bytes); false when the volume has no label or cannot be
  // read (no disk in the drive).
  bool (*read_label)(const char* root, char* label, uint32_t room);
  // A question owned by the main dialog, captioned as every box of the stub;
  // the button pressed (IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE).
  int (*ask)(const char* text, UINT buttons);
};
extern const SfxVolumes sfx_windows_volumes;
extern const SfxVolumes* sfx_volumes;  // sfx_windows_volumes unless a test sets another

// The disk last recognised (kept to 16 bits; 0 before the first).
extern uint16_t sfx_current_disk;

// The disk number in the label of the volume in `drive` ("A:"), or -1 when
// the volume has no label of a spanned set.
int sfx_disk_number(const char* drive);
// Makes sure disk `n` is in the drive the stub was started from and opens
// its part file (".EXE" when `exe`, else ".ZIP") as the archive file.
// Returns only when it is open; the user's Abort or Cancel returns to the
// recovery point with 2.
void sfx_open_disk(int n, bool exe);

// Hooks of the archive walk on a spanned set. Disk 1 with the SFX_SPAN_EXE
// choice, positioned where the archive starts.
void sfx_span_open_first_disk();
// Reads exactly `length` bytes of the archive. Where the part file on the
// current disk ends first, the rest is read from the next disk (same file
// choice); a failed read, or one that still falls short there, is a read
// error of `place` (before a change of disk) or `place_after_change`.
void sfx_span_read(void* buffer, DWORD length, int place, int place_after_change);
// Steps over `count` bytes of entry data, going on to further disks where
// the data continues (read error place 2 when it cannot).
void sfx_span_skip(uint64_t count);

// The media that hold an archive's parts, for the multi-part reader
// (archive_reader.h): whether the parts are split files or spanned disks,
// the disk prompts and label checks of a spanned set, and the question for
// its last disk. Volumes are asked through the VolumeProbe seam; boxes and
// prompts go to the unzip side's host callbacks, and a cancel there throws
// the unzip side's interruption (unzip_run_scope.h).
#pragma once

#include "io/archive_parts.h"

#include "fidstring.h"

#include <stdint.h>

// True when the archive open in archive_reader lies on such a drive.
bool archive_on_removable_media();

// Decided once per reader, at its first switch of parts: split parts when
// numbered part files stand beside the archive; else, on a removable or
// CD-ROM drive, spanned disks when the label names the current part, split
// parts when the archive lies in a folder below the root, else spanned disks
// on a floppy-sized medium; split parts on every other drive.
VolumeKind decide_volume_kind(ArchiveReader* reader);
// The setting "FloppyThreshold" in bytes: a negative value counts as 5,
// 0 to 999 are megabytes, 1000 and more bytes.
uint64_t floppy_threshold();
// True when the larger of the volume's free and total size is at most the
// threshold; false when its space cannot be read.
bool is_floppy_drive(const FidString& root);
// True when the volume's label is "PKBACK# nnn" for part d (case aside);
// false also when the volume cannot be read (an empty drive).
bool volume_label_matches(const FidString& root, uint64_t d);

// Asks for the disk of part d (ejecting a CD-ROM drive's medium first)
// until one is accepted (part_path then names the part, current_disk is d);
// a cancel throws.
bool prompt_for_disk(ArchiveReader* reader, uint64_t d);
// Whether the inserted disk holds part d: the archive's file with the
// expected label (another label asks message 870), or, while no scheme is
// decided and the archive's name is missing, a split part file of number
// d + 1, which switches the reader to split parts found by name.
bool check_inserted_disk(ArchiveReader* reader, uint64_t d);

// When the archive on a removable or CD-ROM drive holds no end record:
// asks for the set's last disk (message 876 when the file starts with the
// spanning marker, else 877) until its file opens; archive_size becomes
// the new file's size. False, asking nothing, on other drives and for a
// file shorter than an end record; a cancel throws.
bool ask_for_last_disk(ArchiveReader* reader);

// Putting a finished archive in the place of the old one: whether it fits
// there, moving or copying it beside the old one under a temporary name,
// deleting the old one and renaming, and marking it with the source's
// security zone.
#pragma once

#include "io/engine_file.h"

#include "fidstring.h"

#include <stdint.h>

// Whether the new file can take the target's place on the target's drive.
// On the new file's own drive always (a rename); when the drive cannot tell
// its free space, too. When it fits only without the target, the target is
// deleted at once; when it cannot fit even then, the host is asked
// (message 851: Abort, Retry measures again, Ignore goes ahead). A file
// larger than the whole drive is refused without a question.
bool has_room_for_replacement(const FidString& new_file, const FidString& target);
// Copies from the source's position: limit bytes (all ones: to its end),
// with progress. 0, 10 a short write, 11 a read error.
int32_t copy_stream(EngineFile* source, EngineFile* target, uint32_t limit);
// Copies the file and deletes the source; a failed copy deletes its target
// (and a cancel on the way does too). Message 707 when the source does not
// open.
bool copy_file(const FidString& source, const FidString& target);
// Renames on one drive, copies across drives (or when the rename fails).
bool move_file(const FidString& target, const FidString& source, bool replacing);
// Puts new_file in the place of archive (a nonzero zone marks it): 0, 10
// no room (message 849), 15 a step failed (messages 850, 704, 706), or an
// engine error met on the way (a cancel during a copy). zip_side.new_archive_path
// follows the file to its temporary name beside the archive.
int32_t replace_archive(const FidString& archive, const FidString& new_file, int32_t zone);

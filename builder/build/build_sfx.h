// The build of the self-extracting file itself, from the chosen stub image:
// the stub written, its icon replaced, the text block appended, the archive
// appended (or spanned) by the engine, the record filled, the section added
// and the check value written.
//
// A build that does not span writes under a temporary name beside the .EXE
// and gives it the .EXE's name only when everything has been written: an
// .EXE that was there stays until then, and a failed build leaves nothing
// under that name. A spanned build writes straight to its disk.
#pragma once

#include "fidstring.h"
#include "sfxformat.h"

#include <windows.h>

#include <stdint.h>

// Writes BuildSettings.exe from the stub image (size bytes) and the
// archive; `build_log` writes the build log beside the archive; `owner` is
// the wizard's build page (null from the command line). Nonzero on success;
// a failed build deletes what it wrote.
int build_sfx(const uint8_t* image, uint32_t size, bool build_log, const FidString& archive,
              HWND owner);

// Writes the comment file of option "z" behind the end record of the file
// open as `file` (its end is the archive's): the end record's comment
// length set, the comment written, the file ended behind it, and the
// comment fields of `record` filled. A failure shows its box and answers
// false; the build goes on without the comment.
bool write_archive_comment(HANDLE file, SfxConfigBlock* record);

// True when the comment file of option "z" holds the end record's
// signature ("PK" 5 6): readers search the end record from the file's end
// and would take the comment's copy for it. A comment that cannot be read
// is not judged here (its read reports it when it is written).
bool comment_holds_end_signature();

// The section "_tarlok_" added to the PE headers of the file at `path` over
// what lies behind its first stub_size bytes; *padding is the count of
// zero bytes that append_section_padding must add. False when the image
// refuses (sfx_image.h) or the file cannot be read or written.
bool add_sfx_section(const FidString& path, uint32_t stub_size, uint32_t* padding);
bool append_section_padding(const FidString& path, uint32_t count);

// The icon step: the stub's icon in the file at `path` replaced by
// BuildSettings.icon_file, on the NT family other than 5.2 only; a refusal
// of the icon file shows its box (6050 or 6055), answers false, and the
// build goes on with the stub's own icon.
bool apply_icon_file(const FidString& path);

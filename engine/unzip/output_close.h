// The end of an entry's output file: its times, its attributes and its
// security-zone mark, or the host's extracted-file hook in place of the
// mark; and the same for a folder that an entry created.
//
// Times are the entry's DOS date and time (or a value the caller gives),
// which are local time, converted to UTC as the file system keeps them.
// Attributes are the entry's only when the run restores them and the entry
// comes from a host with MS-DOS attributes; otherwise a file is marked for
// archiving alone. A time or attribute that cannot be set is reported and
// the entry still counts as extracted.
#pragma once

#include "datetime.h"

#include <windows.h>

#include <stdint.h>

// close_output_file's results beside 0.
constexpr int32_t kCloseCancelled = 60;      // the hook answered 2: the run ends
constexpr int32_t kCloseKeptByHook = 72;     // the hook answered 1
constexpr int32_t kCloseCannotRename = 12;   // message 7302

// Closes unzip_shared.output_file, gives the file its real name (commit_output_file)
// and finishes it; zone is the source archive's (0: none), time null for
// the local header's.
int32_t close_output_file(uint32_t zone, const DateTimeValue* time);
// Times (on the open file), close, real name, attributes: false when the
// real name could not be given.
bool finish_output_file(const DateTimeValue* time);
bool reopen_and_finish_output_file(const DateTimeValue* time);
// After map_output_name's 77: the created folder's times and attributes.
void finish_folder();
// The local header's DOS date and time as a UTC file time: false after
// message 912.
bool local_header_file_time(FILETIME* out);

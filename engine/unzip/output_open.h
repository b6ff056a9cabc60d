// The creation of an entry's output file, and its move to its real name.
//
// open_output_file asks the host about names that climb out with ".."
// components and about read-only, hidden or system files it would replace,
// refuses devices and pipes, and creates the file under a temporary name
// beside its real one (unzip_shared.output_temp_name): the real name is given up
// only by commit_output_file, once the entry's checks have passed, and an
// existing file is then replaced in one step, never deleted first. A failed
// entry goes through discard_output_file; the run's clean-up removes a
// temporary file that is left.
//
// Whatever the host answers, the file lies inside the run's target folder:
// a path whose full form is not below the full target is skipped (971).
#pragma once

#include "frame/unzip_run_shared.h"

#include "fileinfo.h"

#include <windows.h>

#include <stdint.h>

// The host's answer 2 sets unzip_shared.suspicious_paths_allowed or
// .protected_files_allowed for the rest of the run: no more questions about
// suspicious paths or protected files (cleared by each run's options).

// What the real name is now (GetFileType): a disk file (FILE_TYPE_DISK
// also when nothing is there yet), a character device, a pipe, or a device
// the system does not know.
DWORD output_name_kind(const FidString& path);

// The existing file's state: kNoExistingFile, or 0 older, 1 not older.
constexpr int32_t kNoExistingFile = -1;
// Results: 0 created (unzip_shared.output_file open); 1 skipped (a device, a pipe
// or a device of unknown type, messages 979, 980, 1013); 12 cannot create
// (message 7302); 13 skipped by the host's answer (971, 884). The host's
// answer 5 throws the cancel code.
int32_t open_output_file(int32_t existing_state, const FileInfoRecord& existing);

// Closes unzip_shared.output_file; the temporary file takes the real name,
// replacing a file there: true, or false after message 7302 with the
// temporary file removed.
bool commit_output_file();
// Closes and removes the temporary file of an entry that failed.
void discard_output_file();

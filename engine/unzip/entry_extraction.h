// The extraction of one entry whose local header has been read and whose
// decryption, if any, is set up: its output opened (a file under a
// temporary name, the host, or nothing when testing), its data run through
// the decoder of its method, then the checks of authentication, CRC-32 and
// size, each failure with its messages and boxes.
//
// A file is given its real name only when every check has passed: a
// failing entry leaves its temporary file open for the caller, who keeps
// it under another name or removes it (damaged_output.h), and a file that
// was there before stays whole.
#pragma once

#include "unzip/unzip_run_state.h"

#include "fidstring.h"
#include "fileinfo.h"

#include <stdint.h>

// Result beside the error levels: the host's extracted-file hook cancelled
// the run when the file was closed.
constexpr int32_t kEntryCancelled = 60;

// existing_state: kNoExistingFile (output_open.h), or 0 older, 1 not older,
// with the existing file's information. 0 success, an error level, or
// kEntryCancelled.
int32_t extract_entry(UnzipRun& run, int32_t existing_state, const FileInfoRecord& existing);

// Names longer than 24 characters as "..." and their last 21.
FidString shorten_name(const FidString& name);

// The text files that the command line and the wizard name (setup-dialog
// text, About text, response files): read whole into a fixed buffer under a
// size limit, and the box for each way a read can fail.
#pragma once

#include "fidstring.h"

#include <stdint.h>

enum TextFileResult : int {
  kTextFileRead = 0,
  kTextFileLargerThanBuffer = 1,
  kTextFileReadError = 2,  // fewer bytes read than the file holds
  kTextFileMissing = 3,
  kTextFileOverLimit = 4,
};

// Reads the file into `buffer` (*size bytes of room). The caller zeroes the
// buffer and leaves room for the NUL: a file of *size bytes or less that
// also keeps to `limit` is read, and *size becomes the bytes read.
TextFileResult read_text_file(const FidString& path, char* buffer, uint32_t* size,
                              uint32_t limit);

// The error box for a result of read_text_file; `limit` goes into the text
// of kTextFileOverLimit.
void report_text_file_error(const FidString& path, int result, uint32_t limit);

// Reads dialog_text_file into dialog_text, or about_file into about_text
// (256 bytes at most), each emptied first; without a file named the text
// stays and the answer is kTextFileRead.
TextFileResult load_dialog_text();
TextFileResult load_about_text();

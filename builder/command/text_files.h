// The text files that the command line and the wizard name (opening
// message, setup-dialog text, About text, response files): read whole into
// a fixed buffer under a size limit, the box for each way a read can fail,
// and the wizard's saving of the texts it edits.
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

// The opening message's file when none is named: "tarlokse.diz" in the
// archive's folder.
constexpr char kDefaultMessageFile[] = "tarlokse.diz";

// Reads the opening-message file into BuildSettings.opening_message (its
// first 512 bytes; a longer file is cut after a box). While the wizard's
// frame is open and no file is named the message is emptied instead.
// Without a file named, "tarlokse.diz" beside the archive is read when an
// option of the "-m" family was given; without either the message stays.
// False after a box (a named file missing or unreadable).
bool load_message_file(const FidString& archive);

// Creates or empties the file and writes the text without its NUL; false
// after the box when the file cannot be opened or written.
bool write_text_file(const FidString& path, const char* text);

// The wizard's edits written back: the opening message to message_file (or
// "tarlokse.diz" beside the archive), the About text to about_file, the
// setup-dialog text to dialog_text_file.
void save_message_text(const FidString& archive);
void save_about_text();
void save_dialog_text();

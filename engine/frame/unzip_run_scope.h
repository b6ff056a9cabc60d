// The end of every unzip-side run: unzip, check_multi_volume,
// find_split_parts, the re-encryption run and the test of a written entry
// each hold an UnzipRunScope for their whole duration. Its constructor
// initialises COM; its destructor, end_unzip_run, releases everything the
// run holds, also after an error or a cancel.
#pragma once

#include "io/engine_file.h"
#include "tkarc.h"

#include "fidstring.h"

#include <stdint.h>

// The request of the unzip or uncompress call that runs now; null between
// calls.
extern UnzipRequest* unzip_request;

// The owner of the unzip side's boxes: the request's owner_window, none
// outside a request.
inline HWND unzip_owner_window() {
  return unzip_request != nullptr ? unzip_request->owner_window : nullptr;
}

// The unzip run's state that end_unzip_run releases. The parts of the
// unzip side that fill it allocate the buffers with new[].
extern EngineFile* unzip_output_file;      // the output being written, if any
extern FidString unzip_output_name;        // its name
// The name it is written under until commit_output_file (output_open.h)
// gives it its real one; null when it is written under its name.
extern FidString unzip_output_temp_name;
extern FidString unzip_archive_name;
extern FidString unzip_target_folder;
extern FidString unzip_entry_name;         // the entry being processed
extern uint8_t* header_buffer;             // names, extra fields and comments being read
extern uint8_t* shrink_conversion_buffer;  // the Shrink decoder's line-end conversion
extern int32_t unzip_run_mode;             // the request's run_mode: 0 extract, 1 test, 2 report
// Set while the zip side tests an entry it has just written: the lines
// that announce created folders and labels are not printed.
extern bool unzip_run_quiet;

// A cancel or abort answer of a host callback on the unzip side: the
// interruption, the integer 0 thrown to the export's handler (unzip makes
// it the result 9999 with message 888, check_multi_volume and
// find_split_parts 0).
[[noreturn]] void raise_interruption();

// Releases the run's state, in order: an output file still open (closed, and
// removed when it has its temporary name), the archive reader, the decoder's kept tables, the header
// buffer, the central-directory entries, the password copy, every cipher
// context, the buffers, the run's names; then zone marking back on, COM
// released, the extraction's folder bookkeeping ended, the run mode 0 and
// free heap memory given back. An exception in a step ends the release
// there and is swallowed.
void end_unzip_run();

class UnzipRunScope {
 public:
  UnzipRunScope();
  ~UnzipRunScope() { end_unzip_run(); }
  UnzipRunScope(const UnzipRunScope&) = delete;
  UnzipRunScope& operator=(const UnzipRunScope&) = delete;
};

// The end of every unzip-side run: unzip, check_multi_volume,
// find_split_parts, the re-encryption run and the test of a written entry
// each hold an UnzipRunScope for their whole duration. Its constructor
// initialises COM; its destructor, end_unzip_run, releases everything the
// run holds, also after an error or a cancel.
#pragma once

// The run's shared state that end_unzip_run releases: unzip_shared.
#include "frame/unzip_run_shared.h"

// A cancel or abort answer of a host callback on the unzip side: the
// interruption, the integer 0 thrown to the export's handler (unzip makes
// it the result 9999 with message 888, check_multi_volume and
// find_split_parts 0).
[[noreturn]] void raise_interruption();

// Releases the run's shared state (unzip_shared), in order: an output
// file still open (closed, and removed when it has its temporary name), the
// archive reader, the decoder's kept tables, the header buffer, the
// central-directory entries, the password copy, every cipher context, the
// buffers, the run's names; then zone marking back on, COM released, the
// extraction's folder bookkeeping ended, the run mode 0 and free heap
// memory given back. An exception in a step ends the release there and is
// swallowed.
void end_unzip_run();

class UnzipRunScope {
 public:
  UnzipRunScope();
  ~UnzipRunScope() { end_unzip_run(); }
  UnzipRunScope(const UnzipRunScope&) = delete;
  UnzipRunScope& operator=(const UnzipRunScope&) = delete;
};

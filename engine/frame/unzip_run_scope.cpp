// The end of an unzip-side run (unzip_run_scope.h).
#include "frame/unzip_run_scope.h"

#include "frame/unzip_run_release.h"

#include "heaptext.h"
#include "inflate.h"
#include "method_host.h"
#include "zipcrypt.h"

#include <malloc.h>
#include <objbase.h>

// Holds the unzip side's shared state and clears it when a run ends. An UnzipRunScope initialises
// COM on construction, and its destructor reaches release_run through end_unzip_run. One instance
// serves every run, so values left in it would be seen by the next.
UnzipShared unzip_shared;
uint8_t* conversion_buffer;

namespace {

void free_buffer(uint8_t** buffer) {
  // Clearing the pointer lets a later release pass over it, as delete[] ignores null.
  delete[] *buffer;
  *buffer = nullptr;
}

void release_run() {
  UnzipShared& run = unzip_shared;
  discard_output_file();
  close_archive_reader();
  inflate_release();
  free_buffer(&run.header_buffer);
  free_central_entries();
  FreeText(&entry_password);
  release_crypt_contexts();
  free_buffer(&conversion_buffer);
  free_buffer(&run.shrink_conversion_buffer);
  free_input_buffer();
  run.output_name.MakeNull();
  run.output_temp_name.MakeNull();
  run.archive_name.MakeNull();
  run.target_folder.MakeNull();
  run.entry_name.MakeNull();
  reset_zone_marks();
  CoUninitialize();
  end_folder_bookkeeping();
  run.run_mode = 0;
  run.run_quiet = false;
  _heapmin();
}

}  // namespace

void raise_interruption() { throw int(0); }

UnzipRunScope::UnzipRunScope() { CoInitialize(nullptr); }

void end_unzip_run() {
  // The scope's destructor may run while raise_interruption's int is unwinding the stack; an
  // exception leaving it would terminate the process.
  try {
    release_run();
  } catch (...) {
  }
}

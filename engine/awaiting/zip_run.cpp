// Stand-ins for the zip run: the file list's end of a call, the counters of
// a run, the disc writer.
#include "frame/zip_run_release.h"

void forget_disc_writer() {}
void free_found_files() {}
void reset_zip_run_counters() {}

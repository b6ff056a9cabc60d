// The zip-side run state (zip_run_state.h).
#include "frame/zip_run_state.h"

ZipSideRun zip_side;

void ZipSideRun::clear_call_names() {
  archive_time = DosDateTime();
  archive_path.MakeNull();
  new_archive_path.MakeNull();
  work_folder.MakeNull();
}

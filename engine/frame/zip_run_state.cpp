// The zip-side run state (zip_run_state.h).
#include "frame/zip_run_state.h"

ZipOptions* current_zip_options;
int32_t engine_busy;
uint8_t long_name_skipped;
FidString archive_path;
FidString new_archive_path;
FidString work_folder;
DosDateTime run_archive_time;

// Stand-ins for the unzip side: the central-directory entry list and the
// extraction's folder bookkeeping.
#include "unzip_run_release.h"

void free_central_entries() {}
void end_folder_bookkeeping() {}

// Stand-in for the unzip side: the extraction's folder bookkeeping.
#include "unzip_run_release.h"

void end_folder_bookkeeping() {}

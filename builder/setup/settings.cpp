// Until the builder keeps settings of its own, neither step has anything to
// write or to move.
#include "setup/settings.h"

void stamp_version() {}

void migrate_main_archiver_version() {}

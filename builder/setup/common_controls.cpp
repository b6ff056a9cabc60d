// Nothing reads the version yet.
#include "setup/common_controls.h"

void read_common_controls_version() {}

// Nothing reads the version yet.
#include "common_controls.h"

void read_common_controls_version() {}

// The one piece of failure handling that the library itself supplies.
#include "check.h"

bool ignore_conversion_failure() { return false; }

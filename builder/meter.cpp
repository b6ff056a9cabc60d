// Nothing shows progress yet; the class comes with the first window of it.
#include "meter.h"

void register_meter_class() {}

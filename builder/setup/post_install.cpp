// Nothing is registered and no setup-complete dialog exists yet: the step
// ends the run.
#include "command/command_line.h"
#include "setup/single_instance.h"

int32_t post_install(int) { return kParseStop; }

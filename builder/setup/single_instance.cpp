// No second builder is looked for yet, and the first run asks nothing.
#include "setup/single_instance.h"

HandOver hand_over_to_running_builder() { return HandOver::kNoRunningBuilder; }

int run_first_run_dialog() { return 1; }

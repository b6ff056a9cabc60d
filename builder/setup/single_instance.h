// One builder at a time, the first-run step and the post-install step.
#pragma once

#include <stdint.h>

enum class HandOver {
  kNoRunningBuilder,  // this builder goes on
  kHandedOver,        // the running builder took the archive name
  kRunningBuilderBusy // the running builder has a dialog open (message 4070 shown)
};

// Hands the archive name to a builder that already runs.
HandOver hand_over_to_running_builder();

// The first-run dialog; 0 when the author declined (the run ends).
int run_first_run_dialog();

// The post-install step of "-r" and "-nor": registers the program's paths,
// runs the first-run dialog and then the setup-complete dialog `dialog`
// (IDD_SETUP_COMPLETE or IDD_SETUP_COMPLETE_NOR); answers the parser's
// result: 1 to go on to the wizard, 3 to end the run.
int32_t post_install(int dialog);

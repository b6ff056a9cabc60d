// One builder at a time, and the first-run step.
#pragma once

enum class HandOver {
  kNoRunningBuilder,  // this builder goes on
  kHandedOver,        // the running builder took the archive name
  kRunningBuilderBusy // the running builder has a dialog open (message 4070 shown)
};

// Hands the archive name to a builder that already runs.
HandOver hand_over_to_running_builder();

// The first-run dialog; 0 when the author declined (the run ends).
int run_first_run_dialog();

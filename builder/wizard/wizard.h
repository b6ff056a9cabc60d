// The wizard: one modal frame whose pages ask for every value of a build.
#pragma once

// Runs the wizard until its frame closes; the frame's result (the command
// that closed it), or 0 when the common controls could not be initialised
// and nothing was shown.
int run_wizard();

// The wizard's check of the command (also run for an installation command
// given on the command line); true when the command is refused (its box
// was shown).
bool command_is_refused();

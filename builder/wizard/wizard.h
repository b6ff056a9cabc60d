// The wizard: one modal frame whose pages ask for every value of a build.
#pragma once

// Runs the wizard to its end.
int run_wizard();

// The wizard's check of an installation command (also run for one given on
// the command line); true when the command is refused (its box was shown).
bool command_is_refused();

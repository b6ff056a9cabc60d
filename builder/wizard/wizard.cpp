// The wizard's pages are not built yet: a session ends at once, and every
// command passes.
#include "wizard/wizard.h"

int run_wizard() { return 0; }

bool command_is_refused() { return false; }

// The builder keeps no settings of its own yet: there is nothing to dump.
#include "setup/settings.h"

void dump_settings(const FidString&) {}

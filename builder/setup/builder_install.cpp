// Nothing is installed yet, so there is nothing to remove or to link.
#include "setup/builder_install.h"

int remove_builder(HINSTANCE, const char*) { return 0; }

int create_start_menu_group() { return 0; }

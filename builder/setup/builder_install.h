// Installing and removing the builder itself: the whole-line commands
// "-uninstall" and "-setupSM".
#pragma once

#include <windows.h>

// Removes the builder; its result is the run's.
int remove_builder(HINSTANCE instance, const char* title);

// Replaces the builder's Start-menu shortcut and creates its program group
// with four shortcuts.
int create_start_menu_group();

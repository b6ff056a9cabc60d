// Installing and removing the builder itself, without an installer program:
// the whole-line commands "-uninstall" and "-setupSM", and the application
// paths that the post-install step registers.
#pragma once

#include "fidstring.h"

#include <windows.h>

// "-uninstall": after two questions (4010, 4810), removes the program's
// files of the program's own date, its Start-menu entries, its uninstall
// entry, its application paths (only those naming this folder), its
// settings, and schedules the running program and its libraries for
// deletion at the next start of Windows. Refuses while another builder
// runs (4790) or while the main archiver that starts this builder runs
// (4760). The run's exit code: 2 after a refusal, else 0 (a No too).
int uninstall_builder(HINSTANCE instance, const char* caption);

// "-setupSM": replaces the builder's Start-menu shortcut and makes its
// program group anew with four shortcuts (the builder, its removal, the
// help file, the read-me).
void create_start_menu_group();

// Sets HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\<file
// name>" to folder + file name; true on success.
bool register_app_path(const FidString& folder, const char* file_name);

// Deletes the builder's shortcut (message 4780) from the user's Start menu
// and makes it in the common one (the user's when there is none); false
// when COM or the program's path is not to be had.
bool create_start_menu_shortcut();

// Deletes that shortcut from the common and the user's Start menu.
void remove_start_menu_shortcuts();

// The system's uninstall entry "Tarlok Self-Extractor".
void remove_uninstall_entry();

// The builder key under HKCU and HKLM, and "SOFTWARE\Korvane" where it is
// left empty.
void remove_builder_keys();

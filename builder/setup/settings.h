// The builder's settings in the registry under
// "SOFTWARE\Korvane\Tarlok Self-Extractor". The start-up calls these two;
// the settings reader, the profile sections and the dump come with them.
#pragma once

#include "fidstring.h"

// Writes the version stamp "3.0" into the default value of the sub key
// "Ver." of the builder's key under HKEY_LOCAL_MACHINE.
void stamp_version();

// Moves the main archiver's old "win32_version" setting to where the
// current main archiver reads it; called at the end of every
// reset_build_settings.
void migrate_main_archiver_version();

// "-dump": writes the maker's registry tree as text beside `path` (the
// help file's path), with the extension "txt".
void dump_settings(const FidString& path);

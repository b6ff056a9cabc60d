// The builder's main routine: the start-up checks, the engine binding, the
// help file, and the dispatch to one of its roads.
#pragma once

#include "fidstring.h"

#include <windows.h>

// Exit codes of the builder's process. A failed, refused or stopped road
// ends with kExitRefused, never with 0: scripts must not read a failure as
// success. Internal failures, out of memory and the two work-buffer boxes
// end with kExitInternalFailure on their own.
enum BuilderExit : int {
  kExitSuccess = 0,          // a build, a wizard session, a finished command
  kExitInternalFailure = 1,
  kExitRefused = 2,          // the road ended on an error message
};

enum class WholeLineCommand { kNone, kUninstall, kSetupStartMenu };

// "-uninstall" and "-setupSM" count only as the whole line, in exactly that
// case.
WholeLineCommand whole_line_command(const FidString& line);

// True when the builder's module path (at most 299 characters fetched)
// plus the line plus 1 reaches 1022 characters; message 4880 is shown.
bool check_command_line_length(const FidString& line);

// The checks of the options against each other after the parse; false
// when the run ends (the message was shown).
bool check_option_conflicts();

// The unattended build: without an archive name the box "Es wurde kein
// Archivname angegeben"; the name gets the extension "zip" when it has
// none; then run_build with no owner. Its exit code.
int run_command_line_build();

// Everything after the program entry's set-up, in order; the exit code.
int builder_main(HINSTANCE instance, const FidString& line);

// One builder at a time, the first run of a version, and the post-install
// step.
//
// Two builders meet through the wizard frame: it carries a window property
// named with the program title, 1 while it is open and 2 while its archive
// page waits for the main archiver to hand an archive over. A second
// builder started with an archive finds that frame and, when it waits and
// shows no box, hands the path over: a path that fits a global atom (255
// characters) in an atom posted with kHandOverMessage (first parameter 1),
// a longer one by WM_COPYDATA (dwData kHandOverMessage, the ANSI path with
// its zero), which the frame takes as the same message. The frame deletes
// the atom.
#pragma once

#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

constexpr UINT kHandOverMessage = 2024;

// Values of the frame's property.
constexpr intptr_t kFrameOpen = 1;
constexpr intptr_t kFrameWaitsForArchive = 2;

enum class HandOver {
  kNoRunningBuilder,   // this builder goes on
  kHandedOver,         // the running builder took the archive
  kRunningBuilderBusy  // it shows a box or does not wait (message 4070 shown)
};

// The first top-level window that carries the property, or null.
HWND find_running_builder();

// Hands `archive` to a running builder, or tells the author that it is
// busy (message 4070 over its box, stop icon, task-modal).
HandOver hand_over_archive(const FidString& archive);

// Brings a running builder and its last active pop-up to the top; false
// when none runs.
bool bring_running_builder_to_front();

// The terms of use (dialog 4700) when the version stamp is empty or
// `force`: 0 when declined (the run ends), 1 to go on, 2 when this was the
// first run of this version (the stamp is then written and the main
// archiver offered the builder as its tool for self-extracting files).
int first_run(bool force);

// Asks (4740) whether the builder shall become the main archiver's
// "zip2exe" tool, when the main archiver is of a version that has one:
// "5.6" and later by its first three characters (a leading "R" skipped),
// but not "5.6" itself of the 32-bit kind.
void offer_make_exe_tool();

// The post-install step of "-r" and "-nor": registers the program's paths,
// withdraws a removal scheduled for the next start, runs the terms of use
// and then the setup-complete dialog `dialog` (IDD_SETUP_COMPLETE or
// IDD_SETUP_COMPLETE_NOR); answers the parser's result: 1 to go on to the
// wizard, 3 to end the run.
int32_t post_install(int dialog);

// Help: every request of the builder, the WinHelp-style ones included
// (current Windows has no WinHelp), goes to HTML Help with the help file
// "tarlokse.hlp" beside the program, through the builder seam.
#pragma once

#include <windows.h>

// WinHelp command numbers as the builder's callers pass them.
constexpr UINT kHelpContext = 1;       // data: a context number
constexpr UINT kHelpQuit = 2;          // closes every help window
constexpr UINT kHelpOnHelp = 4;        // not offered by HTML Help
constexpr UINT kHelpFinder = 11;       // the contents
constexpr UINT kHelpPartialKey = 261;  // never asked for

// Shows help for `command` and `data`, owned by `owner`; true when HTML
// Help opened a window. Command 4 shows the "Helpless" box instead;
// command 261 is an internal failure; command 2 closes every HTML Help
// window. Topics 14000 to 14999 and from 20000
// on name no help file. Data 1 asks for the contents (command 11, data 0).
// The program folder is current during the call.
bool show_help_topic(HWND owner, UINT command, DWORD_PTR data);

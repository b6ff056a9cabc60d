// Help: every request of the builder, the WinHelp-style ones included
// (current Windows has no WinHelp), goes to HTML Help with the help file
// "tarlokse.hlp" beside the program, through the builder seam. The callers
// speak WinHelp's commands; HTML Help gets its own: a topic by its context
// number through the file's topic map, the contents, or closing every
// help window. (HTML Help's command 1 is its table of contents, whose data
// is a topic pointer: a WinHelp context number passed on as it stands
// ended the caller with a page fault.)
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
// window; any other command than those above shows nothing. Topics 14000
// to 14999 and from 20000 on name no help file. Data 1 asks for the
// contents. A topic that the file does not map opens no window. The
// program folder is current during the call.
bool show_help_topic(HWND owner, UINT command, DWORD_PTR data);

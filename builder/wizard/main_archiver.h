// The archive page's button that starts the main archiver, so that the
// author can make the archive first; the main archiver later starts a
// builder with the archive's name, which hands it to this wizard.
#pragma once

#include <windows.h>

// Starts the main archiver by the program of its registered open command
// (HKCR "tarlok\shell\open\command"), with the name in the archive page's
// edit (".zip" added when it has no extension) as one quoted argument;
// the frame then waits for an archive (its property 2). Not registered:
// message 4770; a start that fails: message 4190.
void start_main_archiver(HWND frame, int name_control);

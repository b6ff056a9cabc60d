// The builder's process globals: set once by the start-up (tkbuild.cpp,
// builder_main.cpp) and read by every other part of the builder.
#pragma once

#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

// "Tarlok Self-Extractor": caption of every box, and the window-property
// name through which two builders meet.
extern const char kProgramTitle[];

// The builder's own module: string tables, dialogs, icons and stub images
// are loaded from it.
extern HINSTANCE program_instance;

// The command-line text as Windows passed it to the program entry.
extern FidString program_command_line;

// Owner of the builder's boxes; null until the wizard's frame exists.
extern HWND main_window;

// The work buffer for one stub image and for response files, sized after
// the largest installation-edition stub (program_start).
extern uint8_t* achBuf;
extern uint32_t achBuf_size;

// Drive and folder of the builder's file in short form, ending in a
// separator (empty when the module name could not be had).
extern FidString program_folder;

// Full path of "tarlokse.hlp" beside the builder (show_help_topic).
extern FidString help_file_path;

// "tkbuild.exe", the target of the builder's shortcuts.
extern FidString program_file_name;

// The Windows family, from the packed version value (builder_main).
struct WindowsFamily {
  uint8_t nt;
  uint8_t nt5;            // NT version 5 or later
  uint8_t nt5_2;          // NT 5.2 exactly
  uint8_t win98;          // 9x family, minor version 10 or more
  uint8_t win_me;         // 9x family, minor version 90 or more
  uint8_t new_shell;      // NT 4 or later, or any 9x
  uint8_t new_controls;   // common controls of the new shell
  uint8_t win32s;
};
extern WindowsFamily windows_family;

// The system's wait and arrow cursors, loaded once at start.
extern HCURSOR busy_cursor;
extern HCURSOR arrow_cursor;

// Set while the start-up holds a COM initialisation of its own.
extern uint8_t com_initialised;

// Set when the build runs from the command line (no wizard).
extern uint8_t command_line_build;

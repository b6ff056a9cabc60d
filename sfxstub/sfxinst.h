// The installation edition's flow (sfxinst.cpp): the temporary folder, the
// setup command, the waits and the clean-up, and the handlers of the Setup
// dialog that drive them.
#pragma once

#include "sfxstub.h"

// The run's state. The temporary folder is deleted only when this run
// created it (`made`); `keep_files` spares it after a command that could
// not run, so that the author can look at what was extracted.
struct SfxSetupState {
  char temp_folder[MAX_PATH + 1];
  bool made;
  bool running;           // the setup command (or the program after it) runs
  bool waiting_for_done;  // manual wait: Setup reads "&Done"
  bool cancelled;
  bool keep_files;
};
extern SfxSetupState sfx_setup;

// The first of "TKSE0.TMP" ... "TKSE99.TMP" that can be created as a new
// folder under TMP, else TEMP, else the Windows folder's TEMP (made when
// missing); false when none can.
bool sfx_make_temp_folder(char* destination, size_t size);

// Starts the command, resolved in `folder` and started by its full path,
// with the parameters. Returns a value above 32 and the process handle (null
// when the shell gave none), or 0 after its error box.
int sfx_run_command(HWND owner, const char* folder, const char* command, const char* parameters,
                    HANDLE* process);

// Waits for the process in short steps with the dialog alive; false when the
// user cancelled, the clean-up already ran, or the session is quitting.
bool sfx_wait_for_process(HANDLE process);
// True when the program `name` + ".exe" is not running.
bool sfx_program_is_done(const char* name);
// Waits until sfx_program_is_done; false as sfx_wait_for_process.
bool sfx_wait_for_program(HWND dialog, const char* name);

// Deletes the folder's tree; a reparse point inside is removed itself, never
// followed; files still in use are deleted at the next start of Windows.
void sfx_delete_tree(const char* folder);
void sfx_delete_at_restart(const char* file);
// The Windows 95 family's way: a "NUL=<file>" line in the "[Rename]"
// section of the given WinInit.Ini; false when the file cannot be opened.
bool sfx_wininit_delete_line(const char* wininit, const char* file);

// Handlers of the Setup dialog.
void sfx_setup_command(HWND dialog);      // command 1 (Setup / Done)
void sfx_setup_cancel(HWND dialog);       // command 2
void sfx_setup_clean_up(HWND dialog);     // also when Windows asks to end

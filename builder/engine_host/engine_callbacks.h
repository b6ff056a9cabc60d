// The builder's side of the engine's host interface: the twenty values it
// hands to zip_init before every build, the callbacks among them, and the
// state they share with the build and its dialogs (the cancel flag, the
// disk-requested flag, the progress window and its meter).
//
// Every callback runs on the builder's one thread inside an engine call and
// drains the message queue, so that the windows stay alive and a Cancel
// button can be pressed while the engine works; the cancel flag is all that
// such a button changes.
#pragma once

#include <windows.h>

#include <stdint.h>

// Set by every Cancel button of a build, cleared when a build starts; the
// engine reads it through its cancel poll.
extern uint8_t cancel_flag;

// Set when the engine asked for a further disk during the run: the build
// then asks for disk 1 again before it fills the record.
extern uint8_t disk_requested;

// The window whose control 4001 shows the engine's status and whose
// control 4002 (or meter window over 4003) its progress: the wizard's build
// page, or the spanning progress dialog of a command-line build; it owns
// the engine's boxes. Null when there is none.
extern HWND progress_window;

// The "Meter" window laid over control 4003 of the wizard's build page, or
// null.
extern HWND meter_window;

// The prompt of the insert-disk dialog (show_insert_disk_dialog).
extern char insert_disk_prompt[1024];

void set_cancel_flag();

// Clears the disk-requested flag and the progress start, then hands the
// engine the builder's twenty values (zip_init); once per build, before
// zipsplit.
void register_engine_callbacks();

// Lays a visible "Meter" window over the client area of `placeholder` on
// `page`; destroy_build_meter hides the placeholder and destroys it.
void create_build_meter(HWND page, int placeholder);
void destroy_build_meter(HWND page, int placeholder);

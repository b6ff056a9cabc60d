// The dialogs of a spanning build: the insert-disk dialog 5000 and the
// spanning progress dialog 4000 of a command-line build, and the check
// that disk 1 is in the drive again.
#pragma once

#include <windows.h>

// The disk number in the volume label of `root` ("A:\", fewer than 8
// characters): "PKBACK#" then, after the first dot or blank, the first run
// of digits; -1 when the label cannot be read or has no such number.
int check_first_disk_label(const char* root);

// The insert-disk dialog with insert_disk_prompt (which must hold a text),
// owned by the progress window or else the main window: 1 after OK (the
// check box stored into BuildSettings.wipe_disk), 0 after Cancel, which
// also sets the cancel flag.
int show_insert_disk_dialog();

// The modeless spanning progress dialog, owned by the main window, which
// stays disabled while it exists; it becomes the progress window. False
// when it could not be created.
bool create_span_progress_dialog();
void destroy_span_progress_dialog();

// Drives and disks around spanned output: erasing a disk before a set is
// written to it, its label "PKBACK# 00N", waiting for a medium, and the
// tests of drives, disks and paths that the span writer, the diskette
// exports and the reader of spanned sets use.
//
// A drive is a text such as "A:", or a longer path whose drive is meant.
// Volumes are reached through volume_probe() (volume_probe.h); messages
// are the engine's by number, boxes go through the host's show_message_box
// with the run's owner window, status lines to show_status.
#pragma once

#include "fidstring.h"

#include <stddef.h>
#include <stdint.h>

// Erases everything on a removable drive's root, keeping the process's
// current folder off it. 0 when all went; otherwise the host is told which
// item stayed (message 855): OK gives 19 (a file stayed) or 20 (a folder),
// Cancel ends the run (9). A drive that is not removable is refused with
// engine error 27 before anything is deleted. A cancel ends the run (99).
int32_t wipe_disk(const FidString& drive);
// Deletes the folder's contents, not the folder: every file and folder it
// can (read-only, hidden and system ones too), announced as status lines
// "Lösche: NAME" and "Entferne: NAME" in listing order, a folder's contents
// first. A link (reparse point) is removed itself, never entered. 0, or 19
// / 20 when a file / folder stayed (the first of them in
// zip_side.wipe_failed_path, frame/zip_run_state.h, which wipe_disk reads
// and makes null).
int32_t delete_tree(const FidString& folder);
// Makes the root of the path's drive that drive's current folder; the
// process's current folder stays where it was when it lies on another drive.
void release_current_folder(const FidString& path);
// Sets the label "PKBACK# %.3d" of the path's drive; a refusal is ignored.
void label_disk(const FidString& path, int32_t disk_number);
// The drive type of the root of the path's full form (2 removable, 4
// remote, ...); 0 when the path does not parse.
uint32_t drive_type_of(const FidString& path);
// True only when the volume of the path's drive answers "not ready".
bool drive_not_ready(const FidString& path);
// True when the drive's root holds at least one file or folder.
bool disk_has_files(const FidString& drive);
// "Bezeichnung [LABEL]" (message 932) for a drive with a label, else the
// empty text; written into buffer within size.
void volume_label_text(const FidString& path, char* buffer, size_t size);
// Returns when the drive holds a medium; until then message 872 asks for
// one, and its Cancel ends the run (99).
void wait_for_medium(const FidString& drive);
bool is_existing_folder(const FidString& path);
// The message filled with the path's file name, as a status line of kind 23
// (not kept as the run's last status line).
void show_file_status(const FidString& path, uint32_t message);

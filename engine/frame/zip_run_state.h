// The state of the running zip-side call (zip, split, re-encryption,
// uncompress): what the frame sets when a call opens and clears when its
// scope closes, and what the zip side's files read of it in between. It
// depends on nothing of the zip side, so that the frame, the writers and
// the runs can all reach it without reaching each other.
#pragma once

#include "tkarc.h"

#include "datetime.h"
#include "fidstring.h"

#include <stdint.h>

// The request of the running zip-side call; null outside one.
extern ZipOptions* current_zip_options;
// 1 while a zip, split, re-encryption or uncompress run is under way.
extern int32_t engine_busy;
// Set by the file-list builder when it skipped a name that was too long;
// cleared when a call's scope opens.
extern uint8_t long_name_skipped;

// The run's names, cleared when the scope closes: the archive, the file the
// run writes, the work folder (null or empty when the request names none).
extern FidString archive_path;
extern FidString new_archive_path;
extern FidString work_folder;

// The zip run's archive time: when valid, the time of every header written
// but of entries whose dos_time is 0 (the entries keep their own). The zip
// run sets it from its request; the call scope clears it, so split and
// re-encryption runs have none.
extern DosDateTime run_archive_time;

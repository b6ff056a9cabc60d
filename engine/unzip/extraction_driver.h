// The entry walk of an unzip run, from an archive whose end record has
// been read and whose reader stands at the central directory to every
// selected entry extracted, tested or listed.
//
// The first pass reads the whole central directory in its stored order and
// selects entries by the run's patterns: a listing hands each selected
// entry to the host; otherwise the entries the engine can extract are kept,
// ordered by where their data lies (central_entries.h). Before anything is
// written the kept entries' data must not overlap each other or the
// directory: an archive whose entries share their bytes (a small file that
// would write gigabytes) is refused as damaged. The second pass then visits
// them in their order: finds the local header and checks it against the
// central one, decides about a file that exists with the host, obtains
// passwords, and extracts the entry (entry_extraction.h). Every outcome
// raises the run's error level; the run ends with summaries.
//
// A failed entry is skipped; while entries remain, the host is asked
// whether to go on (not in repair mode). A write failure (a full disk) ends
// the run after that entry. Cancels and abort answers throw the
// interruption (unzip_run_scope.h).
#pragma once

#include "unzip/unzip_run_state.h"

#include <stdint.h>

// The run's highest error level.
int32_t extract_archive(UnzipRun& run);

// What the decryptors learn of the entry being read (crypt_entry.h), from
// its EntryInfo and local header, before begin_decryption.
void fill_crypt_entry();

// A DOS date and time that do not form a valid date-time: message 953 with
// the word (kMessageCentralWord, kMessageLocalWord), the time now in their place, level at least 1.
void check_entry_date(UnzipRun& run, uint16_t* date, uint16_t* time, uint32_t word);

// An entry given up after a failure: its uncompressed size counted as
// processed; while entries remain, progress and (unless in repair mode) the
// question whether to go on, whose No cancels the run.
void skip_damaged_entry(UnzipRun& run, uint64_t uncompressed_size);

// The first pair of kept entries whose local header and data overlap each
// other, or an entry whose data runs into the central directory (*second
// then null); false when none do.
bool find_overlapping_entries(FidString* first, FidString* second);

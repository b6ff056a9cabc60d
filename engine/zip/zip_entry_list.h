// The zip side's entry list: every ZipEntry of the archive being written,
// in archive order (entries read from the old archive first, then those
// added from files), and a name-sorted index over it for lookups.
//
// The list and the old archive's facts are the run's (zip_side.entries and
// zip_side.old_archive, frame/zip_run_state.h, with their invariants); these
// are their operations. The index is sorted by compare_entries_by_name.
#pragma once

#include "frame/zip_run_state.h"
#include "zip/zip_entry.h"

#include "fidstring.h"

#include <stdint.h>

// Forgets the list and the old archive's facts without freeing anything
// (the run's clean-up has released them).
void reset_entry_list();
void append_entry(ZipEntry* entry);
// Removes and releases the list's last entry; *last must be it. *last
// becomes the entry before it (null when none) and *tail the new tail.
void remove_last_entry(ZipEntry** last, ZipEntry*** tail);

// Copies every field; the lists and strings by value, comment and
// name_bytes as the same pointers.
void assign_entry(ZipEntry* to, const ZipEntry* from);
// Exchanges the contents of two entries; each keeps its own next, so the
// contents move and the list order stays.
void swap_entries(ZipEntry* a, ZipEntry* b);

// By name under the path rule (letter case and "\" against "/" ignored;
// CompareFidStrings).
int compare_entries_by_name(const ZipEntry* a, const ZipEntry* b);
int compare_entries_by_name_descending(const ZipEntry* a, const ZipEntry* b);
int compare_name_with_entry(const FidString& name, const ZipEntry* entry);

void build_sorted_index();
// The entry of that name, with or without a trailing separator; null when
// there is none. Of two entries whose names differ only by the path rule,
// either may be answered.
ZipEntry* find_entry(const FidString& name);

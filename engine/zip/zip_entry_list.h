// The zip side's entry list: every ZipEntry of the archive being written,
// in archive order (entries read from the old archive first, then those
// added from files), and a name-sorted index over it for lookups.
//
// Invariants: zip_entries_tail points at the next field of the last entry,
// or at zip_entries when the list is empty; zip_entry_count is the number
// of entries in the list. sorted_entry_index, when built, holds one pointer
// per entry sorted by name (compare_entries_by_name); it is not kept up to
// date by later appends.
#pragma once

#include "zip/zip_entry.h"

#include "fidstring.h"

#include <stdint.h>

extern ZipEntry* zip_entries;
extern ZipEntry** zip_entries_tail;
extern uint64_t zip_entry_count;
extern ZipEntry** sorted_entry_index;

// What the directory reader found of the old archive besides its entries.
extern uint64_t archive_prefix_size;      // bytes in front of its first record
extern uint64_t central_directory_start;  // where its first central header stands
extern uint8_t* old_archive_comment;      // owned; null when the length is 0
extern uint32_t old_archive_comment_length;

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

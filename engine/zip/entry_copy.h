// Copying entries of an old archive into the output, and what a zip run
// does to the sources of its entries at the end (archive bits, moves).
//
// Both copy paths place the entry at the output's current part and offset
// and take the Zip64 decisions again for that position; the entry's values
// then feed the central directory written afterwards. They return 0 or a
// record code (11 read or seek, 14 write, 3 no local-header signature),
// which the caller raises with the archive's name.
#pragma once

#include "zip/zip_entry.h"

#include <stdint.h>

struct EngineFile;
struct SpanFile;

// The zip run's copy: the old bytes unchanged (local header, data and the
// descriptor as long as the reader found it) where nothing about the entry
// changes, else a fresh local header from the entry, the data and a fresh
// descriptor. The entry's disk is the part its header starts on.
int32_t copy_entry(ZipEntry* entry, EngineFile* old, SpanFile* out);

// The split run's copy of a local header, field by field, from the old
// stream positioned at it (the span writer's buffer already written out):
// with convert_names, names by the host rule (entry_names.h); descriptors
// filled from the entry for every entry with bit 3 that is not
// traditionally encrypted, and with fill_traditional for those too; the
// caller then copies the data and writes a descriptor while the entry's
// local_flags keep bit 3.
int32_t copy_local_header(ZipEntry* entry, EngineFile* old, SpanFile* out, bool convert_names,
                          bool fill_traditional);

// Copies size bytes of entry data from the old stream's position: 0, 11
// when the stream could not give them all, 14 a write error.
int32_t copy_entry_data(EngineFile* old, SpanFile* out, uint64_t size);

// Zip64 may go: the entry has it, but its new offset (where out stands in
// its part) and both sizes fit the limits and its version needed is below
// 47 (what only Zip64 raised).
bool entry_can_drop_zip64(const ZipEntry* entry, const SpanFile* out);
// Zip64 must come: the entry's new offset is beyond MaxOffset.
bool entry_needs_zip64_upgrade(const ZipEntry* entry, const SpanFile* out);

// Traditional encryption: flag bit 0 without strong encryption (bit 6),
// method not AES. Its check byte may come from the time, so its bit 3
// stays.
bool traditionally_encrypted(uint16_t flags, uint16_t method);

// The archive attribute cleared on the sources of every entry that the run
// added, replaced or found up to date.
int32_t clear_archive_attributes();
// The end of a move run over the entry list (moved_files.h). A source that
// was up to date, or that another program could write while it was
// compressed, goes only when its size and DOS time are still the entry's;
// true when such a source stayed for being in use.
bool delete_moved_files();

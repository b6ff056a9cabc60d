// The zip side's record writers: local headers (before an entry's data, and
// again in place once its sizes are known), data descriptors, central
// headers and the end records, from a ZipEntry into the output SpanFile.
//
// They also take every Zip64 decision of a written archive, from the run's
// limits (zip_limits.h): whether a local header carries the Zip64 extra
// (and with version 45 its size fields the markers), what the central Zip64
// extra holds, which fields are capped, whether Zip64 end records are
// written.
//
// Each writer ends what the span writer buffered before it, writes its
// record and sends it out whole, so that a record never straddles two
// parts; while the span writer counts offsets, a local header takes its
// part and offset from it. Each returns 0, or 14 (ZipError::kWriteError)
// when a write, flush or reposition failed; the caller raises it.
//
// Calling order of a run: a new entry's local header before its data with
// the sizes known so far; when the output can be rewritten in place, the
// header again over the first one after the data, with counting off; a
// data descriptor behind the data when local_flags has bit 3;
// prepare_central_headers over the list; every central header in list
// order; write_end_records. Each header goes whole to the next part when it
// does not fit: the directory starts where its first header landed (the
// part and part_offset after it, less its size), not where the last data
// ended.
#pragma once

#include "zip/zip_entry.h"

#include "datetime.h"

#include <stdint.h>

struct SpanFile;

// Versions needed and made by from the method, the flags and the Zip64
// limits (host bytes kept). Without full, a version needed above 46 that
// the engine did not make stays as it is.
void set_entry_versions(ZipEntry* entry, bool full);
// Both versions at least 45.
void raise_versions_to_zip64(ZipEntry* entry);
// The versions of an entry at 45 computed again (not full).
void refresh_zip64_version(ZipEntry* entry);

// Whether the local header must carry the Zip64 extra: once decided so,
// always; with the compressed size not known yet, when the data may grow
// past MaxFilesize by the expansion threshold; else when a size exceeds it.
bool local_header_needs_zip64(const ZipEntry* entry);
// Marks the entry Zip64 and decides local_zip64_state: the local Zip64
// extra with both sizes (versions raised to 45), or none.
void prepare_local_zip64_extra(ZipEntry* entry);

int32_t write_local_header(ZipEntry* entry, SpanFile* out);
int32_t write_zip64_local_header(ZipEntry* entry, SpanFile* out);
// After a local header: where it starts; rewritten in Zip64 form at that
// place when its disk or offset turned out beyond the limits.
int32_t fix_local_header_position(ZipEntry* entry, SpanFile* out);
int32_t write_data_descriptor(ZipEntry* entry, SpanFile* out);
int32_t write_spanning_marker(SpanFile* out);

// The central Zip64 extra of an entry that uses Zip64: the values that reach
// their limits, the disk beyond MaxParts; without ForceZip64Format a field
// left empty goes.
void prepare_central_zip64_extra(ZipEntry* entry);
// For every entry from first on: its central Zip64 extra when it uses
// Zip64, then central_extra_length.
void prepare_central_headers(ZipEntry* first);
int32_t write_central_header(ZipEntry* entry, SpanFile* out);

// A field's value, or the marker when the entry (or the end record) uses
// Zip64 and the value reaches the limit.
uint32_t cap_u32_field(bool zip64, uint64_t value, uint64_t limit);
uint16_t cap_u16_field(bool zip64, uint64_t value, uint64_t limit);

// What the end records describe.
struct DirectoryEnd {
  uint32_t directory_disk;  // where the central directory starts
  uint32_t this_disk;       // where the end records go
  uint64_t total_entries;
  uint64_t entries_on_disk;
  uint64_t directory_size;
  uint64_t directory_offset;  // within the part where the directory starts
  uint32_t comment_length;  // at most 65,535
  const uint8_t* comment;
};

// The central directory of the list, where the output stands, filled into
// end (the comment is the caller's). When it crosses onto a further part
// and the whole of it fits there (the setting "RewriteCdir", default on;
// the room is the disc part's, or the drive's free space and what the part
// file holds already ahead), it is written again from that part's start,
// once, so that a reader finds it on one disk; otherwise it goes on across
// parts. With ask_cancel the host is asked at every 250th header (a cancel
// raises 9). Write errors are raised with the output's name.
void write_central_directory(SpanFile* out, bool ask_cancel, DirectoryEnd* end);

bool end_records_need_zip64(const DirectoryEnd& end);
// [Zip64 end record, locator,] end record and comment, as one piece: when
// they did not fit into the current part and went to the next, they are
// written there again from its start, for their new disk and with no
// entries on it.
int32_t write_end_records(const DirectoryEnd& end, SpanFile* out);

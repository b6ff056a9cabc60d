// The central-directory entries an extraction keeps between its two
// passes. The first pass reads the directory in its stored order and keeps
// each entry the engine can extract (version needed, method and encryption
// scheme checked here); the second extracts them in the order their data
// lies in the archive: by disk, then by local-header offset. The order is
// kept as an invariant of the list, so a directory stored in any order
// costs O(n log n), not a walk per entry.
//
// The extra fields of the header just read (unzip_input.h) are applied to
// EntryInfo and the current headers here too.
#pragma once

#include "unzip/unzip_records.h"

#include "fidstring.h"

#include <stdint.h>

// One accepted entry.
struct CentralEntryRecord {
  uint32_t disk;
  uint64_t local_header_offset;
  uint64_t compressed_size;
  uint64_t uncompressed_size;
  uint32_t crc32;
  uint32_t host;
  uint32_t attributes;
  uint32_t flags;  // EntryInfo's flag bits that an entry keeps
  uint16_t real_method;
  uint16_t key_bits;
  uint32_t record_size_1;
  uint32_t record_size_2;
  uint16_t strong_algorithm;
  uint16_t strong_flags;
  // Leading characters the output name drops: the request's count for the
  // include pattern that matched, 0 without one.
  uint32_t name_prefix_length;
  FidString name;
};

// Keeps the current entry (unzip_shared's central_header, entry_info_record
// and the name just read, output_name) when the engine can extract it; otherwise
// prints why (7242, 7200, 1039, 1025 or 7201) and answers false.
bool add_central_entry(int32_t pattern_index);

void rewind_central_entries();
bool has_next_central_entry();
// The next entry into *info and unzip_shared.entry_name, its prefix length
// into unzip_shared.central_name_prefix_length; false after the last. The
// unknown-vendor fields of *info are left as they are.
bool next_central_entry(EntryInfo* info);
// free_central_entries (unzip_run_release.h) empties the list.

// The support rules, on the current headers and EntryInfo.
bool is_supported_method(uint16_t method);
bool is_decryptable_scheme();
bool is_version_supported();

// The extra field just read (unzip_shared.header_buffer, length bytes). Central: the
// Zip64 values of saturated fields, the encryption fields. Local: the Zip64
// sizes of a saturated local header, then entry_bytes_left and the
// decoder's output limit; a Zip64 field that lacks a value the header needs
// is a bad local header: message 7203 and 2 (else 0).
void apply_central_extra_fields(uint32_t length);
int32_t apply_local_extra_fields(uint32_t length);

// ZipEntry: the zip side's record of one entry of the archive being
// written. Entries read from the old archive and entries added from files
// are the same record; the record writers take every header field from it,
// so after a read and an unchanged write the headers come out as they were
// (extra fields the engine does not know included).
//
// Sizes and offsets are held at full width; the writers decide from them
// and from the run's Zip64 limits where a header needs markers and a Zip64
// extra field (header_writers.h). The entry owns name_bytes and comment, which
// are allocated with entry_bytes and freed by release_entry; a copy of the
// record (assignment) shares them.
#pragma once

#include "extra_fields.h"

#include "fidstring.h"

#include <stddef.h>
#include <stdint.h>

// What local_zip64_state says of the local header.
enum : uint32_t {
  kLocalZip64Undecided = 0,
  kLocalZip64Extra = 1,  // the Zip64 extra with both sizes: kept when rewritten
  kLocalZip64None = 2,   // decided without it
};

// source_kind of an entry that stands for the volume label of a drive.
constexpr uint32_t kSourceVolumeLabel = 8;

struct ZipEntry {
  uint16_t version_made_by = 0;  // version_field(version, host)
  uint16_t version_needed = 0;   // its host byte is the local header's
  uint16_t flags = 0;            // of the central header
  uint16_t method = 0;           // kMethodAes: the real one in local_extras' 0x9901
  uint32_t dos_time = 0;         // DOS date << 16 | DOS time
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;  // encryption header included
  uint64_t uncompressed_size = 0;
  uint16_t name_length = 0;            // bytes in name_bytes
  uint16_t local_extra_length = 0;     // serialised size of local_extras
  uint16_t central_extra_length = 0;   // serialised size of central_extras
  uint16_t comment_length = 0;         // bytes in comment
  uint16_t old_local_name_length = 0;  // of the local header in the old archive
  uint32_t disk = 0;                   // part on which the local header starts
  uint16_t internal_attributes = 0;
  uint16_t local_flags = 0;            // written into the local header
  uint32_t external_attributes = 0;
  uint64_t local_header_offset = 0;    // within its part
  FidString file_path;                 // the source file; a read entry's name with "\"
  uint16_t old_local_extra_length = 0;  // of the local header in the old archive
  // The data descriptor behind the entry's data in the old archive, as the
  // reader found it: 0, 12 or 20 bytes bare, 16 or 24 with its signature.
  uint8_t old_descriptor_length = 0;
  ExtraFieldList local_extras;
  ExtraFieldList central_extras;
  uint8_t* comment = nullptr;          // comment_length bytes
  FidString name;                      // wide, "\" separators: the sort and search key
  uint8_t* name_bytes = nullptr;       // as stored in the headers, NUL-terminated
  uint32_t source_selected = 0;  // 0 copied unchanged, 1 replaced, deleted or new, 2 comment edited
  uint32_t source_up_to_date = 0;
  uint32_t source_kind = 0;           // kSourceVolumeLabel for a label
  // The source could only be read while another program might write it: a
  // move deletes it only when it still is what the entry holds.
  uint8_t source_in_use = 0;
  uint8_t uses_zip64 = 0;             // markers, Zip64 extras, 24-byte descriptor
  uint8_t version_raised_on_read = 0;  // both versions raised to 45 for an offset-only Zip64 field
  uint32_t local_zip64_state = kLocalZip64Undecided;
  ZipEntry* next = nullptr;
};

// An owned copy of length bytes with a NUL behind them, for name_bytes and
// comment.
uint8_t* entry_bytes(const void* data, size_t length);

// Frees name_bytes, comment (when comment_length is not 0) and the entry,
// and clears the pointer; a null entry is left alone.
void release_entry(ZipEntry*& entry);

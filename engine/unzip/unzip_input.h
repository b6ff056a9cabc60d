// The unzip side's input: every header and every byte of compressed data
// passes through input_buffer (archive_reader.h), filled in 16,384-byte
// reads of the multi-part reader, which hides part boundaries.
//
// The current entry's limit. entry_bytes_left counts the entry's compressed
// bytes not yet brought into the buffer; after each refill the bytes of the
// buffer that lie beyond the entry are held back (defer_input_beyond_entry),
// so the decoders see the entry's bytes and then -1, and the next header
// read finds the bytes after the entry in place once they are handed back
// (resume_deferred_input). entry_bytes_left goes below zero, one step per
// request beyond the entry's end; the second such request sets the
// reader's end-of-data flag.
//
// Headers are read through read_input_bytes (no limit, no decryption);
// compressed data through take_input_byte and next_input_byte
// (method_host.h), decrypted by the entry's scheme while its EntryInfo
// flags say so.
#pragma once

#include "unzip/unzip_records.h"

#include <stdint.h>

// What the input has read is the shared record's (frame/unzip_run_shared.h):
// the stored name as read (unzip_shared.raw_entry_name), the archive comment
// (.archive_comment; during the first pass of extraction each central
// entry's comment), the extra field just read (.header_buffer,
// .extra_field_length bytes), the central directory's end and the end
// record's place (.end_of_central_directory, .end_record_position).

// The run's buffers: input_buffer and conversion_buffer (freed by
// end_unzip_run).
void allocate_unzip_buffers();

// unzip_shared.input_tap is shown each refill of the current entry's data,
// decrypted, as it enters the buffer.

// Raw archive bytes for headers: the bytes copied, short at the end of the
// archive; 0 after a read error (message 7303).
int32_t read_input_bytes(uint8_t* buffer, uint32_t count);

// The end-of-central-directory record within the last limit bytes of the
// archive (unzip_shared.archive_size): 0 found (end_record, the comment, the reader's
// last disk set), 2 not found or followed by another record's signature, 51
// unreadable. A read error during the search throws the cancel code after
// message 926.
int32_t find_end_record(uint64_t limit);
// The limit of every search: how far before the archive's end the end
// record is looked for (its 22 bytes and the longest comment, with room).
constexpr uint64_t kEndRecordSearchWindow = 66000;

// The 42 bytes after a central signature into unzip_shared.central_header: 0, 2 (a
// disk number beyond the end record's, or an empty name) or 51.
int32_t read_central_header();
int32_t check_entry_disk();

// What follows a header, by kind. Results: 0; 1 the name was cut; 2 the
// bytes could not be skipped; 51 unreadable.
enum class HeaderString : int32_t {
  kSkip = 0,
  kShowArchiveComment = 1,
  kEntryName = 2,  // into unzip_shared.output_name
  kExtraField = 3,
  kEntryComment = 4,  // into unzip_shared.archive_comment
};
int32_t read_header_string(uint32_t length, HeaderString kind);

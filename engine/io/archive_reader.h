// ArchiveReader: the one way the unzip side, the uncompress run, the
// re-encryption run and the test of a written entry read an existing
// archive. The host names one file, the archive itself; for an archive in
// parts that is its last part (the one with the end record). The reader
// hides where the other parts are: split parts with numbered names beside
// it or elsewhere (part_location.h), or spanned disks, one part on each,
// every part under the archive's own name (part_media.h).
//
// It reads byte runs that run on from one part into the next, seeks by
// (part, offset), and keeps the engine's 16 KiB input buffer consistent
// across part boundaries. Parts count from 0 here; the host, part names and
// disk labels count from 1. Only one part file is open at a time, and only
// when a read or seek needs it.
//
// The input buffer. input_buffer holds what the last fill read; the
// unread bytes are input_count bytes at input_pointer (method_host.h,
// defined here).
// (buffer_start_disk, buffer_start_offset) name the part and offset of the
// buffer's first byte, (buffer_end_disk, buffer_end_offset) the part open
// after the last fill and its file position there. When a fill ran on into
// further parts, boundaries records where in the buffer each further part's
// bytes begin, in ascending order of both fields; an empty part adds a
// boundary at the same position as the next one. A buffer position p
// belongs to the part before the first boundary greater than p (the end
// part when none is greater, the start part when there are no boundaries);
// its offset in that part is buffer_start_offset + p on the start part,
// else p minus that part's boundary. Repositioning keeps these true, so
// that a place already in the buffer is reached without any file access.
#pragma once

#include "io/archive_parts.h"
#include "io/volume_probe.h"

#include "fidstring.h"
#include "file_handle.h"
#include "method_host.h"

#include <windows.h>

#include <stdint.h>

#include <vector>

// The run's archive input buffer: a fill reads kInputBufferSize bytes; the
// four bytes beyond let a 4-byte signature be tested at the buffer's last
// byte without a bounds test. Allocated with new[] by the run that reads,
// freed by end_unzip_run.
constexpr uint32_t kInputBufferSize = 16384;
// The buffer is unzip_shared.input_buffer; the bytes that stand in a
// one-part archive's file before the offsets its directory records are
// unzip_shared.archive_prefix_bytes (frame/unzip_run_shared.h).
constexpr uint32_t kInputBufferAllocation = kInputBufferSize + 4;

// Opens the part named by path (made a full path) with raw_open's mode and
// share code: 0x8000 and 0x40 for the unzip side and the re-encryption run,
// 0x8000 and 0 (exclusive) for the uncompress run. Null when the path does
// not parse or the file does not open.
ArchiveReader* open_archive_input(const FidString& path, uint32_t open_mode, uint32_t share_code);
// Closes the open part and frees the reader; null is ignored.
void close_archive_input(ArchiveReader* reader);
// The part numbers of the end record; kNoPart leaves a number as it is.
void set_archive_disks(ArchiveReader* reader, uint64_t current, uint64_t last);

// Up to count bytes from the open part on, running on into the following
// parts (never past the last): the bytes read, short only at the end of the
// last part, or -1 when a part cannot be read or found. buffer_position is
// where in input_buffer these bytes go; 0 starts a fresh fill and drops the
// boundaries.
int32_t archive_read(ArchiveReader* reader, uint8_t* buffer, uint32_t count,
                     int64_t buffer_position);
// Seeks the part (kOpenPart: the one open now; ignored for a one-part
// archive), switching parts when needed; origin 0 start, 1 current, 2 end.
// The new position, or -1 (also for a part past the last).
int64_t archive_seek(ArchiveReader* reader, int32_t origin, uint64_t part, int64_t offset);
// Makes the input buffer start at (part, offset) and hold data, from the
// buffered bytes when they hold the place, else by a seek and a fresh fill.
// A one-part archive's offset is shifted by archive_prefix_bytes; a place
// before its file's start is reported (messages 7004, 7008).
bool position_archive_input(ArchiveReader* reader, uint64_t part, uint64_t offset);
// The buffered bytes no longer stand for the archive's (an entry's bytes
// were decrypted in place): the next positioning reads afresh.
void forget_buffered_input(ArchiveReader* reader);
// reposition_archive_input (declared for the decryptors in method_host.h)
// moves the unread bytes to the front of input_buffer and tops it up from
// archive_reader: the bytes added, 0 when nothing was left unread, -1 when
// the read failed (the buffer then holds the moved bytes).

// Around every buffer fill: record (current part, file position) as the
// buffer's start before the read and as its end after it.
void note_buffer_start(ArchiveReader* reader);
void note_buffer_end(ArchiveReader* reader);
// The part of the next input byte of archive_reader and its offset in that
// part, as the archive report names a place.
uint32_t input_disk_number();
uint64_t input_part_offset();
// The directory walk's part tracking: note the part of the next input
// byte; whether the part of the last byte taken differs from the noted one;
// position the input at the start of the part after the noted one.
void note_input_disk(ArchiveReader* reader);
bool input_disk_changed(ArchiveReader* reader);
bool advance_to_next_input_disk(ArchiveReader* reader);

// The reader's stop flags are the decoders' archive_end_of_data and
// archive_read_failed (method_host.h).
void set_data_exhausted();
void clear_data_exhausted();
void set_read_failed();
void clear_read_failed();

// Opens part d (finding it first when it is not the current one); false
// when d is past the last part, or the part cannot be found or opened.
bool open_part(ArchiveReader* reader, uint64_t d);

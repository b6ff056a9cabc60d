// The zip side's output: one buffered stream written to a single file, to
// parts of a fixed size on a hard disk, or over a series of removable disks.
//
// Every writer of the zip side (the record writers, the compressors and
// ciphers, the split and re-encryption runs) writes through a SpanFile and
// never deals with the change of part or disk itself. It only marks where a
// record ends and whether the record must stand whole in one piece:
//
//   span_end_record(out, 0);             flush what came before
//   span_put_u32(out, signature, 1); ... the record's fields, must_fit 1
//   span_write(out, name, length, 1);    (names and extra fields too)
//   span_end_record(out, 1);             the record goes out whole
//
// Entry data is written with must_fit 0 and may be cut anywhere.
//
// On-disk form of a split or spanned set (the stub and the multi-part
// reader rely on it):
// - The archive is one byte stream cut into pieces where a flush ends; a
//   kept-together record is never cut.
// - The writer of the records puts the spanning marker (PK 7 8) first;
//   when the finished set has only one piece, closing turns it into "PK00".
// - Split parts lie in one folder; every part but the last is named after
//   the archive with ".z01", ".z02" ... ".z99", ".z100" ... (an output whose
//   extension is not "zip" keeps it: setup.exe.z01); the last part keeps the
//   output's own name, which is also the working name of the part being
//   written.
// - Each spanned disk holds one file of the output's name; disk N is
//   labelled "PKBACK# 00N" when the set has more than one disk.
// - Offsets in the records count from the start of the piece that holds
//   them (part_offset and span_part_number give them); an output opened to
//   append behind existing bytes counts from the start of that file.
//
// One output is open at a time (the engine runs one operation at a time);
// part_offset, part_counting and last_write_error are fields of the
// output's own record (span_file.h).
// Calls run on the caller's thread; the disk prompts and boxes are host
// callbacks. Engine errors are thrown as int (zip_errors.h).
#pragma once

#include "io/span_file.h"

#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

struct EngineFile;

// The running run's output and its flush switch are the run's
// (zip_side.output, zip_side.flush_on_close: frame/zip_run_state.h).

// Opening and closing.

// mode 0 read, 1 write, 2 read and write; spanning needs a local removable
// drive (engine error 18 with message 874 on a network drive, 875 on any
// other; 957 when the drive is not ready) and prepares disk 1 (prompts). The
// file is opened, not truncated: close cuts it at the final position. With
// append the archive starts behind the file's bytes. Null when the path does
// not parse or the file cannot be opened (the caller raises 15).
SpanFile* open_span_file(const FidString& path, int32_t mode, int32_t spanning, int32_t append,
                         int32_t split, uint64_t part_size);
// Writes a nonzero zone mark on what was written, cuts the part at its
// position, puts "PK00" over the marker of a set that stayed in one piece,
// closes and destroys the object. Does not flush: the caller ends its last
// record first. 0, 1 when the close failed, 2 when bytes were still
// buffered (discarded), or the disc writer's result for the last part.
int32_t close_span_file(int32_t zone, SpanFile* file);

// Writing: 1 success, 0 failure (the caller raises engine error 14).

// must_fit 1: the bytes go into the buffer without a flush, or 0 when the
// buffer is full (nothing flushed); a record larger than the room left is
// an internal failure.
int32_t span_write(SpanFile* file, const uint8_t* data, uint64_t size, int32_t must_fit);
int32_t span_put_byte(SpanFile* file, uint8_t value, int32_t must_fit);
int32_t span_put_u16(SpanFile* file, uint16_t value, int32_t must_fit);
int32_t span_put_u32(SpanFile* file, uint32_t value, int32_t must_fit);
int32_t span_put_u64(SpanFile* file, uint64_t value, int32_t must_fit);
// Ends the record in the buffer: 1 at once when it is empty, else
// span_flush(keep_together).
int32_t span_end_record(SpanFile* file, int32_t keep_together);
// Writes the buffer out; keep_together 1: the buffered bytes stand whole in
// one part or on one disk (moving to the next when they do not fit).
int32_t span_flush(SpanFile* file, int32_t keep_together);
bool span_write_failed(SpanFile* file);

// Positioning.

uint32_t span_part_number(SpanFile* file);
// The position in the current part file, or all ones.
uint64_t span_tell(SpanFile* file);
// origin 0 start, 1 current, 2 end -> the new position, or all ones.
uint64_t span_seek(SpanFile* file, int64_t offset, int32_t origin);
// Moves by (to - from) to rewrite a header in place and back; all ones,
// without moving, where the setting "Rlhr" forbids rewriting: 0 on every
// removable disk, 1 (the default) on removable disks after the first, 2
// never. Hard disks always allow it.
uint64_t span_seek_in_part(SpanFile* file, uint64_t from, uint64_t to);
// The part file's length minus the position: the space reserved ahead.
uint64_t span_bytes_to_end(SpanFile* file);
// 1 when spanning or split (what was written cannot be rewritten in
// place), 0 otherwise and for null.
int32_t span_is_not_seekable(SpanFile* file);
// Switches the counting of part_offset; returns the previous value.
int32_t set_part_counting(SpanFile* file, int32_t on);
int32_t part_counting_enabled(const SpanFile* file);

// Moving data.

// Copies count bytes (all ones: to its end) from the stream's position into
// the output through its buffer, with progress: 0, 11 a read error, 14 a
// write error. A stream that ends early gives 0; the caller compares the
// bytes copied (*copied, when given) with what it asked for.
int32_t span_copy_stream(EngineFile* stream, SpanFile* file, uint64_t count,
                         uint64_t* copied = nullptr);
// The CRC-32 of the whole file behind the handle, read in 32 KB blocks
// from its start and put back there; a pass longer than 2 s shows its
// percentage as a status line, and the last status line is shown again at
// the end. A cancel raises 99.
uint32_t handle_crc(HANDLE handle);

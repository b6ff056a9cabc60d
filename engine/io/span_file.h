// The record of one zip-side output (span_writer.h): its current part or
// disk, its buffer, and where the next flushed byte lands in the part. The
// writer (span_writer) and its continuation onto the next piece
// (span_continue) both work on it; neither needs the other's header.
#pragma once

#include "datetime.h"
#include "fidstring.h"
#include "file_handle.h"

#include <stdint.h>

#include <vector>

struct SpanFile {
  uint32_t drive_type;        // of the output's drive root; 0: the path does not parse
  uint32_t buffer_size;       // 131,072 on removable drives, else 1,048,576
  OwnedHandle handle;         // the current part; holds nothing while none is open
  FidString name;             // full path of the output: the part being written
  uint32_t mode;              // 0 read, 1 write, 2 both (access of the first part)
  uint32_t spanning;          // over removable disks
  uint8_t* buffer;            // buffer_size bytes, owned
  uint8_t* write_pos;         // next free byte; write_pos - buffer bytes are buffered
  uint32_t part_number;       // zero-based part or disk being written
  uint32_t failed;            // sticky: set by every failed write, flush or change of part
  DateTimeValue first_disk_time;  // last write of the file on disk 1, when it was finished
  uint64_t allocated_end;     // length the part was given by a reservation; 0 for a new part
  uint32_t append;            // opened behind the existing bytes of the file
  uint64_t archive_start;     // where the archive starts in the first part
  int32_t rewrite_rule;       // setting "Rlhr": see span_seek_in_part
  uint8_t split;              // parts of part_size bytes
  uint64_t part_size;
  FidString folder;           // drive and folder of the parts, trailing separator
  uint8_t full_name_parts;    // extension not "zip": part names keep it
  std::vector<FidString> finished_parts;  // split parts renamed so far (zone marks)
  // Bytes written into the current part so far while part_counting is on:
  // the offset within its part of the next byte a flush writes.
  uint64_t part_offset;
  // 1 when opened. While 0, flushed bytes are not counted and the part size
  // is not tested (a header rewritten in place).
  int32_t part_counting;
  // The system error of the last raw write, 0 after a complete one; a full
  // disk (112) is stored as ERROR_HANDLE_DISK_FULL (39).
  uint32_t last_write_error;
};

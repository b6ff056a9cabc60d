// The way of every output of an uncompress run, the same for each format:
//
//   prepare_uncompress_output   (only with a target folder) the member
//                               chosen by the request, its path below the
//                               target, the short form on a volume of 8.3
//                               names, the module test of Windows 3.10, the
//                               folders on the way, the question about an
//                               existing file: false skips the output
//   create_uncompress_output    (not in a test run) the file
//   show_member_status          "Teste"/"Extrahiere" and the name
//   write_uncompress_output     the bytes, with progress
//   close_uncompress_output     (not in a test run) time, real name, zone
//                               mark or extracted-file hook
//
// An output is written under a temporary name beside its real one and
// takes the real name when it is closed, so an existing file is replaced
// only by a finished output, never deleted first; the run's clean-up
// deletes an output that was not finished. Whatever the request names,
// an output lies below the target folder: a path that leaves it (971), or
// a folder on the way that is a link the run did not make (794), skips the
// output.
//
// A failure that ends the run throws its code (uncompress_run_state.h).
#pragma once

#include "datetime.h"
#include "fidstring.h"

#include <stdint.h>

// Whether one of the request's names chooses the member: all_entries chooses
// every one; otherwise the first name of include_patterns equal to it (case-insensitive,
// '\' and '/' alike) or matching it as a pattern. The member name then
// loses the first strip_prefix_lengths[i] characters of the name i that chose it; a name
// cut to nothing is not chosen.
bool select_uncompress_member(FidString* name);

// The chain from select_uncompress_member to the question about an
// existing output, for an output of the name (in a test run only the
// member name is kept, and every output goes on); time is the new output's
// (null: the local header's DOS date and time), expected_size all bits
// when unknown. False skips the output.
bool prepare_uncompress_output(const FidString& name, const DateTimeValue* time,
                               uint64_t expected_size);

// The output file, under a temporary name beside the real one (710 when it
// cannot be made, code 2); a character device or a pipe as the real name:
// 710, code 1; a device of unknown type: 1014, code 1, unless the setting
// "AllowUnknownFiletype" lets it be written directly.
void create_uncompress_output();

// The status line for the output (the output's file name, or in a test run
// the member's), progress, and the cancel poll (99).
void show_member_status();

// Writes the bytes to the output (not in a test run; 724 and code 2 when
// the disk takes fewer) and counts them for progress when asked.
void write_uncompress_output(const uint8_t* bytes, uint32_t count, bool counts_for_progress);

// Closes the output with the time given (null: the local header's DOS date
// and time). An extracted-file hook that cancels ends the run with 99
// unless hook_ignored.
void close_uncompress_output(const DateTimeValue* time, bool hook_ignored);

// Adds count to the progress; with force, or once it has grown by 1,024
// bytes since it was last reported, reports it and polls for a cancel (99).
void advance_uncompress_progress(bool force, uint64_t count);

// The CRC-32 of the TAR and compress readers' output (compared with
// nothing: those formats carry none).
void update_uncompress_crc(const uint8_t* bytes, uint32_t count);

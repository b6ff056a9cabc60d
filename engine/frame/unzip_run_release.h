// The unzip run's state that belongs to other parts of the unzip side and
// that end_unzip_run releases through them, in its order. These run back
// up: the frame sees the output file and the reader only as declared types
// (unzip_run_shared.h), so what ends them is defined where they are known.
#pragma once

// Closes unzip_shared.output_file when one is still open and removes the
// temporary file it was written as (unzip/output_open.h).
void discard_output_file();

// Closes unzip_shared.archive_reader when one is open and forgets it.
void close_archive_reader();
// Frees unzip_shared.input_buffer.
void free_input_buffer();
// Frees every member of the central-directory entry list.
void free_central_entries();
// Security-zone marking on again, no extracted-file hook.
void reset_zone_marks();
// The extraction's folder bookkeeping: its path names cleared and its set
// of folders already made emptied.
void end_folder_bookkeeping();

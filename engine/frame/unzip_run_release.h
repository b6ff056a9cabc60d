// The unzip run's state that belongs to other parts of the unzip side and
// that end_unzip_run releases through them, in its order.
#pragma once

// Closes the multi-part archive reader when one is open and forgets it.
void close_archive_reader();
// Frees the archive input buffer.
void free_input_buffer();
// Frees every member of the central-directory entry list.
void free_central_entries();
// Security-zone marking on again, no extracted-file hook.
void reset_zone_marks();
// The extraction's folder bookkeeping: its path names cleared and its set
// of folders already made emptied.
void end_folder_bookkeeping();

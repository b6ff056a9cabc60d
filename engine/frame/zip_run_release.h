// The zip side's run state that the call scope releases at the end of every
// call, also after an error or a cancel. Each part of the zip side that
// holds such state supplies its release here, called in this order.
#pragma once

#include <stdint.h>

struct EngineFile;

// The source archive a worker left open in its source slot (ZipWorker,
// zip_call_frame.h), closed once the worker has returned or thrown; the
// file layer owns what an EngineFile holds, so it supplies the close.
void close_run_source(EngineFile* source);

// The archive comment (length 0), the sorted entry index, and the passwords
// of a re-encryption run.
void release_zip_run_texts();
// The disc writer of the run and the disc-writing state.
void forget_disc_writer();
// An output that a stopped run left open: closed without a zone mark and
// deleted, with the part named last when parts were being written.
void discard_unfinished_output();
// The handle of the source file being compressed.
void close_compressed_source();
// The file-list nodes and the entry under construction; zip_side.found_file_count
// (the found-name records alive) must reach 0.
void free_found_files();
// Every ZipEntry of the entry list; zip_side.entries.count must reach 0.
void free_zip_entries();
// The run's counters.
void reset_zip_run_counters();

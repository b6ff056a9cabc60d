// The state of the running zip-side call (zip, split, re-encryption,
// uncompress, the diskette exports' disk work): one record, zip_side, that
// the frame sets when a call opens and clears when its scope closes, and
// that the zip side's files read and write in between. The engine runs one
// zip-side call at a time (busy), so one record serves every call.
//
// The record depends on nothing of the zip side above the frame: the types
// of io/ and zip/ that it holds are held by pointer and declared here only
// by name (SpanFile, ZipEntry), and the plain records that only the run's
// state uses (the Zip64 limits, the worker-failure record, the entry list's
// anchors) are defined here. So the frame, the file layer, the writers and
// the runs can all reach it without reaching each other; what the frame
// must release through those files goes through zip_run_release.h.
//
// Lifetimes: "per call" members are cleared by the call scope when it
// closes (zip_call_frame.cpp, through the release hooks for what other
// files own); "kept" members last from the run that sets them until the
// next one sets them again.
#pragma once

#include "tkarc.h"

#include "datetime.h"
#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

struct SpanFile;
struct ZipEntry;

// The progress of the current phase: a 64-bit byte count scaled into the
// 16-bit range of the host's progress bar (zip_progress.h). Kept: a phase
// starts by setting total, done, shown and range; divisor keeps its last
// choice, 10240 at load.
struct ZipProgress {
  uint64_t total = 0;        // bytes the phase will count; 0: no counting
  uint64_t done = 0;         // bytes counted so far
  uint64_t shown = 0;        // done at the last update sent
  uint64_t divisor = 10240;  // bytes per step
  uint16_t range = 0;        // the range given to start_progress
};

// The entry list of the archive being written (zip/zip_entry_list.h keeps
// its operations): every ZipEntry in archive order, entries read from the
// old archive first, then those added from files. Per call: the release
// hooks free it.
//
// Invariants: tail points at the next field of the last entry, or at first
// when the list is empty; count is the number of entries in the list.
// sorted_index, when built, holds one pointer per entry sorted by name; it
// is not kept up to date by later appends.
struct ZipEntryList {
  ZipEntry* first = nullptr;
  ZipEntry** tail = &first;
  uint64_t count = 0;
  ZipEntry** sorted_index = nullptr;

  ZipEntryList() = default;
  // Empty again, without freeing anything.
  void forget() {
    first = nullptr;
    tail = &first;
    count = 0;
    sorted_index = nullptr;
  }

  // tail points into the record itself: a copy would point into the other.
  ZipEntryList(const ZipEntryList&) = delete;
  ZipEntryList& operator=(const ZipEntryList&) = delete;
};

// What the directory reader found of the old archive besides its entries.
// Per call, released with the entry list.
struct OldArchiveFacts {
  uint64_t prefix_size = 0;              // bytes in front of its first record
  uint64_t central_directory_start = 0;  // where its first central header stands
  uint8_t* comment = nullptr;            // owned; null when the length is 0
  uint32_t comment_length = 0;
};

// The limits at which the record writers switch to Zip64 records
// (zip/zip_limits.h reads them from the settings at the start of every zip,
// split and re-encryption run). Kept. By default a limit is the largest
// value its field holds, so markers and Zip64 records appear exactly where
// a value does not fit.
struct Zip64Limits {
  uint64_t max_file_size = 0xFFFFFFFF;  // "MaxFilesize": a size that reaches it goes to Zip64
  uint64_t max_offset = 0xFFFFFFFF;     // "MaxOffset": an offset beyond it
  uint32_t max_files = 0xFFFF;          // "MaxFiles": an entry count that reaches it
  uint32_t max_parts = 0xFFFF;          // "MaxParts": a disk number beyond it
  // "ExpansionThreshold": the growth in percent allowed for when an entry's
  // compressed size is not known yet.
  int32_t expansion_threshold = 7;
  int32_t force_zip64_format = 0;  // "ForceZip64Format": Zip64 records always
};

// The relay of a worker thread's fatal failure to the caller's thread
// (worker_relay.h). The worker writes the fields and then signals the
// event; the caller reads them only after it has seen the event signalled.
struct WorkerFailureRecord {
  HANDLE event = nullptr;             // manual reset; exists only during a zip-side call
  DWORD saved_error = 0;              // the worker's last Windows error (kind 2)
  const char* source_file = nullptr;  // a static text of the reporter
  int line = 0;
  int kind = 0;  // 1 failed bounded copy, 2 failed Windows call
};

struct ZipSideRun {
  // The request of the running call; null outside one.
  ZipOptions* options = nullptr;
  // 1 while a zip, split, re-encryption or uncompress run is under way.
  int32_t busy = 0;
  // Set by the file-list builder when it skipped a name that was too long;
  // cleared when a call's scope opens.
  uint8_t long_name_skipped = 0;

  // The run's names, per call: the archive, the file the run writes, the
  // work folder (null or empty when the request names none).
  FidString archive_path;
  FidString new_archive_path;
  FidString work_folder;
  // The zip run's archive time, per call: when valid, the time of every
  // header written but of entries whose dos_time is 0 (the entries keep
  // their own). The zip run sets it from its request, so split and
  // re-encryption runs have none.
  DosDateTime archive_time;

  ZipProgress progress;
  ZipEntryList entries;
  OldArchiveFacts old_archive;
  // The found-name records of the file list alive (zip/file_list.h); the
  // end of every call checks that it has come back to 0.
  uint64_t found_file_count = 0;
  // The zip run's spanning switch, per call: set when the request asks to
  // span a new archive that does not exist yet over removable disks.
  int32_t spanning = 0;

  // The output the run writes (io/span_writer.h), set when the run opens it
  // and cleared when it closes it; a run that stopped on the way leaves it
  // for the call scope to discard (zip_run_release.h).
  SpanFile* output = nullptr;
  // Kept: nonzero makes closing an output force its data to the disk (the
  // zip run takes it from its request).
  uint32_t flush_on_close = 0;
  // The first item that a disk wipe left behind (io/disk_prep.h); the wipe
  // reads it and makes it null.
  FidString wipe_failed_path;

  // The running CRC-32 of the data being compressed or copied, written only
  // by update_zip_crc (method_host.h): a null buffer restarts it at 0, any
  // other continues it over the buffer's bytes. Its users read it after
  // feeding their bytes.
  uint32_t crc = 0;
  Zip64Limits zip64_limits;
  // Kept: the last kStatusItem line (zip_errors.h), at most 359
  // characters; the span writer shows it again after its own lines.
  char last_status_text[360] = {};
  WorkerFailureRecord worker_failure;

  // The per-call names and the archive time, cleared when the call scope
  // closes; the scope releases the rest of the per-call state through
  // zip_run_release.h.
  void clear_call_names();
};

extern ZipSideRun zip_side;

// UnzipRun: the state of one unzip run that is the run's own, in one
// record. The unzip export makes it afresh for every call from the request
// and hands it down to the end-record readers, the entry walk and the
// extraction of each entry; nothing of it outlives the call.
//
// The services that the decoders call (input, output, names) keep their
// state where the methods' contract puts it (method_host.h) or in the
// unzip side's shared record (frame/unzip_run_shared.h).
#pragma once

#include "unzip/entry_patterns.h"

#include "fidstring.h"

#include <stdint.h>

#include <string>

// The Zip64 end-of-central-directory locator as read.
struct Zip64LocatorInfo {
  uint32_t end_record_disk;
  uint64_t end_record_offset;
  uint32_t total_disks;
};

// The Zip64 end-of-central-directory record as read.
struct Zip64EndRecordInfo {
  uint64_t record_size;  // the bytes after the size field
  uint8_t version_made_by;
  uint8_t made_by_host;
  uint8_t version_needed;
  uint8_t version_needed_host;
  uint32_t this_disk;
  uint32_t directory_disk;
  uint64_t entries_on_disk;
  uint64_t total_entries;
  uint64_t directory_size;
  uint64_t directory_offset;
};

// The data descriptor behind an entry's data.
struct DataDescriptorInfo {
  uint32_t crc32;
  uint64_t compressed_size;
  uint64_t uncompressed_size;
};

// The run modes of the request.
constexpr int32_t kRunExtract = 0;
constexpr int32_t kRunTest = 1;
constexpr int32_t kRunReport = 2;

// The answers of end_record_report: none, report and stop, report and go on.
constexpr int32_t kEndRecordReportNone = 0;
constexpr int32_t kEndRecordReportOnly = 1;

struct UnzipRun {
  // From the request.
  bool listing = false;
  int32_t mode = kRunExtract;
  bool to_host = false;
  bool never_overwrite = false;
  bool overwrite_all = false;
  bool freshen = false;
  bool update = false;
  bool repair_mode = false;
  bool all_entries = false;
  bool ignore_folders = false;
  bool match_whole_name = false;
  bool patterns_ignore_case = false;
  bool lower_case_names = false;
  int32_t end_record_report = kEndRecordReportNone;
  PatternList includes;
  PatternList excludes;

  // The archive.
  bool archive_is_program = false;
  bool zip64 = false;
  // Where the end record stands when the Zip64 records are right.
  uint64_t expected_end_position = 0;
  Zip64LocatorInfo zip64_locator = {};
  Zip64EndRecordInfo zip64_end_record = {};
  DataDescriptorInfo data_descriptor = {};
  // The security zone of the archive, read once (0 in a listing).
  uint32_t zone = 0;

  // The entry walk.
  int32_t level = 0;  // the highest error level met
  uint32_t entries_visited = 0;
  uint32_t skipped_unsupported = 0;
  uint32_t skipped_password = 0;
  // overwrite_all as it stood when the walk began, cleared by the host's
  // answer "none".
  bool overwrite_all_answered = false;
  // The host asked for the existing-file check again: freshen and update
  // no longer skip the entry.
  bool check_again = false;
  // A start offset put aside after a first entry could not be found with
  // it (0 with none).
  int64_t start_offset_put_aside = 0;
  bool start_offset_is_put_aside = false;

  // Set by a caller that extracts entries outside an extraction (the test
  // of entries being re-encrypted) before extract_entry; cleared by it.
  // While set the entry is not announced and a CRC failure shows no box.
  bool quiet_entry = false;
  // Set by extract_entry when an entry's method has no decoder, for that
  // caller to read.
  bool method_not_handled = false;
  // The texts of every tested entry's line, looked up at the first entry:
  // the line's form with its word, and its end when the entry is sound.
  std::string test_line_form;
  std::string test_word;
  std::string test_ok;

  bool testing() const { return mode != kRunExtract; }
  // Files are written: neither testing nor sending the output to the host.
  bool writes_files() const { return !testing() && !to_host; }
  void raise_level(int32_t at_least) {
    if (level < at_least) level = at_least;
  }
};

// UnzipShared: the unzip side's run state that its services share, in one
// record with one instance, unzip_shared. The decoders' services (input,
// output, names), the uncompress run, the re-encryption run and the test of
// a written entry all reach it through this header; the state one unzip
// call alone uses is that call's UnzipRun (unzip/unzip_run_state.h). One
// unzip-side run at a time, so one record: end_unzip_run
// (unzip_run_scope.h) releases it.
//
// The record sits below the folders that fill it. What it holds of theirs
// is held by pointer to a type declared here (the output file, the
// multi-part reader), and what ends those goes through the hooks of
// unzip_run_release.h. The header records as read are plain records and
// are defined here with it; their flag words and the rest of their
// vocabulary stay with the unzip side (unzip/unzip_records.h).
#pragma once

#include "tkarc.h"

#include "fidstring.h"

#include <stdint.h>

struct ArchiveReader;  // io/archive_parts.h
struct EngineFile;     // io/engine_file.h

// The current local header, with sizes widened to 64 bits.
struct LocalHeaderRecord {
  uint8_t version_needed;
  uint8_t version_needed_host;
  uint16_t flags;
  uint16_t method;
  uint16_t dos_time;
  uint16_t dos_date;
  uint32_t crc32;
  uint64_t compressed_size;
  uint64_t uncompressed_size;
  uint16_t name_length;
  uint16_t extra_length;
};

// The state of the entry being read, which every decoder and decryptor of
// the engine consults; its flag word's bits are unzip_records.h's kEntry...
struct EntryInfo {
  uint64_t local_header_offset;  // from the start of the part that holds it
  uint64_t compressed_size;
  uint64_t uncompressed_size;
  uint32_t crc32;
  uint32_t disk;
  uint32_t host;         // the made-by host, kHostOther for every value above it
  uint32_t attributes;   // the DOS attribute byte with 0x20 always set
  uint32_t flags;        // kEntry... and zipcrypt.h's kEntryFlag...
  uint16_t real_method;  // for method 99 the method of the encryption field
  uint16_t key_bits;
  uint32_t record_size_1;  // the CryptoAPI scheme's encrypted random data
  uint32_t record_size_2;  // and verification data
  uint16_t strong_algorithm;
  uint16_t strong_flags;
  uint16_t unknown_vendor_version;  // of a 0x9901 field the engine does not know
  char unknown_vendor_id[3];        // its two characters, "??" when unreadable
};

// The sizes of the stored name as read and of the archive comment.
constexpr uint32_t kRawNameSize = 1041;
constexpr uint32_t kCommentSize = 65536;

struct UnzipShared {
  // The request of the unzip or uncompress call that runs now; null
  // between calls.
  UnzipRequest* request = nullptr;
  int32_t run_mode = 0;  // the request's run_mode: 0 extract, 1 test, 2 report
  // Set while the zip side tests an entry it has just written: the lines
  // that announce created folders and labels are not printed.
  bool run_quiet = false;

  // The output being written, if any, and its name.
  EngineFile* output_file = nullptr;
  FidString output_name;
  // The name it is written under until commit_output_file
  // (unzip/output_open.h) gives it its real one; null when it is written
  // under its name.
  FidString output_temp_name;
  FidString archive_name;
  FidString target_folder;
  FidString entry_name;  // the entry being processed

  // The buffers, allocated with new[] by the parts that fill them.
  uint8_t* header_buffer = nullptr;             // names, extra fields and comments being read
  uint8_t* shrink_conversion_buffer = nullptr;  // the Shrink decoder's line-end conversion
  // The archive input buffer (io/archive_reader.h).
  uint8_t* input_buffer = nullptr;

  // The multi-part reader of the run that reads an archive now, if any
  // (io/archive_parts.h), and the archive it reads.
  ArchiveReader* archive_reader = nullptr;
  // The size of the open archive file, for the end-record search
  // (replaced when another last disk is inserted).
  uint64_t archive_size = 0;
  // Bytes that stand in a one-part archive's file before the offsets its
  // directory records (a self-extracting file, or an archive with bytes put
  // in front); set by the directory reader, added by every positioning.
  int64_t archive_prefix_bytes = 0;

  // The records as read (unzip/unzip_records.h).
  CentralHeaderRecord central_header = {};
  LocalHeaderRecord local_header = {};
  EndRecordInfo end_record = {};
  EntryInfo entry_info_record = {};
  // Points at entry_info_record while an unzip run, the unpacking of a gzip
  // file or the test of a written entry reads an entry.
  EntryInfo* entry_info = nullptr;

  // What the input has read (unzip/unzip_input.h): the stored name as
  // read, the archive comment (or, during the first pass of extraction,
  // each central entry's comment) and the length of the extra field just
  // read into header_buffer.
  uint8_t raw_entry_name[kRawNameSize] = {};
  char archive_comment[kCommentSize] = {};
  uint32_t extra_field_length = 0;
  // The central directory's offset plus its size, and where the end
  // record's signature stands, from find_end_record.
  uint64_t end_of_central_directory = 0;
  uint64_t end_record_position = 0;
  // Shown each refill of the current entry's data, decrypted, as it enters
  // the buffer (before the decoder takes any of it); null for none. The
  // re-encryption writes an entry out while the test reads it.
  void (*input_tap)(const uint8_t* data, uint32_t size) = nullptr;
  // Leading characters the current output name drops, from the central
  // entry (unzip/central_entries.h).
  uint32_t central_name_prefix_length = 0;

  // The output sink (unzip/unzip_output.h): the entry's CRC-32 and byte
  // count so far, and 0, or 2 after a write failure: the run ends, and
  // every later flush_output throws the cancel code.
  uint32_t output_crc = 0;
  uint64_t output_byte_count = 0;
  int32_t entry_abort = 0;

  // Set by the host's answer 2 for the rest of the run: no more questions
  // about suspicious paths or protected files (cleared by each run's
  // options; unzip/output_open.h).
  bool suspicious_paths_allowed = false;
  bool protected_files_allowed = false;
};

extern UnzipShared unzip_shared;

// The owner of the unzip side's boxes: the request's owner_window, none
// outside a request.
inline HWND unzip_owner_window() {
  return unzip_shared.request != nullptr ? unzip_shared.request->owner_window : nullptr;
}

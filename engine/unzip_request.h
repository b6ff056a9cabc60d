// UnzipRequest: the request record of unzip and uncompress, 38 fields
// numbered [0] to [37] (the numbers the interface documents use). The host
// writes it; the engine keeps a pointer to it for the length of the call
// and never frees it; pointers in it are the host's. The i686 layout is
// fixed: 152 bytes of little-endian 32-bit fields, field [n] at 4 n; on
// x86_64 the pointer fields take their natural size and alignment. Both are
// asserted below.
#pragma once

#include "frame/host_callbacks.h"

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

// Called after an extracted file is closed, in place of the engine's own
// zone mark: 1 keeps the file's times and attributes as they are, 2 cancels
// the run, anything else lets the engine set them.
using ExtractedFileHook = int32_t(TK_CALL*)(const wchar_t* full_path, const wchar_t* name,
                                            uint32_t zone);

struct UnzipRequest {
  int32_t result_flag;                   // [0] out: 1 when the run's result is greater than 1; never cleared
  int32_t uncompress_operation;          // [1] uncompress: 5 TAR, 6 gzip or compress, 7 MS-compress
  int32_t list_entries;                  // [2] with [3]: either nonzero lists the selected entries
  int32_t list_entries_too;              // [3]
  int32_t not_read_4;                    // [4]
  int32_t lower_case_names;              // [5] names from hosts without letter case in lower case
  int32_t ignore_folders;                // [6] every entry under its last name component
  int32_t never_overwrite;               // [7]
  int32_t overwrite_all;                 // [8] overwrite without asking (ignored with [7])
  int32_t text_conversion;               // [9] line ends: 0 none, 1 text entries, 2 (and above) all
  int32_t patterns_ignore_case;          // [10]
  int32_t freshen;                       // [11]
  int32_t blanks_to_underscores;         // [12]
  int32_t volume_labels;                 // [13] 0 not applied, 1 local removable drives, else any drive
  int32_t run_mode;                      // [14] 0 extract, 1 test, 2 structure report
  int32_t update;                        // [15]
  int32_t end_record_report;             // [16] 0 none, 1 report and stop, else report and go on
  int32_t has_password;                  // [17] nonzero: [18] holds a password
  const char* password;                  // [18] narrow; the engine copies it
  int32_t all_entries;                   // [19] every entry; the pattern lists are not applied
  const wchar_t* archive;                // [20]
  const wchar_t* target_folder;          // [21] null: ".\"; the empty text makes unzip answer -1
  wchar_t** include_patterns;            // [22] [24] names and a null pointer; "/" turned into "\"
  wchar_t** exclude_patterns;            // [23] likewise, [25] names
  int32_t include_count;                 // [24] below 1: none
  int32_t exclude_count;                 // [25] below 1: none
  uint32_t dos_date_time;                // [26] of files unpacked by uncompress
  HWND owner_window;                     // [27] owner of the multi-part reader's boxes
  HMODULE resource_module;               // [28] message texts of this call; null: the library's
  uint32_t start_offset_low;             // [29] uncompress: the data's start in the input file
  uint32_t start_offset_high;            // [30]
  int32_t restore_attributes;            // [31] set times and attributes after each file
  int32_t output_to_host;                // [32] decoded data to write_output_data instead of files
  int32_t match_whole_name;              // [33] patterns without a folder part against the whole name
  int32_t repair_mode;                   // [34] the reader tolerates damaged records
  const uint32_t* strip_prefix_lengths;  // [35] per entry, by central-directory position
  int32_t no_zone_marks;                 // [36] extracted files get no security-zone mark
  ExtractedFileHook extracted_file_hook; // [37] may be null
};

// The request of the unzip or uncompress call that runs now; null between
// calls.
extern UnzipRequest* unzip_request;

// The owner of the unzip side's boxes: the request's [27], none outside a
// request.
inline HWND unzip_owner_window() {
  return unzip_request != nullptr ? unzip_request->owner_window : nullptr;
}

#if defined(_WIN64)
static_assert(sizeof(UnzipRequest) == 200, "UnzipRequest natural layout");
static_assert(offsetof(UnzipRequest, start_offset_low) == 152, "UnzipRequest natural layout");
#else
static_assert(sizeof(UnzipRequest) == 152, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, result_flag) == 0, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, uncompress_operation) == 4, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, list_entries) == 8, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, list_entries_too) == 12, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, not_read_4) == 16, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, lower_case_names) == 20, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, ignore_folders) == 24, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, never_overwrite) == 28, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, overwrite_all) == 32, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, text_conversion) == 36, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, patterns_ignore_case) == 40, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, freshen) == 44, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, blanks_to_underscores) == 48, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, volume_labels) == 52, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, run_mode) == 56, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, update) == 60, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, end_record_report) == 64, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, has_password) == 68, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, password) == 72, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, all_entries) == 76, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, archive) == 80, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, target_folder) == 84, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, include_patterns) == 88, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, exclude_patterns) == 92, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, include_count) == 96, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, exclude_count) == 100, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, dos_date_time) == 104, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, owner_window) == 108, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, resource_module) == 112, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, start_offset_low) == 116, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, start_offset_high) == 120, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, restore_attributes) == 124, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, output_to_host) == 128, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, match_whole_name) == 132, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, repair_mode) == 136, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, strip_prefix_lengths) == 140, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, no_zone_marks) == 144, "UnzipRequest layout");
static_assert(offsetof(UnzipRequest, extracted_file_hook) == 148, "UnzipRequest layout");
#endif

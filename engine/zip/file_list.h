// The file list of a zip run: what the include and exclude patterns of a
// request name on disk, each found file or folder with its external name
// (as found) and the name it will bear in the archive (its stored name).
//
// The run drives the list pattern by pattern (runs/zip_run.cpp): it sets
// the walk state of each pattern, hands the pattern to process_name or
// expand_pattern, and afterwards runs the exclude patterns and the check
// for two names stored alike. A name the old archive already holds under
// the same stored name is not listed: its entry (zip_side.entries.first) is marked
// instead and takes the name found on disk, so the list holds only names
// new to the archive.
//
// Walks: a wildcard pattern is matched against the entries of its folder
// (and of every folder below it with recursion); a folder named with
// recursion is taken whole. A walk hands each entry's find information down,
// so a file found by a walk is described once; only names given directly
// are looked up again. The host's cancel is polled once in 1001 names and
// folder entries; a cancel ends the run with 99 and no message.
//
// Names are looked up through the system's ANSI calls, and stored through
// the ANSI and OEM code pages. A name found in a folder that the ANSI code
// page cannot carry can be neither opened nor stored: it is skipped with a
// status line and the run ends with 18 (unreadable_name_skipped) rather
// than pretend all went in.
//
// Stored names are wide texts with "\" separators; turning them into the
// archive's code page is the entry writer's (zip/entry_compress.h).
#pragma once

#include "zip/zip_entry.h"

#include "datetime.h"
#include "fidstring.h"
#include "fileinfo.h"

#include <stdint.h>

// One found file or folder (a folder's names end with "\").
struct FoundName {
  FidString external_name;  // relative or absolute as the pattern was written
  FidString stored_name;
  uint32_t name_form = 0;   // the request's short-names value when made; 8 for a label
  bool is_label = false;
  bool has_time = false;    // without a time the run drops the name (labels aside)
  DateTimeValue time;       // last write
  uint64_t size = 0;
  FoundName* previous = nullptr;
  FoundName* next = nullptr;

  FoundName();
  ~FoundName();
  FoundName(const FoundName&) = delete;
  FoundName& operator=(const FoundName&) = delete;
};

// The FoundName records alive; the end of every zip-side call checks that
// it has come back to 0 (zip_run_release.h).

// What the list reads of the request.
struct FileListRequest {
  int32_t action = 1;               // 1 add, 2 update, 3 freshen, 4 delete
  uint32_t short_names = 0;         // nonzero: short 8.3 stored names; the name form
  bool include_hidden_system = false;
  bool archive_bit_only = false;
  wchar_t label_drive = 0;          // a letter whose volume label becomes an entry
  bool entry_selection = false;     // patterns select old entries (comment mode 1)
};

// The results of the operations below (engine error codes otherwise).
constexpr int32_t kFoundNothing = -1;

class FileList {
 public:
  FileList() = default;
  ~FileList() { clear(); }
  FileList(const FileList&) = delete;
  FileList& operator=(const FileList&) = delete;

  // The start of a run: the request, the archive the run writes (never
  // added to itself) and an empty list.
  void reset(const FileListRequest& request, const FidString& archive);

  // Walk state, set by the run before each pattern.
  bool recurse_folders = false;
  int32_t path_mode = 0;              // 1 to 7; 0 while excluding
  FidString base_folder;              // path modes 5 and 7
  int32_t pattern_folder_length = 0;  // path mode 7
  bool excluding = false;

  // Set when a name was refused for its length, or skipped because the
  // ANSI code page cannot carry it.
  bool name_too_long = false;
  bool unreadable_name_skipped = false;

  // 0 done, kFoundNothing, or an engine error code. A name given directly
  // or found by a walk; info is its find information when a walk found it.
  // In a delete or selection run and while excluding, the name is a
  // pattern matched against the old entries (and the found names).
  int32_t process_name(const FidString& name, const FileInfoRecord* info);
  // A pattern's folder walked: 0 something found, kFoundNothing, 16 a
  // pattern that does not parse or has a wildcard in its folder part.
  int32_t expand_pattern(const FidString& pattern, bool wild);
  // 0, 8 (a file where the archive has a folder of that stored name, or the
  // reverse), 34 (name too long).
  int32_t add_found_name(const FidString& name, bool is_folder, const FileInfoRecord* info,
                         bool is_label);
  // The stored name, null or empty when none results; *form the name form.
  FidString make_stored_name(const FidString& name, const FileInfoRecord* info,
                             uint32_t* form) const;
  // 0, or 16 after the warnings about the first two names stored alike.
  int32_t check_found_duplicates();

  FoundName* first() const { return first_; }
  uint64_t count() const { return count_; }
  // Unlinks and frees the record; the next one.
  FoundName* remove_found_name(FoundName* record);
  void clear();

 private:
  struct FolderSearch;

  int32_t expand_pattern_in_folder(const FidString& folder, const FidString& pattern, bool wild);
  int32_t match_entries(const FidString& pattern);
  int32_t add_name_with_info(const FidString& name, bool is_folder);
  FidString apply_path_mode(const FidString& name) const;
  bool passes_attribute_masks(uint32_t attributes) const;
  bool is_archive_itself(const FidString& name, const FileInfoRecord& info) const;
  void count_and_poll();
  bool open_folder_search(FolderSearch* search, const FidString& folder);
  bool read_folder_entry(FolderSearch* search);
  void add_volume_label();

  FileListRequest request_;
  FidString archive_;
  bool archive_exists_ = false;
  FileInfoRecord archive_info_;
  FidString start_folder;      // where the current wildcard walk began; null between walks
  int32_t start_folder_length = 0;
  uint32_t walk_counter_ = 0;
  FoundName* first_ = nullptr;
  FoundName* last_ = nullptr;
  uint64_t count_ = 0;
};

// Whether an old entry is a folder, by the host system that made it; with
// no entry, whether the name ends with a separator.
bool is_entry_folder(const ZipEntry* entry, const FidString& name);

// The file list of a zip run (file_list.h).
#include "zip/file_list.h"

#include "frame/messages.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/worker_relay.h"
#include "frame/zip_errors.h"
#include "frame/zip_progress.h"
#include "io/volume_probe.h"
#include "zip/zip_entry_list.h"
#include "zip/zip_utilities.h"

#include "failure.h"
#include "fileid.h"
#include "zip_format.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

// Gathers the sources of a zip run from names and patterns. A name the archive already holds marks
// its entry in zip_side.entries as selected and gives it the disk path; other names become
// FoundName records in a doubly linked list. expand_pattern walks folders, process_name takes
// single names, and both reach add_found_name, which applies the length, clash and self-inclusion
// tests. For action 4, entry selection and exclusion, process_name matches against the gathered
// names instead of the disk. reset must come before the walk settings are made, since it clears
// them, and check_found_duplicates after the names are in.
constexpr const char* kSourceName = kReportFileOperations;

constexpr int32_t kNameClash = 8;
constexpr int32_t kBadPattern = int32_t(ZipError::kBadRequest);
constexpr int32_t kTooLong = int32_t(ZipError::kNameTooLong);
constexpr int kLongestName = 259;
constexpr uint32_t kPollEvery = 1000;
constexpr size_t kClashTextSize = 1033;

constexpr uint16_t kModeFolder = 0x4000;
constexpr uint32_t kHiddenOrSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr uint32_t kArchiveOrFolder = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_DIRECTORY;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool ends_with_separator(const FidString& text) {
  return text.HasText() && is_separator(text.GetLastChar());
}

bool has_wildcards(const FidString& text) { return text.IsValid() && text.ContainsAnyOf(L"*?"); }

bool parses(const FidString& name) {
  FileId id(name);
  return id.IsValid();
}

// One dot at most is dropped: "a." becomes "a", "a.." becomes "a.".
void remove_trailing_dot(FidString& text) {
  if (text.HasText() && text.GetLastChar() == L'.') text.DropLastChar();
}

// folder + name, with a separator between unless the folder is empty, a
// drive alone ("C:") or ends with one already.
FidString join(const FidString& folder, const FidString& name) {
  FidString path = folder;
  if (!path.IsValid()) path.MakeEmpty();
  // "C:" followed by a separator would mean the root; "C:a.txt" stays relative to the drive's
  // current folder.
  if (path.HasText() && path.GetLastChar() != L':' && !ends_with_separator(path))
    path.Append(L'\\');
  path.Append(name);
  return path;
}

// An empty name becomes a lone separator. make_stored_name strips that again, and apply_path_mode
// tests for text before calling.
FidString with_separator(const FidString& name) {
  FidString path = name;
  if (!ends_with_separator(path)) path.Append(L'\\');
  return path;
}

// The file-name part of a name, for patterns without a folder part.
FidString file_name_of(const FidString& name) {
  // With no separator or colon the cut stays at -1 and the whole name is returned; "C:a.txt" gives
  // "a.txt".
  int cut = -1;
  for (int i = 0; i < name.GetLength(); i++)
    if (is_separator(name[i]) || name[i] == L':') cut = i;
  return name.MidFrom(cut + 1);
}

bool stored_name_less(const FoundName* a, const FoundName* b) {
  return CompareFidStrings(a->stored_name, b->stored_name) < 0;
}

}  // namespace

// The shared counter follows the life of each record, so code that deletes one need not adjust it.
// count_ is separate and is kept by the list functions.
FoundName::FoundName() { zip_side.found_file_count++; }
FoundName::~FoundName() { zip_side.found_file_count--; }

// An open search of one folder: the system's search and its current entry.
// The search is the wide one, so that a name the ANSI code page cannot
// carry is seen as such rather than as a lookalike ("Omega" for "\u03A9mega")
// that names another file or none.
struct FileList::FolderSearch {
  // INVALID_HANDLE_VALUE also means that the search has run out, so neither the destructor nor a
  // later read touches a closed handle.
  HANDLE handle = INVALID_HANDLE_VALUE;
  FidString name;
  bool is_folder = false;
  // FindFirstFileW already delivers an entry. This is true while that entry has passed the masks
  // and read_folder_entry has not yet handed it out.
  bool first_pending = false;
  bool ansi_name = true;  // the name survives the ANSI code page
  char narrow[MAX_PATH * 2];  // its ANSI form, "?" where a character is not there
  FileInfoRecord info;
  WIN32_FIND_DATAW data;

  FolderSearch() = default;
  ~FolderSearch() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
  FolderSearch(const FolderSearch&) = delete;
  FolderSearch& operator=(const FolderSearch&) = delete;

  // The find record as the entry's name, folder flag and information.
  void take_entry() {
    name = FidString(data.cFileName);
    BOOL defaulted = FALSE;
    ansi_name = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, data.cFileName, -1, narrow,
                                    sizeof narrow, nullptr, &defaulted) != 0 &&
                !defaulted;
    is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Builds a Unix-style mode from the attributes and copies the owner's bits to group and
    // others. A writable file starts at 0x8000, gains 0x80 and 0x100 to make 0x8180, and ends as
    // 0x81B6 (octal permissions 666); a writable folder ends as 0x41FF (777). The folder bit
    // 0x4000 is what process_name tests later.
    uint16_t mode = is_folder ? 0x4040 : 0x8000;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) mode |= 0x80;
    mode |= 0x100;
    const uint16_t owner = mode & 0x1C0;
    info.mode = uint16_t(mode | owner >> 3 | owner >> 6);
    info.attributes = data.dwFileAttributes;
    info.size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    info.name = name;
    // ConvertFindTimes takes the narrow record, so the three times are carried over into a zeroed
    // one.
    WIN32_FIND_DATAA times = {};
    times.ftCreationTime = data.ftCreationTime;
    times.ftLastAccessTime = data.ftLastAccessTime;
    times.ftLastWriteTime = data.ftLastWriteTime;
    ConvertFindTimes(times, &info);
  }
};

void FileList::reset(const FileListRequest& request, const FidString& archive) {
  clear();
  request_ = request;
  archive_ = archive;
  // archive_info_ is meaningful only when this is true, so add_found_name tests it before
  // comparing a file with the archive.
  archive_exists_ = archive.HasText() && FillFileInfo(archive, &archive_info_, 1);
  recurse_folders = false;
  path_mode = 0;
  base_folder.MakeNull();
  pattern_folder_length = 0;
  excluding = false;
  name_too_long = false;
  unreadable_name_skipped = false;
  start_folder.MakeNull();
  start_folder_length = 0;
  walk_counter_ = 0;
}

void FileList::clear() {
  while (first_ != nullptr) remove_found_name(first_);
}

// The record must belong to this list and is gone afterwards. Returning its successor lets a loop
// delete while it walks, as match_entries does; the head and tail are corrected when the record
// was at either end.
FoundName* FileList::remove_found_name(FoundName* record) {
  FoundName* next = record->next;
  (record->previous != nullptr ? record->previous->next : first_) = next;
  (next != nullptr ? next->previous : last_) = record->previous;
  delete record;
  count_--;
  return next;
}

// The first 1000 calls only count; the next one resets the counter and asks for a cancel. A cancel
// leaves through the callers, which is why open searches and the walk's start folder are released
// by destructors.
void FileList::count_and_poll() {
  if (++walk_counter_ <= kPollEvery) return;
  walk_counter_ = 0;
  // The host knows of its cancel: nothing is reported.
  if (check_cancel()) end_run_unreported(ZipError::kCancelled);
}

bool FileList::passes_attribute_masks(uint32_t attributes) const {
  if (!request_.include_hidden_system && (attributes & kHiddenOrSystem)) return false;
  // Folders pass even with the archive bit clear, since files below them may have it set.
  if (request_.archive_bit_only && !(attributes & kArchiveOrFolder)) return false;
  return true;
}

// --- Folder searches.

bool FileList::open_folder_search(FolderSearch* search, const FidString& folder) {
  // A null or empty folder searches the current one with "*.*", "C:" becomes "C:*.*" for the
  // drive's current folder, and "C:\a" becomes "C:\a\*.*".
  FidString text = folder.IsValid() ? folder : FidString(L"");
  if (text.HasText() && !ends_with_separator(text) && !(text.GetLength() == 2 && text[1] == L':'))
    text.Append(L'\\');
  text.Append(L"*.*");
  text.SlashesToBackslashes();
  search->handle = FindFirstFileW(text.GetData(), &search->data);
  if (search->handle == INVALID_HANDLE_VALUE) return false;
  search->take_entry();
  // A first entry that fails the masks is simply not pending, so the next read moves on to the
  // second. take_entry has to run before this, because it fills info.
  search->first_pending = passes_attribute_masks(search->info.attributes);
  return true;
}

// Hands out the next entry that passes the masks and has an ANSI name, starting with the one the
// open call fetched. False means the search is over, and stays the answer on further calls.
bool FileList::read_folder_entry(FolderSearch* search) {
  for (;;) {
    count_and_poll();
    if (search->first_pending) {
      search->first_pending = false;
    } else {
      if (search->handle == INVALID_HANDLE_VALUE) return false;
      do {
        if (!FindNextFileW(search->handle, &search->data)) {
          FindClose(search->handle);
          // Marks the handle as closed, so the destructor does not close it a second time.
          search->handle = INVALID_HANDLE_VALUE;
          return false;
        }
        search->take_entry();
      } while (!passes_attribute_masks(search->info.attributes));
    }
    // A name the ANSI code page cannot carry names no file that the narrow
    // calls can open, nor one that an archive's code pages can store: it is
    // passed over, and the run will say that not everything went in.
    if (search->ansi_name) return true;
    print_status_line(message_text(kMessageNotAName), search->narrow);
    unreadable_name_skipped = true;
  }
}

// --- Names found.

void FileList::add_volume_label() {
  wchar_t letter = request_.label_drive;
  // Cleared before anything else, so the label is looked up once per request, even when the volume
  // turns out to have none.
  request_.label_drive = 0;
  if (letter >= L'a' && letter <= L'z') letter = wchar_t(letter - L'a' + L'A');
  if (letter < L'A' || letter > L'Z') report_assert_failure(kSourceName, kLineBadLabelDrive);
  wchar_t root[] = {letter, L':', L'\\', 0};
  VolumeInfo volume = {};
  // An unreadable volume or an empty label adds nothing and is no error.
  if (volume_probe().volume_info(root, &volume) != 0 || volume.label[0] == 0) return;
  add_found_name(FidString(volume.label), false, nullptr, true);
}

// Routes one name: to the pattern match over known names, to a single record for a file, or into
// the folder and back here for each entry in it. info may be null for a name that did not come
// from a folder search; it is then read from the disk.
int32_t FileList::process_name(const FidString& name, const FileInfoRecord* info) {
  if (request_.label_drive != 0) add_volume_label();

  FileInfoRecord own;
  if (info == nullptr) {
    FillFileInfo(name, &own, 1);
    info = &own;
  }
  const bool is_folder = (info->mode & kModeFolder) != 0;

  if (request_.action == 4 || request_.entry_selection || excluding) return match_entries(name);

  DWORD attributes = GetFileAttributesA(name.GetAnsi());
  if (attributes == INVALID_FILE_ATTRIBUTES || !passes_attribute_masks(attributes)) {
    // No Windows file name can hold * or ?, so such a name is reported and the run flagged as
    // incomplete. Other names that are missing or masked out return kFoundNothing without a
    // message.
    if (has_wildcards(name)) {
      print_status_line(message_text(kMessageNotAName), name.GetAnsi());
      unreadable_name_skipped = true;
    }
    return kFoundNothing;
  }

  if (!is_folder) {
    int32_t result = add_found_name(name, false, info, false);
    // Added only after success, so a name refused for its length or for a clash does not raise the
    // progress total.
    if (result == 0) zip_side.progress.total += info->size;
    return result;
  }
  // A folder named without recursion counts as found but adds nothing.
  if (!recurse_folders) return 0;

  FolderSearch search;
  if (!open_folder_search(&search, name)) return 0;
  FidString prefix;
  // The current folder gets no entry of its own, and the names below it carry no "." prefix.
  if (name == L".") {
    prefix.MakeEmpty();
  } else {
    prefix = name;
    remove_trailing_dot(prefix);
    prefix = with_separator(prefix);
    int32_t result = add_found_name(prefix, true, info, false);
    if (result != 0) return result;
  }
  while (read_folder_entry(&search)) {
    // Following these two would re-enter the same folder or climb to its parent.
    if (search.name.IsDotOrDotDot()) continue;
    int32_t result = process_name(prefix + search.name, &search.info);
    if (result != 0) return result;
  }
  return 0;
}

// Selects entries by pattern or, when excluding, deselects them and also drops matching records
// already found. An excluding pattern without a folder part is compared with file names alone:
// "*.tmp" hits "a\b.tmp", while "a\*.tmp" is held against the whole path. A selecting pattern is
// held against the whole path in either case.
int32_t FileList::match_entries(const FidString& pattern) {
  const bool bare = !GetDirectoryPart(pattern).HasText();
  bool matched = false;
  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next) {
    FidString text = excluding && bare ? file_name_of(entry->file_path) : entry->file_path;
    if (!name_matches_pattern(pattern, text)) continue;
    entry->source_selected = excluding ? 0 : 1;
    matched = true;
  }
  if (excluding) {
    for (FoundName* found = first_; found != nullptr;) {
      FidString text = bare ? file_name_of(found->external_name) : found->external_name;
      if (name_matches_pattern(pattern, text)) {
        found = remove_found_name(found);
        matched = true;
      } else {
        found = found->next;
      }
    }
  }
  return matched ? 0 : kFoundNothing;
}

// Splits "a\*.txt" into folder "a" and pattern "*.txt". Wildcards are accepted in the last
// component only.
int32_t FileList::expand_pattern(const FidString& pattern, bool wild) {
  FileId id(pattern);
  if (!id.IsValid() || has_wildcards(GetFolderPart(pattern))) return kBadPattern;
  return expand_pattern_in_folder(GetFolderPart(pattern), id.GetFileName(), wild);
}

// Walks one folder and, with recursion, those below it. When wild, each entry is matched against
// the pattern; otherwise pattern is a literal name that is tried in each folder visited, which
// requires recursion. A nonzero result for one name does not stop the walk, it just is not
// counted.
int32_t FileList::expand_pattern_in_folder(const FidString& folder, const FidString& pattern,
                                           bool wild) {
  if (has_wildcards(folder)) return kBadPattern;
  FolderSearch search;
  if (!open_folder_search(&search, folder)) return kFoundNothing;
  // A null start_folder means that no walk is under way, so the outermost call alone sets it and
  // nested calls leave it as it is.
  const bool begins_walk = !start_folder.IsValid();
  if (begins_walk) {
    start_folder = folder.IsValid() ? folder : FidString(L"");
    // The length leaves out a trailing separator: "C:\a\" counts 4, so cutting "C:\a\b\c.txt"
    // there yields "\b\c.txt". Path mode 4 relies on that leading separator when it puts the
    // folder's name in front.
    start_folder_length = start_folder.GetLength() - (ends_with_separator(start_folder) ? 1 : 0);
  }
  // Every way out of the call that began the walk ends it, a cancel
  // passing through included.
  struct WalkEnd {
    FidString* start;
    bool active;
    ~WalkEnd() {
      if (active) start->MakeNull();
    }
  } walk_end{&start_folder, begins_walk};

  uint32_t found = 0;
  if (!wild) {
    if (!recurse_folders) report_assert_failure(kSourceName, kLineNoWildWalk);
    if (process_name(join(folder, pattern), nullptr) == 0) found++;
  }
  while (read_folder_entry(&search)) {
    const FidString& e = search.name;
    // The literal name was already tried in this folder above, so only subfolders are of interest
    // here.
    if (!wild && !search.is_folder) continue;
    if (e.IsDotOrDotDot()) continue;
    // A folder that will be walked passes whatever its name: "*.txt" must still look inside
    // "docs".
    if (!(search.is_folder && recurse_folders) && !name_matches_pattern(pattern, e)) continue;
    FidString path = join(folder, e);
    int32_t result;
    if (search.is_folder && recurse_folders) {
      remove_trailing_dot(path);
      path = with_separator(path);
      result = 0;
      if (wild && name_matches_pattern(pattern, e)) {
        result = add_found_name(path, true, &search.info, false);
        // A folder may be counted here and again below; only whether found is above zero matters.
        found++;
      }
      // A folder whose own entry was refused is not walked.
      if (result == 0) result = expand_pattern_in_folder(path, pattern, wild);
    } else if (search.is_folder) {
      result = kFoundNothing;
    } else {
      result = process_name(path, &search.info);
    }
    if (result == 0) found++;
  }

  // start_folder is still set at this point, as path mode 4 needs it to name the folder; WalkEnd
  // clears it on return.
  if (begins_walk) {
    // Path modes 4, 6 and 7 give the folder a walk began in an entry of its
    // own (the current folder has none to give).
    if ((path_mode == 4 || path_mode == 6 || path_mode == 7) && folder.HasText() &&
        add_name_with_info(with_separator(folder), true) == 0)
      found++;
  }
  return found > 0 ? 0 : kFoundNothing;
}

// When the file information cannot be read, the name is added without time and size and keeps the
// spelling it was given.
int32_t FileList::add_name_with_info(const FidString& name, bool is_folder) {
  FileInfoRecord info;
  bool known = FillFileInfo(name, &info, 1);
  return add_found_name(name, is_folder, known ? &info : nullptr, false);
}

// The recorded mode, size and times rule out other files without any path work. Since two files
// can agree in all of these, the full paths decide; if one cannot be formed, the names are
// compared as given.
bool FileList::is_archive_itself(const FidString& name, const FileInfoRecord& info) const {
  if (info.mode != archive_info_.mode || info.size != archive_info_.size ||
      !(info.lastWrite == archive_info_.lastWrite) || !(info.creation == archive_info_.creation))
    return false;
  FileId a(name);
  FileId b(archive_);
  if (a.IsValid() && b.IsValid() && a.MakeFullPath() && b.MakeFullPath())
    return a.GetPathText() == b.GetPathText();
  return name == archive_;
}

// Takes a name in as a source. The stored name has to be made first, because the search for an
// existing entry and the clash test work on it. A return of 0 means the name is dealt with, not
// that a record was added: it may have updated an entry or been passed over.
int32_t FileList::add_found_name(const FidString& name, bool is_folder,
                                 const FileInfoRecord* info, bool is_label) {
  count_and_poll();
  // 259 characters and a terminator fill MAX_PATH.
  if (name.GetLength() > kLongestName) {
    report_warning_line(message_text(kMessageSourceNameTooLong), name.GetAnsi());
    name_too_long = true;
    return kTooLong;
  }
  uint32_t form = 0;
  FidString stored = make_stored_name(name, info, &form);
  // Path mode and separator stripping can leave nothing to store. Such a name is passed over,
  // except in mode 2, which raises an error.
  if (!stored.HasText()) {
    if (path_mode == 2) raise_internal_error(message_text(kMessageEmptyStoredName));
    return 0;
  }

  // The archive already has this name, so its entry takes the disk file as source and no record is
  // added. A file may not take the place of a folder, nor a folder that of a file.
  if (ZipEntry* entry = find_entry(stored)) {
    if (is_entry_folder(entry, entry->name) != is_folder) {
      char text[kClashTextSize];
      format_bounded(kSourceName, text, sizeof text,
                     message_text(is_folder ? kMessageFileOverFolder : kMessageFolderOverFile),
                     entry->name.GetAnsi());
      report_warning_line(text, name.GetAnsi());
      return kNameClash;
    }
    entry->name = stored;
    entry->file_path = name;
    entry->source_selected = 1;
    entry->source_kind = is_label ? kSourceVolumeLabel : 0;
    return 0;
  }
  // Keeps the archive from being packed into itself when it lies in a folder being zipped.
  // Returning 0 lets the walk go on.
  if (archive_exists_ && info != nullptr && is_archive_itself(name, *info)) return 0;

  FoundName* found = new FoundName;
  found->external_name = name;
  found->stored_name = stored;
  found->name_form = is_label ? kSourceVolumeLabel : form;
  found->is_label = is_label;
  if (info != nullptr && !is_label) {
    found->has_time = info->lastWrite.IsValid();
    found->time = info->lastWrite;
    found->size = info->size;
  }
  // Appended at the end, so the list keeps the order of discovery.
  found->previous = last_;
  (last_ != nullptr ? last_->next : first_) = found;
  last_ = found;
  count_++;
  return 0;
}

// Turns a disk name into the archive's form: the last component as the disk spells it, short names
// if asked for, the path mode, then no drive and no leading separator. The result can be null or
// empty, which the caller must test.
FidString FileList::make_stored_name(const FidString& name, const FileInfoRecord* info,
                                     uint32_t* form) const {
  *form = request_.short_names;
  const bool short_names = request_.short_names != 0 && request_.action != 4;
  FidString n = name;
  bool shortened = false;
  // Takes over the spelling in info, so "C:\a\README.TXT" with info name "readme.txt" becomes
  // "C:\a\readme.txt". Names ending in a separator are folders and are left alone.
  if (!ends_with_separator(n) && info != nullptr && info->name.HasText()) {
    remove_trailing_dot(n);
    int cut = -1;
    for (int i = 0; i < n.GetLength(); i++)
      if (is_separator(n[i]) || n[i] == L':') cut = i;
    n = cut >= 0 ? FidString(n.GetData(), cut + 1) + info->name : info->name;
  }
  // Tried before the path mode alters the folders, while n still holds the name as found. If it
  // fails, a short form is built from the finished name at the end.
  if (short_names) {
    FileId id(n);
    if (id.IsValid() && id.MakeShortPath()) {
      n = id.GetPathText();
      shortened = true;
    }
  }
  n = apply_path_mode(n);

  FileId id(n);
  if (!id.IsValid()) return FidString(0);
  FidString directory = id.GetDirectory();
  if (!directory.IsValid()) directory.MakeEmpty();
  // Joining directory and file name leaves the drive out. "b.txt" briefly becomes "\b.txt" through
  // the empty directory, and the loop below strips that, since zip names are relative.
  n = with_separator(directory) + id.GetFileName();
  while (n.HasText() && is_separator(n.GetFirstChar())) n.DropFirstChar();
  if (!n.HasText()) return n;
  remove_trailing_dot(n);

  if (short_names && !shortened) {
    FileId pending;
    if (!pending.Set(n)) report_assert_failure(kSourceName, kLineBadShortName);
    FidString built;
    if (pending.BuildShortPath(&built)) n = built;
  }
  return n;
}

// Decides how much of the folder path is stored. Modes 3 and 4 work from the folder the walk began
// in, modes 5 and 7 from base_folder; a name the mode does not apply to comes back whole. A
// leading separator may remain for make_stored_name to strip.
FidString FileList::apply_path_mode(const FidString& name) const {
  if (!parses(name)) report_assert_failure(kSourceName, kLineUnparsedName);
  switch (path_mode) {
    case 1:
      return GetFileNamePart(name);
    case 2:
    case 6:
      return name;
    case 3:
      if (recurse_folders && start_folder.IsValid() &&
          name.ContainsPart(start_folder, PartPosition::kStart))
        return name.MidFrom(start_folder_length);
      return name;
    case 4: {
      if (!start_folder.IsValid() || !name.ContainsPart(start_folder, PartPosition::kStart))
        return name;
      FidString folder = start_folder;
      RemoveTrailingSeparator(folder);
      FileId id(folder);
      if (!id.IsValid()) report_assert_failure(kSourceName, kLineBadStartFolder);
      // With start folder "C:\a", "C:\a\b.txt" gives "a" plus "\b.txt", that is "a\b.txt".
      return id.GetFileName() + name.MidFrom(start_folder_length);
    }
    case 5:
      if (base_folder.IsValid() && name.ContainsPart(base_folder, PartPosition::kStart))
        return name.MidFrom(base_folder.GetLength() + 1);
      return name;
    case 7:
      if (!base_folder.IsValid()) return name;
      // Swaps the pattern's folder for base_folder: with a pattern folder length of 5 and base
      // "x", "C:\a\b.txt" becomes "x\b.txt". An empty base must not gain a separator.
      return (base_folder.HasText() ? with_separator(base_folder) : base_folder) +
             name.MidFrom(pattern_folder_length);
  }
  report_assert_failure(kSourceName, kLineBadPathMode);
}

int32_t FileList::check_found_duplicates() {
  if (first_ == nullptr) return 0;
  std::vector<FoundName*> records;
  records.reserve(size_t(count_));
  for (FoundName* found = first_; found != nullptr; found = found->next) records.push_back(found);
  // Sorting by both names puts identical records next to each other, so comparing neighbours is
  // enough.
  std::sort(records.begin(), records.end(), [](const FoundName* a, const FoundName* b) {
    int order = CompareFidStrings(a->external_name, b->external_name);
    return order != 0 ? order < 0 : stored_name_less(a, b);
  });
  // The same file found twice (two patterns, or a walk that passes a folder
  // named as well) keeps one record.
  for (size_t i = records.size(); i-- > 1;) {
    if (CompareFidStrings(records[i]->external_name, records[i - 1]->external_name) == 0 &&
        CompareFidStrings(records[i]->stored_name, records[i - 1]->stored_name) == 0)
      remove_found_name(records[i]);
  }

  // The array still holds pointers to deleted records, so it is filled again from the list.
  records.clear();
  for (FoundName* found = first_; found != nullptr; found = found->next) records.push_back(found);
  std::sort(records.begin(), records.end(), stored_name_less);
  for (size_t i = 1; i < records.size(); i++) {
    FidString a = records[i - 1]->stored_name;
    FidString b = records[i]->stored_name;
    // A file "a" and a folder "a\" would claim the same name, so the separator is ignored when
    // just one of them has it. The trimming works on local strings.
    if (ends_with_separator(a) != ends_with_separator(b)) {
      while (ends_with_separator(a)) a.DropLastChar();
      while (ends_with_separator(b)) b.DropLastChar();
    }
    if (CompareFidStrings(a, b) != 0) continue;
    report_warning_line(message_text(kMessageNamedTwice), records[i]->stored_name.GetAnsi());
    report_warning_line(message_text(kMessageFirstName), records[i - 1]->external_name.GetAnsi());
    report_warning_line(message_text(kMessageSecondName), records[i]->external_name.GetAnsi());
    return kBadPattern;
  }
  return 0;
}

// Reads the folder mark from the external attributes as the creating host lays them out: the DOS
// directory bit in the low part, or a file mode in the upper 16 bits. For hosts 3 and 7,
// 0x41ED0010 gives 0x41ED, whose type bits are 0x4000, a folder. For a null entry or another host
// a trailing separator in name decides.
bool is_entry_folder(const ZipEntry* entry, const FidString& name) {
  if (entry == nullptr) return ends_with_separator(name);
  switch (host_byte(entry->version_made_by)) {
    case 0:
    case 6:
    case 11:
    case 14:
      return (entry->external_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    case 1:
      return ((entry->external_attributes >> 16) & 0x0C00) == 0x0800;
    case 3:
    case 7:
      return ((entry->external_attributes >> 16) & 0xF000) == 0x4000;
  }
  return ends_with_separator(name);
}

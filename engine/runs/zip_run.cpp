// The zip run: the exports zip and zipfix (tkarc.h).
//
// The run, in order (each step raises its engine error code, which the
// frame stores in the request's result):
//   set-up     the request read and checked (refusals: 16 with the
//              archive's name, before anything is read), the old archive's
//              directory read, or the damaged archive scanned;
//   selection  the include patterns find files and mark old entries, the
//              exclude patterns drop them, two names stored alike are
//              refused, and the dates decide what is really replaced or
//              added; nothing to do ends with 12 (13 for a missing archive
//              that was to give its latest time);
//   writing    the output opened, leading data (a self-extractor's program
//              part) copied, old entries copied, replaced or deleted, new
//              files added, comments edited, the central directory and end
//              records written;
//   finishing  the output put in the old archive's place (or left as
//              new_archive, parts or disks), the archive's time stamp and
//              mode, and the sources moved or their archive bits cleared.
// The result is 0, 18 when a source could not be read or a name could not
// be taken (everything else was written), or the code that ended the run.
#include "tkarc.h"

#include "disc/disc_output.h"
#include "frame/messages.h"
#include "frame/regint.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/worker_relay.h"
#include "frame/zip_call_frame.h"
#include "frame/zip_errors.h"
#include "frame/zip_progress.h"
#include "frame/zip_run_release.h"
#include "frame/zip_run_state.h"
#include "io/archive_replace.h"
#include "io/engine_file.h"
#include "io/file_ops.h"
#include "io/free_space.h"
#include "io/span_writer.h"
#include "io/temp_names.h"
#include "io/zone_marks.h"
#include "zip/compress_entry.h"
#include "zip/entry_copy.h"
#include "zip/entry_names.h"
#include "zip/file_list.h"
#include "zip/header_writers.h"
#include "zip/repair_reader.h"
#include "zip/zip_directory_reader.h"
#include "zip/zip_entry_list.h"
#include "zip/zip_limits.h"

#include "deflate.h"
#include "file_handle.h"
#include "fileid.h"
#include "fileinfo.h"
#include "heaptext.h"
#include "zip_format.h"
#include "zipcrypt.h"

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

constexpr const char* kSourceName = kReportZipFrame;


const wchar_t kCannotRead[] = L"konnte zum Lesen nicht geöffnet werden: ";
const wchar_t kOverwritten[] = L"Eintrag wird überschrieben: ";
const wchar_t kEmptyNoTime[] =
    L"Archiv ist leer. Kann Zeitstempel nicht auf den des letzten Eintrags setzen.";
const wchar_t kFoldersNoTime[] =
    L"Archiv enthält nur Ordner. Kann Zeitstempel nicht auf den des letzten Eintrags setzen.";

constexpr int32_t kSmallestPart = 0x10000;
constexpr size_t kCommentBuffer = 65536;
constexpr size_t kDetailSize = 1033;
constexpr uint32_t kFinishedWithSkips = uint32_t(ZipError::kCannotOpen);

// The run's state beyond the engine-wide names and lists (zip_call_frame.h,
// zip_entry_list.h): what it took from its request, what it found, and
// what it holds for the call scope to release.
struct ZipRun {
  bool move_sources = false;
  int32_t method = 0;
  int32_t level = 0;
  int32_t action = 0;
  bool omit_attributes = false;
  int32_t archive_time_mode = 0;
  bool dry_run = false;
  int32_t comment_mode = 0;
  bool edit_archive_comment = false;
  bool repair = false;
  bool dos_names = false;
  bool has_after = false;
  bool has_before = false;
  DateTimeValue after;
  DateTimeValue before;
  bool keep_time = false;  // archive_time_mode 2: the old archive's time stamp
  DateTimeValue kept_time;
  bool split = false;
  uint64_t part_size = 0;
  bool disc = false;
  FidString work_copy;  // the archive as the disc write builds it
  FidString output;
  uint32_t zone = 0;
  uint16_t archive_mode = 0;
  bool leading_data = false;    // the old archive has bytes before its first entry
  uint64_t to_replace = 0;
  bool move_note = false;       // a move with up-to-date sources to delete
  bool source_skipped = false;
  FileList files;
  ZipEntry* pending = nullptr;  // the new entry being compressed

  void reset() {
    FileList& list = files;
    list.clear();
    release_entry(pending);
    move_sources = omit_attributes = dry_run = edit_archive_comment = repair = dos_names = false;
    method = level = action = archive_time_mode = comment_mode = 0;
    has_after = has_before = keep_time = split = disc = leading_data = false;
    move_note = source_skipped = false;
    after.Clear();
    before.Clear();
    kept_time.Clear();
    part_size = to_replace = 0;
    work_copy.MakeNull();
    output.MakeNull();
    zone = 0;
    archive_mode = 0;
  }
};
ZipRun run;

bool old_archive_has_content() { return zip_side.entries.first != nullptr || run.leading_data; }

[[noreturn]] void refuse() { raise_zip_error(ZipError::kBadRequest, zip_archive_name()); }

FidString with_backslashes(const wchar_t* text) {
  FidString name(text);
  name.SlashesToBackslashes();
  return name;
}

bool has_wildcards(const FidString& text) { return text.ContainsAnyOf(L"*?"); }

// The values the request leaves open are refused before anything is read:
// an action, method, encryption, label drive or path mode the record does
// not define, a level outside 1 to 9 where a method compresses (the
// encoders' set-ups cannot take one), a missing password, the name "-"
// (its new archive would be left under a temporary name).
void refuse_undefined_values(const ZipOptions* request, int32_t method) {
  const int32_t action = request->action;
  const int32_t asked = request->method;
  if (request->archive == nullptr || (request->archive[0] == L'-' && request->archive[1] == 0))
    refuse();
  if (!(action >= 1 && action <= 4) && !(action == 0 && request->repair)) refuse();
  if (asked != -1 && asked != 0 && asked != 8 && asked != 9 && asked != 12 && asked != 98) refuse();
  if (method != 0 && (request->level < 1 || request->level > 9)) refuse();
  if (request->encryption < 0 || request->encryption > 4) refuse();
  if (request->encryption != 0 && request->password == nullptr) refuse();
  const int32_t drive = request->label_drive;
  if (drive != 0 && !((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) refuse();
  for (const ZipNamePattern* node = request->include_list; node != nullptr; node = node->next)
    if (node->pattern == nullptr || (action != 4 && (node->path_mode < 1 || node->path_mode > 7)))
      refuse();
  for (const ZipNamePattern* node = request->exclude_list; node != nullptr; node = node->next)
    if (node->pattern == nullptr) refuse();
}

// The request's part size when its block is readable, signed and enabled;
// 0 without one. Parts only for a new archive.
uint64_t requested_part_size(const ZipOptions* request) {
  const SplitSizeBlock* block = request->split_size;
  if (block == nullptr || IsBadReadPtr(block, sizeof *block)) return 0;
  if (memcmp(block->signature, "SPLT", 4) != 0 || block->enabled == 0) return 0;
  if (request->action != 1 || block->part_size < kSmallestPart) refuse();
  return uint64_t(block->part_size);
}

void take_disc_block(ZipOptions* request) {
  DiscWriteBlock* block = request->disc_write;
  if (block == nullptr) return;
  if (IsBadReadPtr(block, sizeof *block) || IsBadWritePtr(block, sizeof *block) ||
      memcmp(block->signature, "CDWR", 4) != 0 || request->action != 1)
    refuse();
  begin_disc_write(block, zip_side.archive_path);
  run.disc = true;
  run.split = true;
  run.part_size = 0;
  zip_host.start_progress(1024);
  zip_host.set_progress(0);
}

bool take_date(uint32_t value, DateTimeValue* out) {
  DosDateTime dos(value);
  if (!dos.IsValid()) return false;
  *out = DateTimeValue(dos);
  return true;
}

// Set-up: the request's fields in the order the record is read.
void read_request(ZipOptions* request) {
  run.reset();
  zip_side.spanning = 0;
  run.dos_names = request->dos_names != 0;
  read_zip64_limits();
  deflate_rebuild_tables = true;
  run.repair = request->repair != 0;
  if (run.repair) print_status_line("%s", "repariere ZIP-Datei...");

  zip_side.progress.total = zip_side.progress.done = zip_side.progress.shown = 0;
  run.move_sources = request->move_sources != 0;
  zip_side.flush_on_close = request->move_sources;
  run.method = request->method;
  if (run.method != 0 && profile_int("Tarlok", "ForceDeflate64", 0, "tarlok32.ini") == 1)
    run.method = kMethodDeflate64;
  run.level = request->level;
  run.action = request->action;
  zip_side.archive_path = with_backslashes(request->archive != nullptr ? request->archive : L"");
  refuse_undefined_values(request, run.method);

  run.part_size = requested_part_size(request);
  run.split = run.part_size != 0;
  take_disc_block(request);

  run.omit_attributes = request->omit_attributes != 0;
  run.archive_time_mode = request->archive_time_mode;
  run.has_after = take_date(request->after_date, &run.after);
  run.has_before = take_date(request->before_date, &run.before);
  DateTimeValue archive_time;
  zip_side.archive_time = take_date(request->archive_time, &archive_time)
                              ? DosDateTime(request->archive_time)
                              : DosDateTime();
  run.dry_run = request->dry_run != 0;
  run.comment_mode = request->comment_mode;
  run.edit_archive_comment = request->edit_archive_comment != 0;

  set_run_encryption(request->encryption, request->password);
  if (request->encryption != 0) entry_password = DuplicateText(request->password);

  zone_marks_enabled = true;
  run.zone = read_zone(zip_side.archive_path);
  if (request->work_folder != nullptr)
    zip_side.work_folder = with_backslashes(request->work_folder);

  if (run.disc) {
    if (!zip_side.work_folder.HasText()) refuse();
    run.work_copy = zip_side.work_folder;
    run.work_copy.EnsureTrailingSeparator();
    run.work_copy.Append(GetFileNamePart(zip_side.archive_path));
    if (PathExists(run.work_copy))
      raise_zip_error(ZipError::kArchiveReadOnly, run.work_copy.GetAnsi());
    set_disc_work_copy(run.work_copy);
  }
}

// The old archive: its directory, or the repair's scan of it.
void read_old_archive() {
  ZipError code = run.repair ? read_zip_archive_for_repair() : read_zip_archive();
  if (code != ZipError::kOk) raise_zip_error(code, zip_side.archive_path.GetAnsi());
  run.leading_data = zip_side.old_archive.prefix_size != 0;
}

// One include or exclude pattern handed to the file list.
int32_t take_pattern(const FidString& pattern, bool recurse) {
  FileList& files = run.files;
  const bool wild = has_wildcards(pattern);
  if ((!recurse && !wild) || run.comment_mode == 1) return files.process_name(pattern, nullptr);
  if (run.action >= 1 && run.action <= 3) return files.expand_pattern(pattern, wild);
  return files.process_name(pattern, nullptr);
}

// Selection: the include patterns, the exclude patterns, the check of
// names stored alike.
void select_names(const ZipOptions* request) {
  FileList& files = run.files;
  FileListRequest list_request;
  list_request.action = run.action;
  list_request.short_names = request->dos_names;
  list_request.include_hidden_system = request->include_hidden_system != 0;
  list_request.archive_bit_only = request->archive_bit_only != 0;
  list_request.label_drive = wchar_t(request->label_drive);
  list_request.entry_selection = run.comment_mode == 1;
  files.reset(list_request, zip_side.archive_path);

  for (const ZipNamePattern* node = request->include_list; node != nullptr; node = node->next) {
    FidString pattern = with_backslashes(node->pattern);
    files.recurse_folders = node->recurse != 0;
    files.base_folder = node->base_folder != nullptr ? with_backslashes(node->base_folder)
                                                     : FidString(0);
    files.path_mode = run.action == 4 ? 2 : node->path_mode;
    files.pattern_folder_length = files.path_mode == 7 ? GetFolderPart(pattern).GetLength() : 0;
    int32_t result = take_pattern(pattern, files.recurse_folders);
    if (result == kFoundNothing)
      report_warning_line(message_text(kMessageNoMatch), pattern.GetAnsi());
    else if (result != 0 && result != 8)
      raise_zip_error(ZipError(result), pattern.GetAnsi());
  }

  if (run.comment_mode == 1) {
    for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next)
      if (entry->source_selected != 0) entry->source_selected = 2;
    files.clear();
  }

  files.excluding = true;
  for (const ZipNamePattern* node = request->exclude_list; node != nullptr; node = node->next) {
    FidString pattern = with_backslashes(node->pattern);
    files.recurse_folders = node->recurse != 0;
    files.path_mode = 0;
    files.base_folder.MakeNull();
    int32_t result = files.process_name(pattern, nullptr);
    if (result == kFoundNothing)
      report_warning_line(message_text(kMessageNoExcludeMatch), pattern.GetAnsi());
    else if (result != 0)
      raise_zip_error(ZipError(result), pattern.GetAnsi());
  }
  files.excluding = false;

  int32_t result = files.check_found_duplicates();
  if (result == int32_t(ZipError::kBadRequest))
    raise_zip_error(ZipError::kBadRequest, message_text(kMessageDuplicateNames));
  if (result != 0) raise_zip_error(ZipError(result), message_text(kMessageManyFiles));
  if (files.name_too_long) zip_side.long_name_skipped = 1;
}

bool inside_window(const DateTimeValue& date) {
  return !(run.has_after && date < run.after) && !(run.has_before && date >= run.before);
}

// The dates decide: an old entry is replaced only by a source inside the
// request's window (and, updating or freshening, newer than the entry); a
// new file is added only when dated inside the window.
void weigh_dates() {
  const bool updating = run.action == 2 || run.action == 3;
  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next) {
    if (entry->source_selected == 0) continue;
    DateTimeValue date = file_entry_info(entry->file_path, nullptr, nullptr);
    const bool known = date.IsValid();
    if (run.action != 4) {
      bool skip = !known || !inside_window(date) ||
                  (updating && !(date > DateTimeValue(DosDateTime(entry->dos_time))));
      if (skip) {
        entry->source_selected = run.comment_mode == 1 && !known ? 2 : 0;
        entry->source_up_to_date = known && inside_window(date) ? 1 : 0;
        if (run.move_sources && entry->source_up_to_date) run.move_note = true;
        continue;
      }
    }
    run.to_replace++;
  }

  FileList& files = run.files;
  if (run.action == 3 || run.action == 4) {
    files.clear();
    return;
  }
  for (FoundName* found = files.first(); found != nullptr;) {
    bool drop = !found->is_label && (found->external_name == zip_side.archive_path ||
                                     !found->has_time || !inside_window(found->time));
    found = drop ? files.remove_found_name(found) : found->next;
  }
}

[[noreturn]] void finish_run();

// Nothing to replace, add or edit: the run ends here (or, moving the
// sources of entries that are up to date, goes straight to the finish).
void end_when_nothing_to_do() {
  if (run.to_replace != 0 || run.files.count() != 0 || run.edit_archive_comment || run.repair)
    return;
  const bool rewrite_all =
      run.archive_time_mode == 1 || run.comment_mode == 1 || zip_side.archive_time.IsValid();
  if (zip_side.entries.first != nullptr && rewrite_all) return;
  if (run.action == 2 || run.action == 3) {
    if (run.move_note) {
      zip_side.progress.total = 0;
      finish_run();
    }
    raise_zip_error(ZipError::kNothingToDo, zip_side.archive_path.GetAnsi());
  }
  if (zip_side.entries.first == nullptr && run.archive_time_mode == 1)
    raise_zip_error(ZipError::kMissingArchive, zip_side.archive_path.GetAnsi());
  raise_zip_error(ZipError::kNothingToDo, zip_side.archive_path.GetAnsi());
}

// Whether the archive can be written where it stands: opened for reading
// and writing (or created, when there is nothing in it to keep) and closed
// again. It is shared as the C library shares its files, so that a reader
// elsewhere does not fail the test.
void test_writability(const FidString& path, bool existing) {
  if (OpenFileHandle(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     existing ? OPEN_EXISTING : CREATE_ALWAYS)
          .IsOpen())
    return;
  DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
    raise_zip_error(PathExists(path) ? ZipError::kArchiveReadOnly
                                     : ZipError::kMediumWriteProtected,
                    path.GetAnsi());
  raise_zip_error(ZipError::kCannotCreate, path.GetAnsi());
}

// Preparing the output: the archive's writability, mode and time stamp,
// the old archive opened, the output's name.
void prepare_output(const ZipOptions* request, EngineFile** source) {
  if (request->work_folder == nullptr) {
    zip_side.work_folder = GetFolderPart(zip_side.archive_path);
    if (!zip_side.work_folder.IsValid()) zip_side.work_folder.MakeEmpty();
  }
  const FidString& target = run.disc ? run.work_copy : zip_side.archive_path;
  if (!run.dry_run) {
    const bool fresh = request->new_archive == nullptr && !old_archive_has_content();
    if (request->new_archive == nullptr) test_writability(target, old_archive_has_content());
    run.archive_mode = get_file_mode(target);
    if (fresh) delete_file(target);
    if (run.archive_time_mode == 2 && old_archive_has_content()) {
      run.kept_time = file_entry_info(zip_side.archive_path, nullptr, nullptr);
      run.keep_time = run.kept_time.IsValid();
    }
  }
  if (old_archive_has_content()) {
    *source = file_open(zip_side.archive_path, "rb", 1);
    if (*source == nullptr)
      raise_zip_error(ZipError::kMissingArchive, zip_side.archive_path.GetAnsi());
  }

  if (run.disc) {
    run.output = run.work_copy;
    run.part_size = prepare_disc(1, disk_free_space(run.work_copy, nullptr, nullptr));
  } else if (!zip_side.spanning && !run.split) {
    run.output = request->new_archive != nullptr ? with_backslashes(request->new_archive)
                                                 : (run.dry_run ? FidString(L"-")
                                                                : make_temp_archive_name());
  } else {
    run.output = zip_side.archive_path;
  }
  if (!run.output.HasText())
    raise_zip_error(ZipError::kTemporaryFile,
                    request->work_folder != nullptr ? zip_side.work_folder.GetAnsi() : nullptr);
  zip_side.new_archive_path = run.output;
}

std::string detail_of(uint32_t message, const char* text) {
  char detail[kDetailSize];
  format_bounded(kSourceName, detail, sizeof detail, message_text(message), text);
  return detail;
}

// The old entries' share of the progress: each entry copied unchanged
// counts its local header and data.
void start_writing_progress() {
  if (run.action == 4) {
    zip_side.progress.total = 0;
    return;
  }
  uint64_t total = zip_side.progress.total;
  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next)
    if (entry->source_selected == 0)
      total += kLocalHeaderSize + uint64_t(entry->name_length) + entry->local_extra_length +
               entry->compressed_size;
  // The range leaves about one hundredth of the bar for the directory.
  start_progress_phase(total, std::max<uint64_t>(total / 99 * 100, total));
}

CompressRequest compress_request() {
  CompressRequest request;
  request.method = run.method;
  request.level = run.level;
  request.dos_names = run.dos_names;
  request.omit_attributes = run.omit_attributes;
  request.dry_run = run.dry_run;
  request.crc_in_advance = handle_crc;
  return request;
}

void copy_old_entry(ZipEntry* entry, EngineFile* source, SpanFile* out) {
  int32_t code = copy_entry(entry, source, out);
  if (code != 0)
    raise_zip_error(ZipError(code),
                    detail_of(kMessageCopied, entry_display_name(entry).c_str()).c_str());
}

// An old entry compressed again from its source; a source that cannot be
// read leaves the old entry as it was.
void replace_entry(ZipEntry* entry, EngineFile* source, SpanFile* out) {
  print_coded_status(kStatusItem, "aktualisiere %s", entry_short_name(entry).c_str());
  print_coded_status(kStatusLog, "aktualisiere %s", entry_display_name(entry).c_str());
  ExtraFieldList local = entry->local_extras;
  ExtraFieldList central = entry->central_extras;
  const uint16_t local_length = entry->local_extra_length;
  const uint16_t central_length = entry->central_extra_length;
  entry->local_extras.RemoveAllButZip64(&entry->local_extra_length);
  entry->central_extras.RemoveAllButZip64(&entry->central_extra_length);
  int32_t code = compress_entry(entry, out, compress_request());
  if (code == 0) return;
  if (code != int32_t(kFinishedWithSkips))
    raise_zip_error(ZipError(code),
                    detail_of(kMessageCompressed, entry->file_path.GetAnsi()).c_str());
  entry->local_extras = local;
  entry->central_extras = central;
  entry->local_extra_length = local_length;
  entry->central_extra_length = central_length;
  run.source_skipped = true;
  report_warning_line(fixed_text(kCannotRead), entry->file_path.GetAnsi());
  report_warning_line(fixed_text(kOverwritten), entry_display_name(entry).c_str());
  copy_old_entry(entry, source, out);
  entry->source_selected = 0;
}

// The old entries in their order: deleted, replaced, or copied.
void write_old_entries(EngineFile* source, SpanFile* out) {
  ZipEntry* previous = nullptr;
  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr;) {
    ZipEntry* next = entry->next;
    if (entry->source_selected == 1 && run.action == 4) {
      print_status_line(fixed_text(L"lösche %s"), entry_display_name(entry).c_str());
      (previous != nullptr ? previous->next : zip_side.entries.first) = next;
      if (next == nullptr)
        zip_side.entries.tail = previous != nullptr ? &previous->next : &zip_side.entries.first;
      release_entry(entry);
      zip_side.entries.count--;
      entry = next;
      continue;
    }
    if (entry->source_selected == 1) {
      replace_entry(entry, source, out);
    } else {
      if (run.repair) {
        print_coded_status(kStatusItem, "    kopiere: %s", entry_short_name(entry).c_str());
        print_coded_status(kStatusLog, "    kopiere: %s", entry_display_name(entry).c_str());
      } else if (run.action != 4) {
        print_coded_status(kStatusItem, "%s wird beibehalten", entry_short_name(entry).c_str());
      }
      copy_old_entry(entry, source, out);
    }
    previous = entry;
    entry = next;
  }
}

// The new files in the order found; the first of them, or null.
ZipEntry* write_new_entries(SpanFile* out) {
  ZipEntry* first_added = nullptr;
  FileList& files = run.files;
  while (FoundName* found = files.first()) {
    run.pending = new ZipEntry;
    ZipEntry* entry = run.pending;
    entry->file_path = found->external_name;
    entry->name = found->stored_name;
    entry->source_selected = 1;
    entry->source_kind = found->is_label ? kSourceVolumeLabel : 0;
    files.remove_found_name(found);
    print_coded_status(kStatusItem, fixed_text(L"  Füge %s hinzu"),
                       entry_short_name(entry).c_str());
    print_coded_status(kStatusLog, fixed_text(L"  Füge %s hinzu"),
                       entry_display_name(entry).c_str());
    int32_t code = compress_entry(entry, out, compress_request());
    if (code == int32_t(kFinishedWithSkips)) {
      run.source_skipped = true;
      report_warning_line(fixed_text(kCannotRead), entry->file_path.GetAnsi());
      release_entry(run.pending);
      continue;
    }
    if (code != 0)
      raise_zip_error(ZipError(code),
                      detail_of(kMessageCompressed, entry->file_path.GetAnsi()).c_str());
    append_entry(entry);
    run.pending = nullptr;
    if (first_added == nullptr) first_added = entry;
  }
  return first_added;
}

// A comment edited by the host: true with the new text in the buffer when
// it returned one that differs from the old.
bool comment_changed(char* buffer, const char* result, const uint8_t* old, uint32_t old_length) {
  if (result == nullptr) return false;
  buffer[kCommentBuffer - 1] = '\0';
  return strlen(buffer) != old_length || memcmp(buffer, old, old_length) != 0;
}

void ask_for_comments(ZipEntry* first) {
  std::unique_ptr<char[]> buffer(new char[kCommentBuffer]);
  if (run.comment_mode != 0) {
    for (ZipEntry* entry = first; entry != nullptr; entry = entry->next) {
      if (entry->source_selected == 0) continue;
      if (entry->comment_length != 0) memcpy(buffer.get(), entry->comment, entry->comment_length);
      buffer[entry->comment_length] = '\0';
      const char* result =
          zip_host.edit_entry_comment(entry->file_path.GetData(), buffer.get(), kCommentBuffer);
      if (check_cancel()) raise_zip_error(ZipError::kCancelled, nullptr);
      if (!comment_changed(buffer.get(), result, entry->comment, entry->comment_length))
        continue;
      if (entry->comment_length != 0) delete[] entry->comment;
      size_t length = strlen(buffer.get());
      entry->comment = length != 0 ? entry_bytes(buffer.get(), length) : nullptr;
      entry->comment_length = uint16_t(length);
    }
  }
  if (run.edit_archive_comment) {
    if (zip_side.old_archive.comment_length != 0)
      memcpy(buffer.get(), zip_side.old_archive.comment, zip_side.old_archive.comment_length);
    buffer[zip_side.old_archive.comment_length] = '\0';
    const char* result = zip_host.edit_archive_comment(buffer.get(), kCommentBuffer);
    if (check_cancel()) raise_zip_error(ZipError::kCancelled, nullptr);
    if (comment_changed(buffer.get(), result, zip_side.old_archive.comment,
                        zip_side.old_archive.comment_length)) {
      delete[] zip_side.old_archive.comment;
      size_t length = strlen(buffer.get());
      zip_side.old_archive.comment = length != 0 ? entry_bytes(buffer.get(), length) : nullptr;
      zip_side.old_archive.comment_length = uint32_t(length);
    }
  }
}

void write_directory(SpanFile* out) {
  prepare_central_headers(zip_side.entries.first);
  print_coded_status(kStatusItem, "%s", "schreibe Central-Directory -- bitte warten...");
  DirectoryEnd end = {};
  write_central_directory(out, true, &end);
  if (run.action != 4 && end.total_entries == 0 && !run.edit_archive_comment && !run.repair)
    return;
  end.comment_length = zip_side.old_archive.comment_length;
  end.comment = zip_side.old_archive.comment;
  int32_t code = write_end_records(end, out);
  if (code != 0) raise_zip_error(ZipError(code), run.output.GetAnsi());
}

// The writing: leading data, the old entries, the new ones, the comments,
// the directory.
void write_archive(EngineFile* source) {
  start_writing_progress();
  SpanFile* out = nullptr;
  if (!run.dry_run) {
    out = open_span_file(run.output, 2, zip_side.spanning, 0, run.split, run.part_size);
    if (out == nullptr) raise_zip_error(ZipError::kTemporaryFile, run.output.GetAnsi());
    zip_side.output = out;
    if (run.leading_data && !run.repair) {
      int32_t code = file_seek(source, 0, 0) == 0
                         ? span_copy_stream(source, out, zip_side.old_archive.prefix_size)
                         : int32_t(ZipError::kReadError);
      if (code != 0)
        raise_zip_error(ZipError(code), code == int32_t(ZipError::kWriteError)
                                            ? run.output.GetAnsi()
                                            : zip_side.archive_path.GetAnsi());
    }
    if (zip_side.spanning || run.split) {
      int32_t code = write_spanning_marker(out);
      if (code != 0)
        raise_zip_error(ZipError(code), detail_of(kMessageWriteFailed, run.output.GetAnsi()).c_str());
    }
  }

  write_old_entries(source, out);
  ZipEntry* first_added = write_new_entries(out);
  FreeText(&entry_password);
  ask_for_comments(run.comment_mode == 3 ? first_added : zip_side.entries.first);
  if (run.action != 4) finish_progress();

  if (!run.dry_run) {
    write_directory(out);
    if (!span_end_record(out, 0)) raise_zip_error(ZipError::kWriteError, run.output.GetAnsi());
    zip_side.output = nullptr;
    int32_t closed = close_span_file(int32_t(run.zone), out);
    if (run.disc) finish_disc_write();
    if (closed != 0)
      raise_zip_error(
          zip_side.spanning || run.split ? ZipError::kWriteError : ZipError::kTemporaryFile,
          run.output.GetAnsi());
  }
}

// The new archive in the old one's place; a replacement that fails leaves
// it, where it can, under the archive's name in the work folder.
void put_in_place(const ZipOptions* request) {
  const bool parts = zip_side.spanning || run.split;
  if (!parts && !run.dry_run && request->new_archive == nullptr) {
    int32_t code = replace_archive(zip_side.archive_path, run.output, int32_t(run.zone));
    if (code != 0) {
      FidString kept = zip_side.work_folder;
      if (kept.HasText()) kept.EnsureTrailingSeparator();
      kept.Append(GetFileNamePart(zip_side.archive_path));
      if (PathExists(zip_side.new_archive_path) &&
          MoveFileW(zip_side.new_archive_path.GetData(), kept.GetData()))
        zip_side.new_archive_path = kept;
      report_replace_failed(ZipError(code));
    }
  } else if (run.disc) {
    print_status_line("Created %s", zip_side.archive_path.GetAnsi());
  } else if (parts) {
    print_status_line(message_text(kMessageCreatingArchive), zip_side.archive_path.GetAnsi());
  } else if (run.repair) {
    print_status_line(message_text(kMessageCreatingZipFile), run.output.GetAnsi());
  } else if (request->new_archive != nullptr) {
    print_status_line(message_text(kMessageCreatingArchive),
                      with_backslashes(request->new_archive).GetAnsi());
  }
  if (!run.dry_run)
    set_file_mode(run.disc ? run.work_copy : zip_side.archive_path, run.archive_mode);
}

// The archive this run made: the file its time stamp goes to.
FidString written_archive() {
  const ZipOptions* request = zip_side.options;
  if (run.disc) return run.work_copy;
  if (request->new_archive != nullptr && !zip_side.spanning && !run.split)
    return with_backslashes(request->new_archive);
  return zip_side.archive_path;
}

void stamp_archive_time() {
  if (run.archive_time_mode == 1) {
    if (zip_side.entries.first == nullptr) {
      report_warning_line(fixed_text(kEmptyNoTime), "");
      return;
    }
    uint32_t latest = 0;
    for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next) {
      FidString name = entry->name;
      if (name.HasText() && (name.GetLastChar() == L'\\' || name.GetLastChar() == L'/')) continue;
      latest = std::max(latest, entry->dos_time);
    }
    if (zip_side.archive_time.IsValid()) latest = zip_side.archive_time.GetValue();
    if (latest == 0) {
      report_warning_line(fixed_text(kFoldersNoTime), "");
      return;
    }
    set_file_time(written_archive(), DateTimeValue(DosDateTime(latest)));
  } else if (run.archive_time_mode == 2 && run.keep_time) {
    set_file_time(written_archive(), run.kept_time);
  }
}

// The finish: the archive's time stamp, the sources moved or their archive
// bits cleared; the run ends with 0, or 18 when something was left out.
void finish_run() {
  const FileList& files = run.files;
  bool skipped = run.source_skipped || zip_side.long_name_skipped || files.unreadable_name_skipped;
  if (!run.dry_run) {
    stamp_archive_time();
    if (run.move_sources) {
      print_coded_status(kStatusItem, "%s", "Verschiebe Dateien...");
      print_coded_status(kStatusLog, "%s", "Verschiebe Dateien...");
      if (delete_moved_files()) skipped = true;
    } else if (zip_side.options->reset_archive_bit) {
      clear_archive_attributes();
    }
  }
  throw int(skipped ? kFinishedWithSkips : 0);
}

int run_zip(ZipOptions* request, EngineFile** source) {
  reset_error_guard();
  read_request(request);
  read_old_archive();
  select_names(request);
  if (zip_side.entries.first != nullptr) {
    delete[] zip_side.entries.sorted_index;
    zip_side.entries.sorted_index = nullptr;
  } else if (run.action != 1) {
    report_warning_line(zip_side.archive_path.GetAnsi(), message_text(kMessageEmptyArchive));
  }
  weigh_dates();
  end_when_nothing_to_do();
  prepare_output(request, source);
  write_archive(*source);
  if (*source != nullptr) file_close(*source);
  *source = nullptr;
  if (run.action != 4) zip_host.set_progress(zip_side.progress.range);
  put_in_place(request);
  finish_run();
}

}  // namespace

void free_found_files() {
  run.files.clear();
  release_entry(run.pending);
}

void reset_zip_run_counters() {
  run.reset();
  zip_side.spanning = 0;
}

int TK_CALL zip(ZipOptions* request) { return run_zip_call(request, run_zip); }

unsigned TK_CALL zipfix(const wchar_t* archive, const wchar_t* new_archive, const char* password,
                        int encryption) {
  constexpr unsigned kInterrupted = 255;
  constexpr unsigned kFailed = 128;
  if (archive == nullptr || new_archive == nullptr) return kFailed;
  ZipOptions request = {};
  request.archive = archive;
  request.new_archive = new_archive;
  request.password = password;
  request.encryption = encryption;
  request.repair = 1;
  reset_repair_note_level();
  zip(&request);
  if (request.result == int32_t(ZipError::kCancelled) ||
      request.result == int32_t(ZipError::kInterrupted))
    return kInterrupted;
  if (request.result != 0) return kFailed;
  return repair_note_level();
}

// The build of one self-extracting file. Its order matters: the icon step
// rewrites the stub file through the resource-update functions (which may
// change its size), so the file is read back before anything is appended,
// and every later offset counts from the stub as it then stands. The
// engine appends the archive with every offset moved to count from the new
// file's start; the builder then scans the result once more to learn where
// the end record came to lie, and only then fills the record, adds the
// section and takes the check value over everything before the archive.
#include "build/build_sfx.h"

#include "build/archive_scan.h"
#include "build/archive_validation.h"
#include "build/build_settings.h"
#include "build/sfx_image.h"
#include "build/stub_icon.h"
#include "build/text_block.h"
#include "byte_order.h"
#include "command/text_files.h"
#include "crc32.h"
#include "engine_host/engine_binding.h"
#include "engine_host/engine_callbacks.h"
#include "file_handle.h"
#include "fileid.h"
#include "messages.h"
#include "program.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"
#include "support/file_helpers.h"
#include "ui/boxes.h"
#include "ui/busy_cursor.h"
#include "ui/disk_dialogs.h"
#include "ui/message_loader.h"

#include "tkarc.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <memory>
#include <new>
#include <vector>

namespace {

const char kSourceName[] = "build_sfx";

// The file and its archive must stay below 2 GB: the stub's offsets are
// 32-bit and signed in places. The reserve covers the stub's growth by the
// text block, the section padding and the comment.
constexpr uint64_t kExeSizeLimit = 2000000000;
constexpr uint64_t kExeSizeReserve = 262144;
constexpr DWORD kExclusiveOpenWait = 8000;
constexpr uint32_t kCommentLimit = 8192;
constexpr uint32_t kEndRecordFieldsSize = 18;  // behind the signature
constexpr uint32_t kPeHeadersLimit = 65536;

const char kArchiveUnreadable[] = "Archiv konnte nicht zum Lesen ge\xf6"
                                  "ffnet werden";
const char kExeUnwritable[] = "EXE-Datei konnte nicht zum Schreiben ge\xf6"
                              "ffnet werden";
const char kExeUnsearchable[] = "EXE-Datei konnte nicht durchsucht werden";
const char kExeNotUpdated[] = "EXE-Datei konnte nicht aktualisiert werden";
const char kCommentHoldsEndSignature[] =
    "Der Kommentar enth\xe4lt die Zeichenfolge \"PK\" 5 6, die Zip-Programme als Ende des "
    "Archivs lesen w\xfcrden.\nDie EXE-Datei wurde nicht erstellt: Bitte entfernen Sie diese "
    "Zeichen aus der Kommentardatei.";
const char kWriteProtected[] =
    "EXE-Datei konnte nicht aktualisiert werden. Bitte \xfc"
    "berpr\xfc"
    "fen Sie, ob der Datentr\xe4ger schreibgesch\xfctzt ist.";

// Read as little-endian, the bytes "PK" 5 6 give 0x06054B50. The second value, "PK" 5 5, is the
// digital-signature record, which the scan also accepts in the end record's place.
bool is_end_signature(const uint8_t* bytes) {
  const uint32_t signature = read_u32_le(bytes);
  return signature == 0x06054B50 || signature == 0x05054B50;
}

bool seek(HANDLE file, int64_t offset, DWORD from = FILE_BEGIN) {
  return SeekHandle(file, offset, from) != -1;
}

// Share mode 0 makes this handle exclusive: while it is open, no other open of the same file
// succeeds, not even the builder's own. That is why file_ is closed before each step that reaches
// the file by its path.
OwnedHandle open_read_write(const FidString& path, DWORD creation = OPEN_EXISTING) {
  return OpenFileHandle(path, GENERIC_READ | GENERIC_WRITE, 0, creation);
}

OwnedHandle open_read(const FidString& path, DWORD share) {
  return OpenFileHandle(path, GENERIC_READ, share, OPEN_EXISTING);
}

// The local time as the C library's asctime writes it (a line feed at its
// end).
const char* now_text() {
  const time_t now = time(nullptr);
  // The text stands in a static buffer of the C library that the next call overwrites, so it has
  // to be used at once.
  return asctime(localtime(&now));
}

// The build log beside the archive ("LOG" for its extension), appended to
// in text mode; silent when the log is off.
class BuildLog {
 public:
  ~BuildLog() { close(); }

  bool open(const FidString& archive) {
    FileId log(archive);
    log.SetExtension("LOG", CodePage::kAnsi);
    file_ = _wfopen(log.GetPathText().GetData(), L"a");
    return file_ != nullptr;
  }

  void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // Without an open log this does nothing, so the build steps call line() without asking whether
    // logging is on.
    if (file_ == nullptr)
      return;
    va_list args;
    va_start(args, format);
    vfprintf(file_, format, args);
    va_end(args);
  }

  void close() {
    if (file_ != nullptr)
      fclose(file_);
    file_ = nullptr;
  }

 private:
  FILE* file_ = nullptr;
};

// A name beside the .EXE for the file while it is written.
bool temporary_name_beside(const FidString& exe, FidString* out) {
  // The temporary file goes into the .EXE's own folder so that the move in finish() stays on one
  // volume; MoveFileExW is called there without leave to copy across volumes. With 0 as its
  // number, GetTempFileNameW also creates the empty file, which reserves the name until write_stub
  // opens it with CREATE_ALWAYS.
  FileId folder(exe);
  wchar_t name[MAX_PATH];
  if (!folder.IsValid() ||
      GetTempFileNameW(folder.GetDriveAndDirectory().GetData(), L"tks", 0, name) == 0)
    return false;
  *out = FidString(name);
  return true;
}

// One build from start to end, used once: run() calls the steps in order and each returns false to
// stop the build. From write_stub's first open on, a failing step goes through fail(), so that no
// half-written file stays; before that there is nothing to delete and a plain false is enough.
class SfxBuild {
 public:
  SfxBuild(const uint8_t* image, uint32_t size, bool log_on, const FidString& archive,
           HWND owner)
      : stub_(image), stub_size_(size), log_on_(log_on), archive_(archive), owner_(owner) {}

  // The scan only borrows file_'s handle during the rescan. The member closes it after this body
  // has run, so the borrowed copy is dropped first and cannot be closed again later.
  ~SfxBuild() {
    if (scan_state.handle == file_.Get())
      scan_state.handle = INVALID_HANDLE_VALUE;
  }

  bool run();
  // Closes every handle and deletes what was written; false.
  bool fail();

 private:
  bool check_size();
  bool prepare_first_disk();
  bool write_stub();
  bool read_back();
  bool append_text_block();
  bool find_record();
  bool copy_archive();
  bool wait_for_exclusive_open();
  bool ask_for_first_disk();
  bool rescan();
  bool write_record();
  bool add_section();
  bool write_check_value();
  void verify_end_record();
  bool finish();

  // Its result is false in every case, which lets a step end with "condition ||
  // box_and_fail(text)".
  bool box_and_fail(const char* text) {
    show_error_box("%s", text);
    return fail();
  }

  // Borrowed, not copied: the caller's image has to outlive the build.
  const uint8_t* stub_;
  uint32_t stub_size_;
  const bool log_on_;
  const FidString archive_;
  HWND owner_;

  bool spanning_ = build_settings.spanning != 0;
  FidString exe_;   // the name the file gets
  FidString path_;  // the name it is written under; empty until created
  OwnedHandle file_;
  OwnedHandle source_;
  BuildLog log_;
  std::unique_ptr<uint8_t[]> image_;  // the stub as written, read back
  uint32_t text_length_ = 0;
  int64_t record_offset_ = -1;
  SfxConfigBlock record_ = {};
  bool section_added_ = false;
};

// The order counts. A handle lent to the scan is forgotten before file_ closes it, or
// close_scan_handle would close it a second time; a handle that validation opened and left behind
// by throwing is still closed there. The file is deleted only after its exclusive handle is gone.
// An empty path_ means that there is nothing to delete.
bool SfxBuild::fail() {
  if (scan_state.handle == file_.Get())
    scan_state.handle = INVALID_HANDLE_VALUE;
  file_.Close();
  source_.Close();
  close_scan_handle();
  if (path_.HasText())
    delete_file_forced(path_);
  log_.close();
  return false;
}

bool SfxBuild::check_size() {
  // Share mode 0 also refuses an archive that another program holds open. The handle is closed
  // again at once, since the validation opens the file anew.
  source_ = open_read(archive_, 0);
  if (!source_.IsOpen()) {
    show_error_box("%s", kArchiveUnreadable);
    return false;
  }
  const int64_t size = HandleSize(source_.Get());
  source_.Close();
  // With a stub of 100,000 bytes the archive may have up to 2,000,000,000 - (100,000 + 262,144) =
  // 1,999,637,856 bytes. The reserve is a 64-bit constant, so the sum cannot wrap at 32 bits.
  if (size == -1 || uint64_t(size) > kExeSizeLimit - (stub_size_ + kExeSizeReserve)) {
    show_error_box("%s", load_string_resource(MSG_EXE_OVER_2GB));
    return false;
  }
  return true;
}

// Both ways out return plain false: path_ is still empty here and the log is not open yet, so
// fail() would have nothing to undo.
bool SfxBuild::prepare_first_disk() {
  const char drive[] = {char(build_settings.span_drive), ':', 0};
  const wchar_t wide_drive[] = {wchar_t(build_settings.span_drive), L':', 0};
  TK_PRINT(insert_disk_prompt, 300, load_string_resource(MSG_INSERT_DISK), drive);
  if (show_insert_disk_dialog() == 0)
    return false;
  if (build_settings.wipe_disk && engine::zipwipeDiskette(wide_drive) != 0) {
    if (main_window != nullptr)
      SetForegroundWindow(main_window);
    return false;
  }
  engine::ziplabelDiskette(wide_drive, 1);
  return true;
}

bool SfxBuild::write_stub() {
  // A spanned file is written under its final name on the removable drive. In the other case an
  // existing .EXE stays untouched under its own name until finish() replaces it.
  if (spanning_) {
    path_ = exe_;
  } else if (!temporary_name_beside(exe_, &path_)) {
    show_error_box("%s", kExeUnwritable);
    return false;
  }
  file_ = open_read_write(path_, CREATE_ALWAYS);
  if (!file_.IsOpen()) {
    show_error_box("%s", kExeUnwritable);
    return fail();
  }
  log_.line("Schreibe SFX-Header in Zieldatei.\n");
  if (!WriteAll(file_.Get(), stub_, stub_size_))
    return box_and_fail("Fehler beim Schreiben der EXE-Datei (Datentr\xe4ger voll?)");
  log_.line("SFX-Header in Zieldatei geschrieben.\n");
  // The icon step opens the file by its path, which this exclusive handle would prevent.
  file_.Close();
  return true;
}

bool SfxBuild::read_back() {
  OwnedHandle file = open_read(path_, FILE_SHARE_READ);
  const int64_t size = file.IsOpen() ? HandleSize(file.Get()) : -1;
  // An empty file is refused, and the upper bound keeps the later casts of the size to 32 bits
  // exact.
  bool read = size > 0 && size < UINT32_MAX;
  if (read) {
    image_.reset(new (std::nothrow) uint8_t[size_t(size)]());
    read = image_ != nullptr && ReadAll(file.Get(), image_.get(), uint32_t(size));
  }
  file.Close();
  if (!read)
    return box_and_fail(kExeUnsearchable);
  // From here on the size is that of the stub on disk. If the icon step made a stub of 100,000
  // bytes grow to 102,400, the text block starts at 102,400 and the archive behind that.
  stub_size_ = uint32_t(size);
  return true;
}

// A length of 0 from write_text_block counts as failure. The file stays open until copy_archive
// closes it.
bool SfxBuild::append_text_block() {
  file_ = open_read_write(path_);
  if (!file_.IsOpen())
    return box_and_fail(kExeUnsearchable);
  text_length_ = write_text_block(file_.Get());
  return text_length_ != 0 || fail();
}

bool SfxBuild::find_record() {
  record_offset_ = find_config_block(image_.get(), stub_size_);
  // The second test makes sure that the whole record lies inside the image before memcpy reads it.
  // The offset found in memory also holds in the file, because image_ was read from the file's
  // start and later steps append behind it.
  if (record_offset_ < 0 || stub_size_ - record_offset_ < int64_t(sizeof record_)) {
    show_error_box("Interner Fehler 3");
    log_.line("Blickfang in SFX-Header nicht gefunden!\n");
    return fail();
  }
  // The steps after this change the copy in record_; the file's own record stays as the stub
  // brought it until write_record.
  memcpy(&record_, image_.get() + record_offset_, sizeof record_);
  if (record_.header_version < kSfxHeaderVersion) {
    show_error_box("Alter Self-Extractor-Header gefunden.\nDiese Version von Tarlok "
                   "Self-Extractor erfordert einen neueren Header.");
    log_.line("Alter Self-Extractor-Header gefunden!\n");
    return fail();
  }
  return true;
}

// Waits until nobody else holds the file, trying about every 10 ms for up to 8 seconds and
// handling window messages in between. The trial handle is a temporary and is closed again by the
// time the engine is called.
bool SfxBuild::wait_for_exclusive_open() {
  const DWORD start = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
  // it gives 0x200, or 512 ms.
  while (GetTickCount() - start < kExclusiveOpenWait) {
    pump_messages();
    if (open_read(path_, 0).IsOpen()) {
      pump_messages();
      return true;
    }
    Sleep(10);
  }
  return box_and_fail(kExeUnwritable);
}

bool SfxBuild::copy_archive() {
  source_ = open_read(archive_, FILE_SHARE_READ);
  if (!source_.IsOpen())
    return box_and_fail(kArchiveUnreadable);
  log_.line("Kopiere Archiv in Zieldatei.\n");
  source_.Close();
  // The engine gets names, not handles, and opens the files itself; an exclusive handle left open
  // here would shut it out.
  file_.Close();

  FidString target = path_;
  // A spanned build without span_exe keeps the .EXE to the stub and its text block and sends the
  // archive to a .zip of its own on the same drive. A file already there under that name is
  // deleted first.
  if (spanning_ && !build_settings.span_exe) {
    target = path_on_span_drive(archive_, ".zip");
    DeleteFileW(target.GetData());
  }
  ZipOptions request;
  memset(&request, 0, sizeof request);
  request.action = kSplitDescriptorsFilled + (spanning_ ? kSplitToParts : kSplitAppended);
  request.work_folder = nullptr;
  // The request points into archive_ and target without owning them, so both have to live until
  // zipsplit returns.
  request.archive = archive_.GetData();
  request.new_archive = target.GetData();
  if (!wait_for_exclusive_open())
    return false;
  engine::zipsplit(&request);
  // A cancelled copy counts as failed even when the engine reports 0. run() clears cancel_flag at
  // its start, so a cancel from an earlier build has no effect here.
  return (!cancel_flag && request.result == 0) || fail();
}

// The .EXE and its record lie on the first disk, so that disk has to be back in the drive before
// run() opens path_ again. The question repeats until the label check answers 1; Cancel ends the
// build.
bool SfxBuild::ask_for_first_disk() {
  const char root[] = {char(build_settings.span_drive), ':', '\\', 0};
  while (check_first_disk_label(root) != 1)
    if (builder_seam().message_box(main_window, load_string_resource(MSG_INSERT_DISK_1),
                                   kProgramTitle, MB_OKCANCEL) == IDCANCEL)
      return fail();
  return true;
}

bool SfxBuild::rescan() {
  // The archive starts right behind the text block: a stub of 102,400 bytes and a text of 600 put
  // it at 103,000.
  if (!seek(file_.Get(), int64_t(stub_size_) + text_length_))
    return box_and_fail(kExeUnsearchable);
  // The scan adds to this total, which still holds the sum from the validation; without the reset
  // each entry would count twice.
  build_options.total_size = 0;
  scan_state.handle = file_.Get();
  scan_state.path = path_;
  // When this throws, scan_state still holds file_'s handle. fail(), called from build_sfx, drops
  // it before closing the file.
  scan_archive();
  scan_state.handle = INVALID_HANDLE_VALUE;
  return seek(file_.Get(), record_offset_) || box_and_fail(kExeUnsearchable);
}

// Expects the file position at record_offset_, where run() or rescan() has put it. A spanned build
// is not rescanned, so its total size and end record offset are those the validation found in the
// source archive.
bool SfxBuild::write_record() {
  SfxRecordValues values;
  values.text_block_offset = stub_size_;
  values.archive_offset = stub_size_ + text_length_;
  values.end_record_offset = build_options.end_record_offset;
  values.total_size = build_options.total_size;
  // The flags announce the section before add_section has added it, so section_added_ has to be
  // settled before this call.
  values.flags = sfx_flags(section_added_);
  values.entry_point = stub_entry_point(image_.get(), stub_size_);
  fill_config_block(&record_, values);
  while (!builder_seam().write_file(file_.Get(), &record_, sizeof record_)) {
    if (builder_seam().message_box(main_window, kWriteProtected, kProgramTitle,
                                   MB_OKCANCEL | MB_ICONSTOP) != IDOK)
      return fail();
    // A new handle starts at offset 0, so the position has to be set again before the next try
    // writes the record.
    file_.Close();
    file_ = open_read_write(path_);
    if (!file_.IsOpen() || !seek(file_.Get(), record_offset_))
      return box_and_fail(kExeUnsearchable);
  }
  return true;
}

bool SfxBuild::add_section() {
  // Both helpers open the file by its path. The first changes the headers and reports how many
  // bytes of padding the file then needs; the second appends them.
  file_.Close();
  uint32_t padding = 0;
  if (!add_sfx_section(path_, stub_size_, &padding) || !append_section_padding(path_, padding)) {
    show_error_box("%s", load_string_resource(MSG_SECTION_TABLE_FAILED));
    return fail();
  }
  file_ = open_read_write(path_);
  return file_.IsOpen() || box_and_fail(kExeUnsearchable);
}

// Has to come after write_record and add_section: both change bytes before the archive, and this
// range is what the check value covers.
bool SfxBuild::write_check_value() {
  log_.line("Berechne CRC\n");
  if (!seek(file_.Get(), 0))
    return box_and_fail(kExeUnsearchable);
  const uint32_t covered = record_.archive_offset;
  // achBuf is shared beyond this build and only grows here. The new pointer goes into grown first,
  // so when HeapReAlloc fails the old block and its size still belong together.
  if (achBuf_size < covered) {
    uint8_t* grown = static_cast<uint8_t*>(
        achBuf != nullptr ? HeapReAlloc(GetProcessHeap(), 0, achBuf, covered)
                          : HeapAlloc(GetProcessHeap(), 0, covered));
    if (grown == nullptr) {
      builder_seam().message_box(nullptr, "achBuf allocation error", nullptr, MB_OK);
      return fail();
    }
    achBuf = grown;
    achBuf_size = covered;
  }
  if (!ReadAll(file_.Get(), achBuf, covered))
    return box_and_fail("Daten in der EXE-Datei konnten nicht gelesen werden");
  const uint32_t check = sfx_check_value(achBuf, covered, section_added_);
  log_.line("CRC-Wert f\xfcr SFX-Header ist %8.8lX\n", static_cast<unsigned long>(check));
  // Only the four bytes of the crc field are written; the rest of the record stays as write_record
  // left it.
  if (!seek(file_.Get(), record_offset_ + offsetof(SfxConfigBlock, crc)))
    return box_and_fail(kExeUnsearchable);
  uint8_t value[4];
  // The condition groups as (no_crc || spanning_) ? 0 : check, so a build without a check value
  // and a spanned one both store 0.
  write_u32_le(value, build_settings.no_crc || spanning_ ? 0 : check);
  if (!WriteAll(file_.Get(), value, sizeof value))
    return box_and_fail(kExeNotUpdated);
  file_.Close();
  return true;
}

// Warnings only: the file is written, but its end record is not where the
// rescan found it.
void SfxBuild::verify_end_record() {
  // Looks under path_, still the temporary name at this point, so it has to run before finish()
  // moves the file.
  OwnedHandle file = open_read(path_, FILE_SHARE_READ);
  if (!file.IsOpen())
    return;
  if (SeekHandle(file.Get(), record_.end_record_offset) != record_.end_record_offset)
    show_error_box("Interner Fehler 13");
  uint8_t signature[4] = {};
  if (!ReadAll(file.Get(), signature, sizeof signature) || !is_end_signature(signature))
    show_error_box("Archiv wurde ge\xe4ndert");
}

bool SfxBuild::finish() {
  if (spanning_)
    return true;
  // write_check_value has closed file_ by now; the move would fail while that exclusive handle was
  // open.
  if (!MoveFileExW(path_.GetData(), exe_.GetData(), MOVEFILE_REPLACE_EXISTING))
    return box_and_fail(kExeUnwritable);
  return true;
}

bool SfxBuild::run() {
  cancel_flag = 0;
  if (owner_ != nullptr)
    progress_window = owner_;
  register_engine_callbacks();
  // The size is checked before the validation walks the archive. When the scan refuses by
  // throwing, build_sfx catches it and fail() closes the scan's handle.
  if (!check_size() || !validate_archive(build_settings.archive, false))
    return false;
  // Valid only now: validate_archive settles the name of the .EXE.
  exe_ = build_settings.exe;
  if (spanning_ && !prepare_first_disk())
    return false;

  // Asked before anything is written, so a refused comment leaves no file behind.
  if (build_options.comment_option && comment_holds_end_signature()) {
    show_error_box("%s", kCommentHoldsEndSignature);
    return false;
  }

  TK_ASSERT(FileId(archive_).IsValid());
  if (log_on_) {
    if (!log_.open(archive_)) {
      show_error_box("LOG-Datei konnte nicht ge\xf6"
                     "ffnet werden");
      return false;
    }
    log_.line("Tarlok Self-Extractor um %s gestartet", now_text());
    log_.line("Archiv %s ist von Tarlok Self-Extractor akzeptiert worden\n",
              archive_.GetAnsi());
  }
  if (!write_stub())
    return false;
  // A failed icon does not end the build; the file keeps the icon it has.
  if (!apply_icon_file(path_))
    log_.line("Symboldatei %s nicht verwendet: Standardsymbol beibehalten.\n",
              build_settings.icon_file.GetAnsi());
  if (!read_back() || !append_text_block() || !find_record() || !copy_archive())
    return false;
  if (spanning_ && disk_requested && !ask_for_first_disk())
    return false;

  file_ = open_read_write(path_, OPEN_ALWAYS);
  if (!file_.IsOpen()) {
    show_error_box("%s", kExeUnwritable);
    // A spanned file stays on its disk as the engine left it.
    if (spanning_)
      path_.MakeEmpty();
    return fail();
  }
  // Comes after the copy because the comment belongs behind the end record, and before
  // write_record because it fills the comment fields of record_. A failure is logged and the build
  // goes on without ending here.
  if (build_options.comment_option && !write_archive_comment(file_.Get(), &record_))
    log_.line("Kommentar %s nicht hinzugef\xfcgt.\n", build_options.comment_file.GetAnsi());
  log_.line("Kopiervorgang beendet. Aktualisiere Blickfang.\n");
  // A spanned build skips the rescan and relies on this seek for write_record; the rescan moves
  // the position and sets it back itself.
  if (!seek(file_.Get(), record_offset_))
    return box_and_fail(kExeUnsearchable);
  if (!spanning_ && !rescan())
    return false;
  section_added_ = build_settings.add_section && !spanning_;
  if (!write_record())
    return false;
  if (section_added_ && !add_section())
    return false;
  if (!write_check_value())
    return false;
  log_.line("Tarlok Self-Extractor beendet - Datei %s um %s erstellt.\n", exe_.GetAnsi(),
            now_text());
  log_.close();
  if (!spanning_)
    verify_end_record();
  return finish();
}

// The headers of a PE image as far as they can reach.
bool read_headers(HANDLE file, std::vector<uint8_t>* headers, uint64_t* file_size) {
  const int64_t size = HandleSize(file);
  if (size == -1)
    return false;
  *file_size = uint64_t(size);
  // A file of 5,000 bytes is read whole, a larger one up to 65,536 bytes. The handle has to stand
  // at the file's start, as a newly opened one does.
  headers->resize(size_t(*file_size < kPeHeadersLimit ? *file_size : kPeHeadersLimit));
  return ReadAll(file, headers->data(), uint32_t(headers->size()));
}

}  // namespace

// After the cleanup the exception goes on to the caller, so a refusal by the scan is not mistaken
// for a plain result.
int build_sfx(const uint8_t* image, uint32_t size, bool build_log, const FidString& archive,
              HWND owner) {
  SfxBuild build(image, size, build_log, archive, owner);
  try {
    return build.run();
  } catch (...) {
    // A refusal of the rescan: its box was shown; nothing stays.
    build.fail();
    throw;
  }
}

namespace {

bool holds_end_signature(const char* text, uint32_t size) {
  // The signature may begin at any byte, so the search moves one byte at a time. Writing the bound
  // as i + 4 <= size keeps texts under four bytes out of the loop, where size - 4 would wrap
  // around.
  for (uint32_t i = 0; i + 4 <= size; ++i)
    if (read_u32_le(reinterpret_cast<const uint8_t*>(text) + i) == 0x06054B50)
      return true;
  return false;
}

}  // namespace

// False also when the comment cannot be read: write_archive_comment reads the file again later and
// reports the error then.
bool comment_holds_end_signature() {
  uint32_t size = kCommentLimit;
  std::unique_ptr<char[]> comment(new (std::nothrow) char[size + 4]());
  return comment != nullptr &&
         read_text_file(build_options.comment_file, comment.get(), &size, kCommentLimit) ==
             kTextFileRead &&
         holds_end_signature(comment.get(), size);
}

bool write_archive_comment(HANDLE file, SfxConfigBlock* record) {
  const FidString& path = build_options.comment_file;
  const int64_t comment_size = file_length_of(path);
  // A file of 300 bytes asks for 300; one that is empty, unreadable or has 8,192 bytes or more
  // asks for the limit and leaves the verdict to read_text_file.
  uint32_t size = comment_size > 0 && comment_size < kCommentLimit ? uint32_t(comment_size)
                                                                   : kCommentLimit;
  std::unique_ptr<char[]> comment(new (std::nothrow) char[size + 4]());
  if (comment == nullptr) {
    show_error_box("%s", load_string_resource(MSG_ARCHIVE_COMMENT_FAILED));
    return false;
  }
  const TextFileResult read = read_text_file(path, comment.get(), &size, kCommentLimit);
  if (read != kTextFileRead) {
    report_text_file_error(path, read, kCommentLimit);
    return false;
  }

  // Searches backwards from the last four bytes, one byte at a time, down to offset 0. In a file
  // of 50,000 bytes without a comment the 22-byte end record starts at 49,978, so the search
  // begins at 49,996 and finds it 18 steps later.
  int64_t at = SeekHandle(file, -4, FILE_END);
  uint8_t bytes[kEndRecordFieldsSize];
  bool found = at != -1 && ReadAll(file, bytes, 4);
  while (found && !is_end_signature(bytes))
    found = at > 0 && seek(file, --at) && ReadAll(file, bytes, 4);
  found = found && ReadAll(file, bytes, sizeof bytes);
  if (found) {
    // The last two of these 18 bytes are the length of the comment. The seek then goes back over
    // all 18 and writes them anew with only that length changed.
    write_u16_le(bytes + sizeof bytes - 2, uint16_t(size));
    found = seek(file, -int64_t(sizeof bytes), FILE_CURRENT) &&
            WriteAll(file, bytes, sizeof bytes);
    // The position is now just behind the fixed part of the record, where the comment begins:
    // 49,978 + 22 = 50,000 in the example above.
    const int64_t comment_offset = found ? SeekHandle(file, 0, FILE_CURRENT) : 0;
    // Cutting the file here removes what is left of an earlier, longer comment.
    found = found && comment_offset != -1 && WriteAll(file, comment.get(), size) &&
            SetEndOfFile(file);
    record->comment_offset = uint32_t(comment_offset);
  }
  if (!found) {
    show_error_box("%s", load_string_resource(MSG_ARCHIVE_COMMENT_FAILED));
    return false;
  }
  uint32_t lines = 0;
  uint32_t width = 0;
  uint32_t run = 0;
  // Counts the line feeds and keeps the longest stretch between them: "ab", line feed, "abcd",
  // line feed gives 2 lines and a width of 4.
  for (uint32_t i = 0; i < size; ++i) {
    if (comment[i] == '\n') {
      ++lines;
      width = run > width ? run : width;
      run = 0;
    } else {
      ++run;
    }
  }
  record->comment_lines = uint8_t(lines);
  record->comment_width = uint8_t(width);
  return true;
}

bool add_sfx_section(const FidString& path, uint32_t stub_size, uint32_t* padding) {
  OwnedHandle file =
      OpenFileHandle(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  if (!file.IsOpen())
    return false;
  std::vector<uint8_t> headers;
  uint64_t file_size = 0;
  // The headers are changed in memory and written back at the same length, so nothing behind them
  // moves. If add_section_header refuses them, the chain stops before the write and the file stays
  // as it was.
  const bool added =
      read_headers(file.Get(), &headers, &file_size) &&
      add_section_header(headers.data(), uint32_t(headers.size()), stub_size, file_size,
                         padding) &&
      seek(file.Get(), 0) && WriteAll(file.Get(), headers.data(), uint32_t(headers.size()));
  return added;
}

bool append_section_padding(const FidString& path, uint32_t count) {
  OwnedHandle file = open_read_write(path);
  if (!file.IsOpen())
    return false;
  // The extra byte keeps the allocation from being empty when count is 0; only count bytes are
  // written.
  std::unique_ptr<uint8_t[]> zeros(new (std::nothrow) uint8_t[count + 1]());
  return zeros != nullptr && seek(file.Get(), 0, FILE_END) &&
         WriteAll(file.Get(), zeros.get(), count);
}

// True also when no icon was asked for or this Windows is left out, so run() logs a message only
// when an icon was really tried and failed.
bool apply_icon_file(const FidString& path) {
  if (!build_settings.icon_file.HasText() || !build_settings.nt_family || build_settings.nt_5_2)
    return true;
  if (replace_stub_icon(path, build_settings.icon_file, 1, true))
    return true;
  if (icon_not_an_icon_file)
    show_error_box("%s", load_string_resource(MSG_ICON_NOT_32X32));
  else if (icon_too_large)
    show_error_box("%s", load_string_resource(MSG_ICON_TOO_LARGE));
  return false;
}

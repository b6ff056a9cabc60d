// TKARC.DLL as its hosts see it: every export with its calling convention,
// the request records the exports take and the callback types of the
// set-up exports. The one engine header that a program outside the engine
// includes (the builder, tkhost, the fake engines of the builder's tests).
//
// Every export and every callback uses the C calling convention, spelled
// out as TK_CALL (the i686 default, but the interface must not depend on
// it). A host that binds the library at run time takes each pointer type
// from its export: decltype(&zipsplit).
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#define TK_CALL __cdecl

class FidString;
class TkDiscWriter;
struct CentralHeaderRecord;
struct DiscWriteBlock;
struct EndRecordInfo;
struct SplitSizeBlock;
struct ZipNamePattern;

// ---------------------------------------------------------------------------
// The callback types of the set-up exports.

// zip_init
using EditEntryCommentFn = char*(TK_CALL*)(const wchar_t* entry_name, char* comment_buffer,
                                            unsigned buffer_size);
using EditArchiveCommentFn = char*(TK_CALL*)(char* comment_buffer, unsigned buffer_size);
using ShowStatusFn = void(TK_CALL*)(int kind, const char* text);
// The kinds of show_status's lines: a status line; the current item's
// short line; its long line, the log line of a finished step. The disc
// writer's display (kind 25) goes to disc_ui_event (code 4) instead.
constexpr int kStatusLine = 0;
constexpr int kStatusItem = 23;
constexpr int kStatusLog = 24;
constexpr int kStatusDiscDisplay = 25;
using ReportErrorFn = void(TK_CALL*)(int error_class, const char* text);
using ReportWarningFn = void(TK_CALL*)(const char* text, int flag);
using PollCancelFn = int(TK_CALL*)();
using StartProgressFn = void(TK_CALL*)(unsigned range);
using SetProgressFn = void(TK_CALL*)(unsigned position);
using ReservedHookFn = void*;
using ShowMessageBoxFn = int(TK_CALL*)(HWND owner, const char* text, const char* caption,
                                       unsigned style);
using NotifyFailureFn = void(TK_CALL*)(const char* source_file, int line);
using SaveRestoreStatusFn = void(TK_CALL*)(int save);
// The drive is a wide text such as "A:"; the prompt holds %d (the disk
// number) and %s (the drive), which the host fills.
using AskInsertDiskFn = int(TK_CALL*)(int disk_number, const wchar_t* drive,
                                      const char* prompt_format);
using AskInsertDiskTextFn = int(TK_CALL*)(const char* text);
// (part just finished, folder of the parts, bytes needed in the next part,
// asked before, capacity 260, buffer for the new folder) -> 0 gives up.
using AskPartNameFn = int(TK_CALL*)(int part_number, const wchar_t* folder,
                                    unsigned bytes_needed, int asked_before, int capacity,
                                    wchar_t* new_folder);
using LookupStringFn = int(TK_CALL*)(unsigned message_id, char* buffer, int buffer_size);
// value is a number, or for code 4 a text pointer: pointer-wide.
using DiscUiEventFn = void(TK_CALL*)(int code, intptr_t value);

// unzip_init
using WriteOutputDataFn = unsigned(TK_CALL*)(const uint8_t* data, unsigned size);
using ReportEndRecordFn = void(TK_CALL*)(const char* archive_comment, const EndRecordInfo* end);
using ListEntryFn = void(TK_CALL*)(const CentralHeaderRecord* header, const wchar_t* name,
                                   int zero, const char* archive_comment,
                                   const EndRecordInfo* end);
using PrintCodedMessageFn = void(TK_CALL*)(int code, const char* text);
using PrintMessageFn = void(TK_CALL*)(const char* text);
using AnnounceEntryFn = void(TK_CALL*)(const wchar_t* name);
using AskForDiskFn = int(TK_CALL*)(int disk_number, const wchar_t* drive,
                                   const char* prompt_format);
using AskOverwriteFn = int(TK_CALL*)(const wchar_t* name, uint16_t dos_time, uint16_t dos_date,
                                     uint64_t uncompressed_size);
using AskAboutFileFn = int(TK_CALL*)(const wchar_t* name);
// (expected folder, folder buffer of 260, part number from 1, five
// candidate names of 260, candidate count, chosen position out) -> 0 cancels.
using LocatePartFn = int(TK_CALL*)(const wchar_t* expected_folder, wchar_t* folder_buffer,
                                   int part_number, const wchar_t* const* candidates, int count,
                                   int* chosen_position);
using AskNextSplitPartFn = int(TK_CALL*)(const char* prompt, wchar_t* part_name);
using ReportExtractProgressFn = int(TK_CALL*)(uint64_t value);
using AskPasswordFn = int(TK_CALL*)(const wchar_t* entry_name, char* buffer, int size,
                                    int retry);
// ask_password's answers: none (the entry is not decrypted), a password in
// the buffer (NUL-terminated), or cancel; the engine's buffer is
// kAskPasswordSize bytes.
constexpr int kPasswordNone = 0;
constexpr int kPasswordGiven = 1;
constexpr int kPasswordCancel = 2;
constexpr uint32_t kAskPasswordSize = 100;

// uncompress_init
struct UncompressFileInfo;
using ShowUncompressStatusFn = void(TK_CALL*)(const char* text);
// Only on Windows 3.10, when the output names a loaded module: 1 skips it.
using QueryUncompressFileFn = int32_t(TK_CALL*)(const wchar_t* path);
// 1 overwrite, 2 overwrite this and every later one, 3 skip; else the run
// ends with code 2.
using AskUncompressOverwriteFn = int32_t(TK_CALL*)(UncompressFileInfo* info);
using ReportUncompressProgressFn = void(TK_CALL*)(uint64_t bytes);

// ---------------------------------------------------------------------------
// ZipOptions: the one request record of the zip side (zip, zipsplit,
// redozip), with the blocks it points to: ZipNamePattern (the include and
// exclude lists), SplitSizeBlock and DiscWriteBlock.
//
// The records cross the library boundary, so their i686 layout is fixed:
// ZipOptions is 144 bytes of thirty-six little-endian 32-bit fields with
// 32-bit pointers. On x86_64 the pointer fields take their natural size and
// alignment; both layouts are asserted below. A host zeroes the record and
// sets what it needs; every text belongs to the host and stays valid for
// the whole call; the engine writes only `result`. Fields marked "not read"
// keep their place.
struct ZipOptions {
  int32_t result;                // out: 0 success, 18 some sources skipped, else an error code
  uint32_t move_sources;         // delete the sources of what was added or replaced
  int32_t method;                // -1 automatic, 0 stored, 8, 9, 12, 98
  int32_t level;                 // 1 to 9
  int32_t action;                // zip: 1 add, 2 update, 3 freshen, 4 delete;
                                 // zipsplit: split mode 0-8; redozip: 11
  const wchar_t* work_folder;    // temporary output's folder; null: the archive's own
  const wchar_t* archive;
  const wchar_t* new_archive;
  HWND owner_window;             // owner of every box; also decides how an interruption shows
  HINSTANCE resource_module;     // message texts of this call; null: the library's
  const ZipNamePattern* include_list;
  uint32_t not_read_44;
  uint32_t not_read_48;
  uint32_t dos_names;            // store short 8.3 names
  uint32_t span_new_archive;     // span a new archive over removable disks
  uint32_t not_read_60;
  int32_t encryption;            // 0 none, 1 traditional, 2-4 AES-128/192/256
  const char* password;          // ANSI; read only when encryption is not 0
  uint32_t include_hidden_system;
  uint32_t archive_bit_only;
  uint32_t reset_archive_bit;
  const ZipNamePattern* exclude_list;
  uint32_t omit_attributes;
  int32_t archive_time_mode;     // 0 time of writing, 1 archive_time or latest entry, 2 old
  uint32_t after_date;           // DOS date-time; not a valid date: no bound
  uint32_t before_date;
  uint32_t dry_run;
  int32_t label_drive;           // a drive letter whose label becomes an entry; 0 none
  int32_t comment_mode;          // 0 none, 1 select and edit, 2 added or replaced, 3 added
  uint32_t edit_archive_comment;
  uint32_t repair;
  SplitSizeBlock* split_size;    // read only when readable and signed "SPLT"
  uint32_t archive_time;         // DOS date-time for every header of the run
  DiscWriteBlock* disc_write;    // readable, writable and signed "CDWR", or null
  uint32_t not_read_136;
  uint32_t not_read_140;
};

// One node of an include or exclude list (host memory).
struct ZipNamePattern {
  const ZipNamePattern* next;
  const wchar_t* pattern;        // name or pattern with "*" and "?"; "/" read as "\"
  const wchar_t* base_folder;    // include lists, path modes 5 and 7
  int32_t path_mode;             // include lists: 1 to 7
  uint32_t recurse;
};

// Optional part size of a split output.
struct SplitSizeBlock {
  char signature[4];             // "SPLT"
  uint32_t enabled;
  int64_t part_size;             // at least 65,536
};

// Optional CD or DVD writing of a new archive.
struct DiscWriteBlock {
  char signature[4];             // "CDWR"
  int32_t status;                // written by the engine: 1100, 1101, then the writer's result
  uint32_t close_last_disc;
  int32_t speed_mode;            // 0 unchanged, 49 middle, 99 lowest
  uint32_t one_disc_only;
  TkDiscWriter* writer;
};

static_assert(sizeof(SplitSizeBlock) == 16, "SplitSizeBlock layout");
static_assert(offsetof(SplitSizeBlock, part_size) == 8, "SplitSizeBlock layout");

#if defined(_WIN64)
// Natural layout: pointers of 8 bytes on 8-byte boundaries.
static_assert(sizeof(ZipOptions) == 200, "ZipOptions natural layout");
static_assert(offsetof(ZipOptions, split_size) == 168, "ZipOptions natural layout");
static_assert(sizeof(ZipNamePattern) == 32, "ZipNamePattern natural layout");
static_assert(sizeof(DiscWriteBlock) == 32, "DiscWriteBlock natural layout");
#else
static_assert(sizeof(ZipOptions) == 144, "ZipOptions layout");
static_assert(offsetof(ZipOptions, result) == 0, "ZipOptions layout");
static_assert(offsetof(ZipOptions, move_sources) == 4, "ZipOptions layout");
static_assert(offsetof(ZipOptions, method) == 8, "ZipOptions layout");
static_assert(offsetof(ZipOptions, level) == 12, "ZipOptions layout");
static_assert(offsetof(ZipOptions, action) == 16, "ZipOptions layout");
static_assert(offsetof(ZipOptions, work_folder) == 20, "ZipOptions layout");
static_assert(offsetof(ZipOptions, archive) == 24, "ZipOptions layout");
static_assert(offsetof(ZipOptions, new_archive) == 28, "ZipOptions layout");
static_assert(offsetof(ZipOptions, owner_window) == 32, "ZipOptions layout");
static_assert(offsetof(ZipOptions, resource_module) == 36, "ZipOptions layout");
static_assert(offsetof(ZipOptions, include_list) == 40, "ZipOptions layout");
static_assert(offsetof(ZipOptions, not_read_44) == 44, "ZipOptions layout");
static_assert(offsetof(ZipOptions, not_read_48) == 48, "ZipOptions layout");
static_assert(offsetof(ZipOptions, dos_names) == 52, "ZipOptions layout");
static_assert(offsetof(ZipOptions, span_new_archive) == 56, "ZipOptions layout");
static_assert(offsetof(ZipOptions, not_read_60) == 60, "ZipOptions layout");
static_assert(offsetof(ZipOptions, encryption) == 64, "ZipOptions layout");
static_assert(offsetof(ZipOptions, password) == 68, "ZipOptions layout");
static_assert(offsetof(ZipOptions, include_hidden_system) == 72, "ZipOptions layout");
static_assert(offsetof(ZipOptions, archive_bit_only) == 76, "ZipOptions layout");
static_assert(offsetof(ZipOptions, reset_archive_bit) == 80, "ZipOptions layout");
static_assert(offsetof(ZipOptions, exclude_list) == 84, "ZipOptions layout");
static_assert(offsetof(ZipOptions, omit_attributes) == 88, "ZipOptions layout");
static_assert(offsetof(ZipOptions, archive_time_mode) == 92, "ZipOptions layout");
static_assert(offsetof(ZipOptions, after_date) == 96, "ZipOptions layout");
static_assert(offsetof(ZipOptions, before_date) == 100, "ZipOptions layout");
static_assert(offsetof(ZipOptions, dry_run) == 104, "ZipOptions layout");
static_assert(offsetof(ZipOptions, label_drive) == 108, "ZipOptions layout");
static_assert(offsetof(ZipOptions, comment_mode) == 112, "ZipOptions layout");
static_assert(offsetof(ZipOptions, edit_archive_comment) == 116, "ZipOptions layout");
static_assert(offsetof(ZipOptions, repair) == 120, "ZipOptions layout");
static_assert(offsetof(ZipOptions, split_size) == 124, "ZipOptions layout");
static_assert(offsetof(ZipOptions, archive_time) == 128, "ZipOptions layout");
static_assert(offsetof(ZipOptions, disc_write) == 132, "ZipOptions layout");
static_assert(offsetof(ZipOptions, not_read_136) == 136, "ZipOptions layout");
static_assert(offsetof(ZipOptions, not_read_140) == 140, "ZipOptions layout");
static_assert(sizeof(ZipNamePattern) == 20, "ZipNamePattern layout");
static_assert(offsetof(ZipNamePattern, path_mode) == 12, "ZipNamePattern layout");
static_assert(offsetof(ZipNamePattern, recurse) == 16, "ZipNamePattern layout");
static_assert(sizeof(DiscWriteBlock) == 24, "DiscWriteBlock layout");
static_assert(offsetof(DiscWriteBlock, one_disc_only) == 16, "DiscWriteBlock layout");
static_assert(offsetof(DiscWriteBlock, writer) == 20, "DiscWriteBlock layout");
#endif


// ---------------------------------------------------------------------------
// TkDiscWriter: a CD or DVD writer that a host hands in with a
// DiscWriteBlock. The zip run puts the parts of a new archive onto discs
// only through it; the library never makes one for a request.
//
// The object crosses the library's boundary as a C++ object, so its
// virtual table is part of the interface: the operations keep the order
// below for good (one that lost its use keeps its place), and FidString
// travels in the signatures. A host that hands one in is therefore built
// with the library's own compiler, mingw-w64 g++, and links the same
// common library. GCC gives the virtual destructor two table entries (the
// complete and the deleting destructor), so DriveCount is entry 2 and
// every later operation follows in turn.
//
// Unless its comment says otherwise, an operation returns true on success
// and stores a kDiscError code as the last error on failure. The caller
// uses the object from one thread; a burn or an erase ends on the
// writer's own threads, which only mark it ended.
class TkDiscWriter {
 public:
  virtual ~TkDiscWriter() {}
  // The number of writer drives found.
  virtual int DriveCount() = 0;
  // The drive of writer `index`: its letter and a colon ("E:").
  virtual bool DriveName(int index, FidString& out) = 0;
  // Selects the writer whose drive letter is the path's first character.
  virtual bool SelectDriveByPath(FidString path) = 0;
  virtual bool SelectDrive(int index) = 0;
  // The drive of writer 0.
  virtual bool FirstDriveName(FidString& out) = 0;
  // At least one writer drive was found (no error code).
  virtual bool HasDrives() = 0;

  // The operations on the selected writer's tray and medium.
  // LockTray needs a ready medium, then prevents its removal.
  virtual bool LockTray() = 0;
  // Loads the medium (closes the tray).
  virtual bool CloseTray() = 0;
  virtual bool UnlockTray() = 0;
  // Unlocks a locked tray, then ejects.
  virtual bool Eject() = 0;
  // The complete sessions on the medium (0: blank).
  virtual bool SessionCount(int* count) = 0;
  // The medium's type (kMedium...).
  virtual bool MediaType(int* type) = 0;
  // A medium is present and ready (no error code).
  virtual bool IsMediaReady() = 0;
  // The medium's type, or kMediumUnknown when it cannot be told.
  virtual int MediaTypeIfReady() = 0;
  // The medium can be written, or can be erased.
  virtual bool IsUsableMedia() = 0;
  // CD-R, CD-RW, DVD-R or DVD+R.
  virtual bool IsSupportedMedia() = 0;
  // CD-RW, DD CD-RW, DVD-RW, DVD+RW or DVD-RAM.
  virtual bool IsRewritableMedia() = 0;
  // The block size and the total and free space in blocks and bytes; any
  // of them may be null. Always true.
  virtual bool GetCapacity(uint32_t* block_size, uint32_t* total_blocks, uint64_t* total_bytes,
                           uint32_t* free_blocks, uint64_t* free_bytes) = 0;

  // The disc image.
  // Empties the image's file tree.
  virtual bool ClearImage() = 0;
  // Keeps its place in the table; does nothing and answers false.
  virtual bool ReservedOperation() = 0;
  // Makes the empty folder `name` in the image's folder `disc_folder`.
  virtual bool AddFolder(FidString name, FidString disc_folder) = 0;
  // Adds a file, or a folder with its tree, to the image's folder
  // `disc_folder`.
  virtual bool AddPath(FidString source, FidString disc_folder) = 0;
  // The volume label (narrow text); null or empty: none. Always true.
  virtual bool SetVolumeLabel(const char* label) = 0;

  // Erasing and burning. A start returns at once; the Wait operations
  // wait up to `milliseconds` (INFINITE: no limit) and return the wait's
  // result: WAIT_OBJECT_0 once the erase or burn has ended, with its
  // error (0 or a kDiscError code) in *error; else WAIT_TIMEOUT or
  // WAIT_FAILED with *error untouched. Before any start they return
  // WAIT_OBJECT_0 at once (with an error, since nothing succeeded).
  // Starts erasing a rewritable medium, fully unless `quick`.
  virtual bool StartErase(bool quick) = 0;
  virtual uint32_t WaitErase(uint32_t milliseconds, int* error) = 0;
  // Sets the image writer's option flag.
  virtual bool SetImageOption(bool flag) = 0;
  // Starts burning the image, after the medium's last session when it has
  // one; *blocks: the image's size in blocks (0 when it did not start).
  virtual bool StartBurn(uint32_t* blocks, bool close_session) = 0;
  virtual uint32_t WaitBurn(uint32_t milliseconds, int* error) = 0;
  // The writer's state (kDiscState...; other values 3, 6, 7 are busy
  // states of the writer without a use here). No error code.
  virtual int GetState() = 0;
  virtual int LastError() = 0;
  // Blocks written so far by the running or the last burn.
  virtual uint32_t GetProgress() = 0;
  // Aborts a burn while it writes (the last error becomes
  // kDiscErrorAborted); false in any other state, with no code.
  virtual bool Abort() = 0;

  // Write speeds in kB/s (176 kB/s is a CD's 1x).
  virtual bool MaxWriteSpeed(uint16_t* speed) = 0;
  virtual bool WriteSpeed(uint16_t* speed) = 0;
  // Sets the write speed (0: the fastest) and answers whether the drive
  // now writes at it; a speed outside 0 to 65,535 gives false, no code.
  virtual bool SetWriteSpeed(int speed) = 0;
  virtual bool IsDriveSelected() = 0;
  // Stores `code` as the last error and returns `value`.
  virtual bool SetError(int code, bool value) = 0;
};

// The medium types of MediaType and MediaTypeIfReady.
constexpr int kMediumCdRom = 0;
constexpr int kMediumDvdRom = 1;
constexpr int kMediumCdR = 2;
constexpr int kMediumCdRw = 3;
constexpr int kMediumDdCdR = 4;
constexpr int kMediumDdCdRw = 5;
constexpr int kMediumDvdR = 6;
constexpr int kMediumDvdRw = 7;
constexpr int kMediumDvdPlusR = 8;
constexpr int kMediumDvdPlusRw = 9;
constexpr int kMediumDvdRam = 10;
constexpr int kMediumUnknown = 11;

// The states of GetState that a caller acts on.
constexpr int kDiscStateIdle = 0;
constexpr int kDiscStateWriting = 1;
constexpr int kDiscStateErasing = 2;
constexpr int kDiscStateClosing = 4;      // the end of a burn: the session is closed
constexpr int kDiscStateLayingOut = 5;    // the image is laid out before a burn
constexpr int kDiscStateStarting = 8;     // a burn or erase just started, no word yet

constexpr uint32_t kDiscBlockSize = 2048;

// The last error codes (the caller turns them into messages), which the
// engine also leaves in DiscWriteBlock::status.
constexpr int kDiscErrorNotErasable = 1002;     // erase not started
constexpr int kDiscErrorNotWritable = 1003;     // burn not started
constexpr int kDiscErrorEject = 1004;
constexpr int kDiscErrorImportSessions = 1006;  // taking the medium's sessions into the image
constexpr int kDiscErrorAddToImage = 1007;      // adding a folder or a path
constexpr int kDiscErrorNoDriveForPath = 1008;  // also for an empty path
constexpr int kDiscErrorDriveIndex = 1009;
constexpr int kDiscErrorLockTray = 1010;
constexpr int kDiscErrorNoMedium = 1011;
constexpr int kDiscErrorNoDriveSelected = 1012;
constexpr int kDiscErrorLayOut = 1013;          // laying out the image
constexpr int kDiscErrorSelectDrive = 1014;
constexpr int kDiscErrorBurnStart = 1015;
constexpr int kDiscErrorEraseStart = 1016;
constexpr int kDiscErrorUnlockTray = 1017;
constexpr int kDiscErrorBurnFailed = 1018;
constexpr int kDiscErrorEraseFailed = 1019;
constexpr int kDiscErrorAborted = 1102;
constexpr int kDiscErrorCloseTray = 1103;

// DiscWriteBlock::status while the run goes on: the run has started, a
// burn has started.
constexpr int32_t kDiscStatusRunning = 1100;
constexpr int32_t kDiscStatusBurning = 1101;

// ---------------------------------------------------------------------------
// Called after an extracted file is closed, in place of the engine's own
// zone mark: 1 keeps the file's times and attributes as they are, 2 cancels
// the run, anything else lets the engine set them.
using ExtractedFileHook = int32_t(TK_CALL*)(const wchar_t* full_path, const wchar_t* name,
                                            uint32_t zone);

// UnzipRequest: the request record of unzip and uncompress, 38 fields. The
// host writes it; the engine keeps a pointer to it for the length of the
// call and never frees it; pointers in it are the host's. The i686 layout
// is fixed: 152 bytes of little-endian 32-bit fields in this order; on
// x86_64 the pointer fields take their natural size and alignment. Both
// are asserted below.
struct UnzipRequest {
  int32_t result_flag;                   // out: 1 when the run's result is greater than 1; never cleared
  int32_t uncompress_operation;          // uncompress: 5 TAR, 6 gzip or compress, 7 MS-compress
  int32_t list_entries;                  // with list_entries_too: either nonzero lists the selected entries
  int32_t list_entries_too;
  int32_t not_read_4;
  int32_t lower_case_names;              // names from hosts without letter case in lower case
  int32_t ignore_folders;                // every entry under its last name component
  int32_t never_overwrite;
  int32_t overwrite_all;                 // overwrite without asking (ignored with never_overwrite)
  int32_t text_conversion;               // line ends: 0 none, 1 text entries, 2 (and above) all
  int32_t patterns_ignore_case;
  int32_t freshen;
  int32_t blanks_to_underscores;
  int32_t volume_labels;                 // 0 not applied, 1 local removable drives, else any drive
  int32_t run_mode;                      // 0 extract, 1 test, 2 structure report
  int32_t update;
  int32_t end_record_report;             // 0 none, 1 report and stop, else report and go on
  int32_t has_password;                  // nonzero: password holds one
  const char* password;                  // narrow; the engine copies it
  int32_t all_entries;                   // every entry; the pattern lists are not applied
  const wchar_t* archive;
  const wchar_t* target_folder;          // null: ".\"; the empty text makes unzip answer -1
  wchar_t** include_patterns;            // include_count names and a null pointer; "/" turned into "\"
  wchar_t** exclude_patterns;            // likewise, exclude_count names
  int32_t include_count;                 // below 1: none
  int32_t exclude_count;                 // below 1: none
  uint32_t dos_date_time;                // of files unpacked by uncompress
  HWND owner_window;                     // owner of the multi-part reader's boxes
  HMODULE resource_module;               // message texts of this call; null: the library's
  uint32_t start_offset_low;             // uncompress: the data's start in the input file
  uint32_t start_offset_high;
  int32_t restore_attributes;            // set times and attributes after each file
  int32_t output_to_host;                // decoded data to write_output_data instead of files
  int32_t match_whole_name;              // patterns without a folder part against the whole name
  int32_t repair_mode;                   // the reader tolerates damaged records
  const uint32_t* strip_prefix_lengths;  // per entry, by central-directory position
  int32_t no_zone_marks;                 // extracted files get no security-zone mark
  ExtractedFileHook extracted_file_hook; // may be null
};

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

// ---------------------------------------------------------------------------
// UncompressFileInfo describes an existing output to
// ask_uncompress_overwrite: its fields are those of the interface, in its
// order and widths, each at its natural alignment (so the SYSTEMTIME fields
// and everything after them move with the pointer size; both layouts are
// asserted below). The record and its texts are the engine's and valid
// only during the call.
struct UncompressFileInfo {
  const wchar_t* output_path;  // the existing file
  SYSTEMTIME existing_time;    // its last write, local time
  uint64_t existing_size;
  const wchar_t* member_name;  // the output's name as the source gives it
  SYSTEMTIME new_time;         // the time the new output will get, local time
  uint64_t new_size;           // all bits set when the reader expects no size
  int32_t flag;                // always 1
};
#if defined(_WIN64)
static_assert(sizeof(UncompressFileInfo) == 72, "UncompressFileInfo natural layout");
static_assert(offsetof(UncompressFileInfo, existing_time) == 8, "UncompressFileInfo layout");
static_assert(offsetof(UncompressFileInfo, existing_size) == 24, "UncompressFileInfo layout");
static_assert(offsetof(UncompressFileInfo, member_name) == 32, "UncompressFileInfo layout");
static_assert(offsetof(UncompressFileInfo, new_time) == 40, "UncompressFileInfo layout");
static_assert(offsetof(UncompressFileInfo, new_size) == 56, "UncompressFileInfo layout");
static_assert(offsetof(UncompressFileInfo, flag) == 64, "UncompressFileInfo layout");
#else
static_assert(sizeof(UncompressFileInfo) == 72, "UncompressFileInfo layout");
static_assert(offsetof(UncompressFileInfo, existing_time) == 4, "UncompressFileInfo layout");
static_assert(offsetof(UncompressFileInfo, existing_size) == 24, "UncompressFileInfo layout");
static_assert(offsetof(UncompressFileInfo, member_name) == 32, "UncompressFileInfo layout");
static_assert(offsetof(UncompressFileInfo, new_time) == 36, "UncompressFileInfo layout");
static_assert(offsetof(UncompressFileInfo, new_size) == 56, "UncompressFileInfo layout");
static_assert(offsetof(UncompressFileInfo, flag) == 64, "UncompressFileInfo layout");
#endif

// ---------------------------------------------------------------------------
// The records list_entry and report_end_record point to: an entry's central
// header and the archive's end record as the engine holds them once read,
// sizes and offsets widened to 64 bits (an archive's Zip64 values already
// in place of saturated ones). Valid for the length of the callback. The
// same layout on i686 and x86_64 (no pointers), asserted below.
struct CentralHeaderRecord {
  uint8_t version_made_by;
  uint8_t made_by_host;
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
  uint16_t comment_length;
  uint32_t start_disk;
  uint16_t internal_attributes;
  uint32_t external_attributes;
  uint64_t local_header_offset;
};

struct EndRecordInfo {
  uint32_t this_disk;
  uint32_t directory_disk;  // never above this_disk
  uint64_t entries_on_disk;
  uint64_t total_entries;
  uint64_t directory_size;
  uint64_t directory_offset;
  uint16_t comment_length;
};

static_assert(sizeof(CentralHeaderRecord) == 64, "CentralHeaderRecord layout");
static_assert(offsetof(CentralHeaderRecord, crc32) == 12, "CentralHeaderRecord layout");
static_assert(offsetof(CentralHeaderRecord, compressed_size) == 16, "CentralHeaderRecord layout");
static_assert(offsetof(CentralHeaderRecord, start_disk) == 40, "CentralHeaderRecord layout");
static_assert(offsetof(CentralHeaderRecord, external_attributes) == 48,
              "CentralHeaderRecord layout");
static_assert(offsetof(CentralHeaderRecord, local_header_offset) == 56,
              "CentralHeaderRecord layout");
static_assert(sizeof(EndRecordInfo) == 48, "EndRecordInfo layout");
static_assert(offsetof(EndRecordInfo, entries_on_disk) == 8, "EndRecordInfo layout");
static_assert(offsetof(EndRecordInfo, comment_length) == 40, "EndRecordInfo layout");

// ---------------------------------------------------------------------------
// The exports.

extern "C" {

// The set-up exports. Each stores the values a host hands it (the twenty
// of zip_init, the nineteen of unzip_init) in engine slots of the same
// names, uses them for the life of the process and returns 0; it tests
// nothing. The values stay the host's (functions, and a text that must
// outlive every later call). Every callback runs on the thread that called
// the export.
//
// Shared slots: show_message_box, notify_assert_failure,
// notify_api_failure and out_of_memory_text are one set that zip_init,
// unzip_init and uncompress_init all write, and report_error and
// poll_cancel are shared by zip_init and uncompress_init: the last call
// that writes a slot decides it. Slots 9 and 16 of zip_init are kept and
// never called.
//
// Null: the engine tests a slot for null only where the interface allows
// null (the two notify hooks, ask_part_name, report_end_record,
// locate_part, out_of_memory_text) and in its box helper; every other slot
// is the host's to fill.
int TK_CALL zip_init(EditEntryCommentFn, EditArchiveCommentFn, ShowStatusFn, ReportErrorFn,
                     ReportWarningFn, PollCancelFn, StartProgressFn, SetProgressFn,
                     ReservedHookFn, ShowMessageBoxFn, NotifyFailureFn, NotifyFailureFn,
                     SaveRestoreStatusFn, AskInsertDiskFn, AskInsertDiskTextFn, ReservedHookFn,
                     AskPartNameFn, LookupStringFn, DiscUiEventFn, const char* oom_text);
int TK_CALL unzip_init(WriteOutputDataFn, ReportEndRecordFn, ListEntryFn, PrintCodedMessageFn,
                       PrintMessageFn, AnnounceEntryFn, ShowMessageBoxFn, NotifyFailureFn,
                       NotifyFailureFn, AskForDiskFn, AskOverwriteFn, AskAboutFileFn,
                       AskAboutFileFn, LocatePartFn, AskNextSplitPartFn, ReportExtractProgressFn,
                       LookupStringFn, AskPasswordFn, const char* oom_text);
int TK_CALL uncompress_init(ShowUncompressStatusFn show_status, ReportErrorFn report_error,
                            QueryUncompressFileFn query_file, PollCancelFn poll_cancel,
                            AskUncompressOverwriteFn ask_overwrite, ShowMessageBoxFn message_box,
                            NotifyFailureFn notify_assert, NotifyFailureFn notify_api,
                            ReportUncompressProgressFn report_progress,
                            LookupStringFn lookup_string, const char* oom_text);

// In-memory compression (the in-memory block: 16-bit method, 32-bit CRC-32,
// level-5 Deflate data or the source unchanged); returns the bytes written,
// or 0 after an error, which report_error has told.
unsigned TK_CALL zipmemcompress(unsigned char* target, unsigned target_size,
                                const unsigned char* source, unsigned source_size);

// Two questions about an archive on disk that a host may ask without any
// set-up call and without a full unzip run: where its end record lies
// (check_multi_volume, which tells the last part of a multi-volume set from
// a whole archive) and which files hold the parts of an archive split into
// numbered files (find_split_parts). Both run quietly: nothing reaches the
// host's windows or message lines, and every engine error becomes the
// answer 0. Both use the engine's global run state, so they must not
// overlap another run.
//
// check_multi_volume: 1 when the end record of the archive (an ANSI path)
// is found, with the record's number of this disk (from 0) in *disk; 0
// otherwise, with -1 there. disk may be null.
int32_t TK_CALL check_multi_volume(const char* archive, int32_t* disk);
// find_split_parts, with an archive (ANSI path): 1 and, in *parts, a list
// of exactly count heap texts (the archive first, then its parts
// name.z01 ... or name.ext.z01 ... in the folder's listing order) when
// exactly count names are found; otherwise 0 and *parts untouched. A count
// below 2 answers 0. With a null archive: frees the list in *parts (count
// names, then the array), sets it to null and answers 1; a null list is
// accepted.
int32_t TK_CALL find_split_parts(int32_t count, const char* archive, char*** parts);

// The two exports that prepare a removable disk before a set is spanned
// over it: the builder wipes the first disk and labels it. Both run inside
// the zip side's export set-up and need zip_init first.
//
// ziplabelDiskette labels the drive's root "PKBACK# 001" for disk 1 (and so
// on); a label that cannot be set is left unset without a report.
void TK_CALL ziplabelDiskette(const wchar_t* drive, int disk_number);
// zipwipeDiskette deletes every file and folder on the disk: 0 when all
// went, or when an item stayed and the user chose OK in the box that names
// it (message 855); 9 after its Cancel, a cancel of the run, any other
// engine error, or when the text is not the root of a removable drive
// ("A:", "A:\"), in which case nothing is deleted. Engine errors are not
// reported.
int TK_CALL zipwipeDiskette(const wchar_t* drive);

// unzip: extract, test or list an archive, or write its structure report,
// as the request asks, through the callbacks of unzip_init. After every
// archive two line feeds go to the host.
//
// Results: 0 success; 1 warnings only; from 2 up the highest error level
// of the run (2 an unreadable central directory or a damaged Zip64 end
// record, 3 no central header where the end record says, 9 the archive is
// missing or cannot be opened, 11 no entry matched, 51 a header cut short,
// 66 and 67 a Zip64 format version the engine does not know, 76 the archive
// is a folder, ...); -1 for an empty target folder; 9999 interrupted (by a
// cancel or abort answer of the host). A result above 1 sets the request's
// result_flag.
int TK_CALL unzip(UnzipRequest* request);

// zipsplit: every entry of an existing archive copied, its data unchanged,
// into one file (behind whatever the file already holds: the builder's
// stub), into parts of a fixed size, or over removable disks; then a new
// central directory and end records for where the entries landed.
//
// Split modes (the request's action): three outputs times three ways of
// copying the local headers.
//   mode   output                          marker  names    descriptors of
//                                                  to ANSI  traditional entries
//   0      disks, or parts of the block    PK 7 8  no       kept
//   1, 2   one file, appended              -       no       kept
//   3      disks, or parts of the block    PK 7 8  yes      kept
//   4, 5   one file, appended              -       yes      kept
//   6      disks, or parts of the block    PK 7 8  yes      filled
//   7, 8   one file, appended              -       yes      filled
// Every other entry with a data descriptor loses it in every mode: its
// local header takes CRC-32 and sizes from the central directory.
//
// 1 when the run took place (its outcome in request->result), 0 when
// another run was under way.
int TK_CALL zipsplit(ZipOptions* request);

// The drop-files exports: a host builds, name by name, the shareable block
// that hands a list of files to a drag-and-drop or clipboard target (the
// shell's DROPFILES layout: a 20-byte header, then NUL-terminated ANSI
// names and one more NUL). Nothing in this system calls them; they need no
// set-up call. TK56 only marks the library.
//
// DragCreateFiles: a new block of 21 bytes (moveable, zero-filled,
// shareable) holding the header with the point (0, 0 for a null point) and
// the non-client flag, and an empty list; 0 when it cannot be allocated.
// The block is the caller's.
HGLOBAL TK_CALL DragCreateFiles(const POINT* drop_point, BOOL non_client);
// DragAppendFile appends one ANSI name (an empty one adds nothing the list
// shows) and answers the grown block's handle, which may differ from the
// one passed in: that one is then no longer valid. 0 when the block cannot
// be grown, is not a list of this layout, or the name is null; the block
// passed in is then unchanged and still the caller's.
HGLOBAL TK_CALL DragAppendFile(HGLOBAL block, const char* name);
void TK_CALL TK56();

// glue: the parts of a split archive joined into one file. The engine
// neither finds nor orders the parts: the host names each file to append
// (the first part included) through ask_next_split_part, until it answers
// with an empty name. The join is a byte join: it makes an archive of
// parts that are pieces of one stream (7-Zip's .001, .002 ...), not of a
// set whose offsets count per part (.z01 ... .zip). It uses the callbacks
// of unzip_init and must not overlap another engine run.
//
// Creates output empty, then appends each part the host names, in the
// order named; a part that cannot be opened, or an output that cannot be
// reopened, is reported (code 2) and the same part number is asked for
// again. kGlueJoined when the host ended the list; kGlueCancelled when it
// cancelled in the prompt or the progress callback (the output is
// deleted); kGlueFailed when the output cannot be created or written (a
// written output is deleted), and at once, with nothing done, when
// unzip_init has not set ask_next_split_part, a name is null or a reserved
// argument is not 0.
uint32_t TK_CALL glue(const wchar_t* first_part, const wchar_t* output, int32_t reserved_a,
                      int32_t reserved_b);

// uncompress: TAR archives, files compressed with gzip or with Unix
// compress, and files compressed by the MS-compress method, chosen by the
// request's uncompress_operation (kUncompressTar, kUncompressGzipOrCompress,
// kUncompressMsCompress; any other value unpacks nothing). 0 when the run
// took place (its error code, if any, in result_flag); 1 when it was
// refused because another run of the engine was under way.
int TK_CALL uncompress(UnzipRequest* request);

// zip and zipfix: the engine's one operation that changes an archive. It
// adds, updates, freshens or deletes entries, edits comments, and with
// repair rebuilds a damaged archive.
//
// A run never writes into the archive it changes. It writes a whole new
// archive (a temporary file in the work folder, the file named new_archive,
// the parts or disks of a split or spanned archive), copies the entries it
// leaves alone, compresses the new and changed ones, and only at the end
// puts the new archive in the old one's place; a run that fails leaves the
// old archive as it was and no temporary file behind.
//
// The result is 0, 18 when a source could not be read or a name could not
// be taken (everything else was written), or the code that ended the run.
//
// zip: 1 when the run took place (its outcome in request->result), 0 when
// another run was under way (nothing touched).
int TK_CALL zip(ZipOptions* request);

// zipfix repairs archive into new_archive (both required); the password is
// taken with encryption 1 to 4 only. 255 when the repair was interrupted,
// 128 when it failed or a name is missing, else the repair's note level
// (0: nothing had to be noted).
unsigned TK_CALL zipfix(const wchar_t* archive, const wchar_t* new_archive, const char* password,
                        int encryption);

// redozip encrypts every entry of an archive with the request's password
// and cipher (encryption 1 traditional, 2 to 4 AES with 128, 192, 256-bit
// keys; action 11, new_archive null, span_new_archive 0) and puts the result
// in the archive's place through a temporary file in work_folder. Entries
// that cannot or need not change are copied as they stand. Before it a host
// calls zip_init and unzip_init: the entries' notices go to
// print_coded_message, passwords are asked through ask_password. Returns 0
// when another run was under way or the archive has no entries, else 1 with
// the outcome in request->result. *encrypted_count receives the entries
// encrypted, *problem_count those left as they were because of a problem
// (no password, a failed check, a method or cipher the engine cannot
// take); both are written on every return.
int TK_CALL redozip(ZipOptions* request, unsigned* encrypted_count, unsigned* problem_count);

}  // extern "C"

// uncompress's operations (the request's uncompress_operation).
constexpr int32_t kUncompressTar = 5;
constexpr int32_t kUncompressGzipOrCompress = 6;
constexpr int32_t kUncompressMsCompress = 7;

// zipsplit's modes by their parts: an output plus a way of copying the
// local headers (the builder appends with kSplitAppended +
// kSplitDescriptorsFilled, mode 8, and spans with kSplitToParts +
// kSplitDescriptorsFilled, mode 6).
constexpr int32_t kSplitToParts = 0;            // disks, or parts of the block
constexpr int32_t kSplitAppended = 2;           // one file, appended (1 is the same)
constexpr int32_t kSplitHeadersKept = 0;
constexpr int32_t kSplitNamesToAnsi = 3;
constexpr int32_t kSplitDescriptorsFilled = 6;  // names to ANSI, descriptors filled
constexpr int32_t kSplitLastMode = 8;

// The answers of glue.
constexpr uint32_t kGlueJoined = 0;
constexpr uint32_t kGlueFailed = 128;
constexpr uint32_t kGlueCancelled = 255;

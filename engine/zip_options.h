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
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

class TkDiscWriter;
struct ZipNamePattern;
struct SplitSizeBlock;
struct DiscWriteBlock;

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

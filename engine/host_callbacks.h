// The values a host hands to the set-up exports: the twenty of zip_init
// (ZipHostCallbacks) and the nineteen of unzip_init (UnzipHostCallbacks).
// Each export stores them in engine globals of the same names and uses them
// for the life of the process; they stay the host's (functions, and a text
// that must outlive every later call). Every callback runs on the thread
// that called the export.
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
// locate_part, out_of_memory_text) and in its box helper (host_output.h);
// every other slot is the host's to fill.
//
// Every export and every callback uses the C calling convention, spelled
// out (the i686 default, but the interface must not depend on it).
#pragma once

#include <windows.h>

#include <stdint.h>

struct CentralHeaderRecord;
struct EndRecordInfo;

#define TK_CALL __cdecl

// ---------------------------------------------------------------------------
// Callback types.

// zip_init
using EditEntryCommentFn = char*(TK_CALL*)(const wchar_t* entry_name, char* comment_buffer,
                                            unsigned buffer_size);
using EditArchiveCommentFn = char*(TK_CALL*)(char* comment_buffer, unsigned buffer_size);
using ShowStatusFn = void(TK_CALL*)(int kind, const char* text);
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

// ---------------------------------------------------------------------------
// The slots (engine globals), zip_init's in slot order, then unzip_init's
// own.

extern EditEntryCommentFn edit_entry_comment;
extern EditArchiveCommentFn edit_archive_comment;
extern ShowStatusFn show_status;
extern ReportErrorFn report_error;
extern ReportWarningFn report_warning;
extern PollCancelFn poll_cancel;
extern StartProgressFn start_progress;
extern SetProgressFn set_progress;
extern ReservedHookFn reserved_hook_a;
extern ShowMessageBoxFn show_message_box;
extern NotifyFailureFn notify_assert_failure;
extern NotifyFailureFn notify_api_failure;
extern SaveRestoreStatusFn save_restore_status;
extern AskInsertDiskFn ask_insert_disk;
extern AskInsertDiskTextFn ask_insert_disk_text;
extern ReservedHookFn reserved_hook_b;
extern AskPartNameFn ask_part_name;
extern LookupStringFn lookup_zip_string;
extern DiscUiEventFn disc_ui_event;
extern const char* out_of_memory_text;

extern WriteOutputDataFn write_output_data;
extern ReportEndRecordFn report_end_record;
extern ListEntryFn list_entry;
extern PrintCodedMessageFn print_coded_message;
extern PrintMessageFn print_message;
extern AnnounceEntryFn announce_entry;
extern AskForDiskFn ask_for_disk;
extern AskOverwriteFn ask_overwrite;
extern AskAboutFileFn ask_protected_file;
extern AskAboutFileFn ask_suspicious_path;
extern LocatePartFn locate_part;
extern AskNextSplitPartFn ask_next_split_part;
extern ReportExtractProgressFn report_extract_progress;
extern LookupStringFn lookup_unzip_string;
extern AskPasswordFn ask_password;

// ---------------------------------------------------------------------------
// Exports. Both store their values and return 0; they test nothing.

extern "C" {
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
}

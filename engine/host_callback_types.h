// The callback types of the engine's set-up exports (host_callbacks.h), apart
// so that a host declares its callbacks with the engine's own types without
// the engine's slot globals. Every callback uses the C calling convention,
// spelled out (TK_CALL).
#pragma once

#include <windows.h>

#include <stdint.h>

struct CentralHeaderRecord;
struct EndRecordInfo;

#define TK_CALL __cdecl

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


// zip_init itself, as a host that binds the library at run time calls it.
using ZipInitFn = int(TK_CALL*)(EditEntryCommentFn, EditArchiveCommentFn, ShowStatusFn,
                                ReportErrorFn, ReportWarningFn, PollCancelFn, StartProgressFn,
                                SetProgressFn, ReservedHookFn, ShowMessageBoxFn,
                                NotifyFailureFn, NotifyFailureFn, SaveRestoreStatusFn,
                                AskInsertDiskFn, AskInsertDiskTextFn, ReservedHookFn,
                                AskPartNameFn, LookupStringFn, DiscUiEventFn,
                                const char* oom_text);

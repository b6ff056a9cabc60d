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

#include "host_callback_types.h"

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

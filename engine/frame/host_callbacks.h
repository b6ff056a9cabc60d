// The slots of the set-up exports zip_init and unzip_init (tkarc.h): engine
// globals of the same names as the values a host hands over, which keep
// them for the life of the process.
#pragma once

#include "tkarc.h"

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

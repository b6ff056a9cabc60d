// The slots of the set-up exports zip_init and unzip_init (tkarc.h): one
// record a side, its members named as the values a host hands over, kept
// for the life of the process. The uncompress side's own slots are
// uncompress_host (formats/uncompress_run_state.h).
#pragma once

#include "tkarc.h"

// zip_init's slots, in slot order. The box, the two failure notices and the
// out-of-memory text are one set that unzip_init and uncompress_init write
// as well, and report_error and poll_cancel are uncompress_init's too: they
// live here once, so that whichever set-up call came last decides them for
// every side.
struct ZipHostCallbacks {
  EditEntryCommentFn edit_entry_comment;
  EditArchiveCommentFn edit_archive_comment;
  ShowStatusFn show_status;
  ReportErrorFn report_error;
  ReportWarningFn report_warning;
  PollCancelFn poll_cancel;
  StartProgressFn start_progress;
  SetProgressFn set_progress;
  ReservedHookFn reserved_hook_a;
  ShowMessageBoxFn show_message_box;
  NotifyFailureFn notify_assert_failure;
  NotifyFailureFn notify_api_failure;
  SaveRestoreStatusFn save_restore_status;
  AskInsertDiskFn ask_insert_disk;
  AskInsertDiskTextFn ask_insert_disk_text;
  ReservedHookFn reserved_hook_b;
  AskPartNameFn ask_part_name;
  LookupStringFn lookup_zip_string;
  DiscUiEventFn disc_ui_event;
  const char* out_of_memory_text;
};
extern ZipHostCallbacks zip_host;

// unzip_init's own slots, in slot order (its box, notices and text are
// zip_host's).
struct UnzipHostCallbacks {
  WriteOutputDataFn write_output_data;
  ReportEndRecordFn report_end_record;
  ListEntryFn list_entry;
  PrintCodedMessageFn print_coded_message;
  PrintMessageFn print_message;
  AnnounceEntryFn announce_entry;
  AskForDiskFn ask_for_disk;
  AskOverwriteFn ask_overwrite;
  AskAboutFileFn ask_protected_file;
  AskAboutFileFn ask_suspicious_path;
  LocatePartFn locate_part;
  AskNextSplitPartFn ask_next_split_part;
  ReportExtractProgressFn report_extract_progress;
  LookupStringFn lookup_unzip_string;
  AskPasswordFn ask_password;
};
extern UnzipHostCallbacks unzip_host;

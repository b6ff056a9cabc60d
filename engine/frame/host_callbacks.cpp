// The set-up exports zip_init and unzip_init (host_callbacks.h).
#include "frame/host_callbacks.h"

// Both tables start with null slots and are filled by the two set-up calls below. They are not
// separate by export: unzip_init also writes four slots of zip_host, so for those the later call
// wins.
ZipHostCallbacks zip_host;
UnzipHostCallbacks unzip_host;

// Stores the host's callbacks by position. Slots 11 and 12 share one type, as do slots 9 and 16,
// so the compiler would not notice if two of them were exchanged. Nothing is checked, a null is
// stored as it comes, and the result is always 0.
int TK_CALL zip_init(EditEntryCommentFn slot1, EditArchiveCommentFn slot2, ShowStatusFn slot3,
                     ReportErrorFn slot4, ReportWarningFn slot5, PollCancelFn slot6,
                     StartProgressFn slot7, SetProgressFn slot8, ReservedHookFn slot9,
                     ShowMessageBoxFn slot10, NotifyFailureFn slot11, NotifyFailureFn slot12,
                     SaveRestoreStatusFn slot13, AskInsertDiskFn slot14,
                     AskInsertDiskTextFn slot15, ReservedHookFn slot16, AskPartNameFn slot17,
                     LookupStringFn slot18, DiscUiEventFn slot19, const char* slot20) {
  zip_host.edit_entry_comment = slot1;
  zip_host.edit_archive_comment = slot2;
  zip_host.show_status = slot3;
  zip_host.report_error = slot4;
  zip_host.report_warning = slot5;
  zip_host.poll_cancel = slot6;
  zip_host.start_progress = slot7;
  zip_host.set_progress = slot8;
  zip_host.reserved_hook_a = slot9;
  zip_host.show_message_box = slot10;
  zip_host.notify_assert_failure = slot11;
  zip_host.notify_api_failure = slot12;
  zip_host.save_restore_status = slot13;
  zip_host.ask_insert_disk = slot14;
  zip_host.ask_insert_disk_text = slot15;
  zip_host.reserved_hook_b = slot16;
  zip_host.ask_part_name = slot17;
  zip_host.lookup_zip_string = slot18;
  zip_host.disc_ui_event = slot19;
  // Only the pointer is kept, so the host must keep the text alive as long as the engine may use
  // it.
  zip_host.out_of_memory_text = slot20;
  return 0;
}

// Fills the unzip table in the same way. The zip slots it does not name, such as report_error and
// poll_cancel, keep what zip_init gave them or stay null.
int TK_CALL unzip_init(WriteOutputDataFn slot1, ReportEndRecordFn slot2, ListEntryFn slot3,
                       PrintCodedMessageFn slot4, PrintMessageFn slot5, AnnounceEntryFn slot6,
                       ShowMessageBoxFn slot7, NotifyFailureFn slot8, NotifyFailureFn slot9,
                       AskForDiskFn slot10, AskOverwriteFn slot11, AskAboutFileFn slot12,
                       AskAboutFileFn slot13, LocatePartFn slot14, AskNextSplitPartFn slot15,
                       ReportExtractProgressFn slot16, LookupStringFn slot17,
                       AskPasswordFn slot18, const char* slot19) {
  unzip_host.write_output_data = slot1;
  unzip_host.report_end_record = slot2;
  unzip_host.list_entry = slot3;
  unzip_host.print_coded_message = slot4;
  unzip_host.print_message = slot5;
  unzip_host.announce_entry = slot6;
  // The message box and the two failure hooks go to the shared table, where the failure reports
  // look for them whichever export set them.
  zip_host.show_message_box = slot7;
  zip_host.notify_assert_failure = slot8;
  zip_host.notify_api_failure = slot9;
  unzip_host.ask_for_disk = slot10;
  unzip_host.ask_overwrite = slot11;
  // Slots 12 and 13 have the same type, so only their order tells the two questions apart.
  unzip_host.ask_protected_file = slot12;
  unzip_host.ask_suspicious_path = slot13;
  unzip_host.locate_part = slot14;
  unzip_host.ask_next_split_part = slot15;
  unzip_host.report_extract_progress = slot16;
  unzip_host.lookup_unzip_string = slot17;
  unzip_host.ask_password = slot18;
  // Replaces the text zip_init may have set; again only the pointer is stored.
  zip_host.out_of_memory_text = slot19;
  return 0;
}

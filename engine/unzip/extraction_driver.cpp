// The entry walk of an unzip run (extraction_driver.h).
#include "unzip/extraction_driver.h"

#include "unzip/damaged_output.h"
#include "unzip/entry_extraction.h"
#include "unzip/entry_headers.h"
#include "unzip/structure_report.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/texts.h"
#include "frame/unzip_run_release.h"
#include "frame/unzip_run_scope.h"
#include "io/archive_reader.h"
#include "io/engine_file.h"
#include "io/zone_marks.h"
#include "unzip/central_entries.h"
#include "unzip/output_close.h"
#include "unzip/output_open.h"
#include "unzip/output_paths.h"
#include "unzip/unzip_input.h"
#include "unzip/unzip_output.h"
#include "unzip/unzip_records.h"
#include "tkarc.h"

#include "byte_order.h"
#include "check.h"
#include "datetime.h"
#include "extra_fields.h"
#include "heaptext.h"
#include "method_host.h"
#include "zip_format.h"
#include "zipcrypt.h"

#include <string.h>

#include <string>

namespace {

// Walks the archive in two passes. The first reads the central directory and either shows each
// selected entry to the host or adds it to the list of central entries; the second takes that list
// and extracts or tests entry by entry. Between them the list is checked for overlaps, and one
// overlap keeps the second pass from starting. The current entry lives in unzip_shared, so the
// steps depend on their order: local header, output name, decryption, extraction. Failures raise
// run's level, which extract_archive returns at the end.
const char kSourceName[] = "extraction_driver.cpp";

constexpr int32_t kLevelWarning = 1;
constexpr int32_t kLevelEntry = 2;
constexpr int32_t kLevelSevere = 3;
constexpr int32_t kLevelNothingMatched = 11;
constexpr int32_t kLevelCannotCreate = 12;
constexpr int32_t kLevelSkippedByHost = 13;
constexpr int32_t kLevelWriteFailed = 50;
constexpr int32_t kLevelEarlyEnd = 51;
constexpr int32_t kLevelLocalCrc = 68;
constexpr int32_t kLevelLocalMethod = 69;
constexpr int32_t kLevelLocalCompressed = 70;
constexpr int32_t kLevelLocalUncompressed = 71;
constexpr int32_t kAbortRun = 2;
constexpr int32_t kProgressEvery = 100;
// A volume label's date and time: 1980-01-01 00:00:00.
constexpr uint16_t kLabelDate = (1 << 5) | 1;
constexpr uint16_t kLabelTime = 0;

// ask_overwrite's answers.
enum Overwrite : int {
  kOverwriteYes = 0,
  kOverwriteNo = 1,
  kOverwriteAll = 2,
  kOverwriteNone = 3,
  kOverwriteCheckAgain = 4,
  kOverwriteAbort = 5,
};

// What becomes of an entry of the second pass.
enum class Visit { kDone, kSkipped, kEndRun };

const char* archive_name() { return unzip_shared.archive_name.GetAnsi(); }
// Messages take the name from output_name, not from entry_name, so output_name must hold the
// wanted name before a message is printed.
const char* entry_name() { return unzip_shared.output_name.GetAnsi(); }

void report_position(bool first, uint32_t length) {
  report_record_position(first, input_disk_number(), length, input_part_offset());
}

// ---------------------------------------------------------------------------
// The first pass.

bool accept_central_entry(UnzipRun& run, int32_t pattern_index) {
  // False means that add_central_entry did not take the entry, which the caller counts in
  // skipped_unsupported. In a listing the answer is always true.
  if (run.listing) {
    unzip_host.list_entry(&unzip_shared.central_header, unzip_shared.output_name.GetData(), 0,
                          unzip_shared.archive_comment, &unzip_shared.end_record);
    return true;
  }
  return add_central_entry(pattern_index);
}

bool selected(UnzipRun& run, int32_t* pattern_index) {
  *pattern_index = 0;
  if (run.all_entries) return true;
  bool whole = run.ignore_folders || run.match_whole_name;
  bool fold = run.patterns_ignore_case;
  // The exclude patterns are asked only about names that an include pattern took. An exclude
  // pattern whose names were never included therefore stays unmarked and is named as unmatched in
  // the summary. An empty include list selects nothing.
  return run.includes.Match(unzip_shared.output_name, whole, fold, pattern_index) &&
         !run.excludes.Match(unzip_shared.output_name, whole, fold, nullptr);
}

// One central entry, number n from 1: false ends the first pass.
bool read_central_entry_records(UnzipRun& run, uint64_t n) {
  uint8_t signature[kZipSignatureSize];
  if (read_input_bytes(signature, kZipSignatureSize) != int32_t(kZipSignatureSize)) {
    run.raise_level(kLevelEarlyEnd);
    return false;
  }
  if (read_u32_le(signature) != kCentralHeaderSignature) {
    host_print_coded(kLevelSevere, message_text(kMessageNoCentralSignature), unsigned(n));
    host_print_coded(kLevelSevere, "%s", message_text(kMessageTransferError));
    run.raise_level(kLevelSevere);
    return false;
  }
  ArchiveReader* reader = unzip_shared.archive_reader;
  int32_t r = process_central_header(run);
  // A header read on into the next part was not checked against the end
  // record's disks.
  if (r == 0 && input_disk_changed(reader)) r = check_entry_disk();
  if (r != 0) {
    run.raise_level(r);
    return false;
  }
  CentralHeaderRecord& c = unzip_shared.central_header;
  r = read_header_string(c.name_length, HeaderString::kEntryName);
  // A result of 2 or more ends the pass, because the place of the next header is no longer known.
  // A result of 1 costs a warning and the entry goes on.
  if (r >= 2) {
    host_printf(nullptr, message_text(kMessageBadNameLength), entry_name(),
                plain_message_text(kMessageCentralWord));
    run.raise_level(r);
    return false;
  }
  if (r == 1) run.raise_level(kLevelWarning);
  if (run.mode == kRunReport && c.name_length != 0) {
    report_position(false, c.name_length);
    report_central_name(c.name_length);
  }
  // Set before check_entry_date, so that a label with an invalid date neither draws a warning nor
  // gets the current time.
  if (unzip_shared.entry_info_record.flags & kEntryVolumeLabel) {
    c.dos_date = kLabelDate;
    c.dos_time = kLabelTime;
  }
  check_entry_date(run, &c.dos_date, &c.dos_time, kMessageCentralWord);
  r = read_header_string(c.extra_length, HeaderString::kExtraField);
  if (r >= 2) {
    host_printf(nullptr, message_text(kMessageBadField), entry_name(),
                plain_message_text(kMessageCentralWord));
    run.raise_level(r);
    return false;
  }
  if (c.extra_length != 0) {
    if (run.mode == kRunReport) {
      report_position(false, c.extra_length);
      report_central_extra(c.extra_length);
    }
    apply_central_extra_fields(c.extra_length);
    // A Zip64 field can carry the entry's disk number, so the disk is checked once the fields have
    // been applied.
    r = check_entry_disk();
    if (r != 0) {
      run.raise_level(r);
      return false;
    }
  }
  // This buffer goes to the host with each listed entry. Emptying it first keeps an earlier text
  // from being shown for an entry without a comment.
  unzip_shared.archive_comment[0] = 0;
  r = read_header_string(c.comment_length, HeaderString::kEntryComment);
  if (r >= 2) {
    host_printf(nullptr, message_text(kMessageBadCommentLength), entry_name());
    run.raise_level(r);
    return false;
  }
  if (run.mode == kRunReport) {
    if (c.comment_length != 0) {
      report_position(false, c.comment_length);
      report_entry_comment(c.comment_length);
    }
    end_central_entry_report();
  }
  int32_t pattern_index;
  // Selection comes last because the host and the list need the finished record. An entry that the
  // patterns reject has also been read to its end by now, which leaves the input at the next
  // header.
  if (selected(run, &pattern_index) && !accept_central_entry(run, pattern_index))
    run.skipped_unsupported++;
  // The count runs down to 0 at the last entry, so the host always hears of the end of the pass:
  // with 250 entries it is called at n = 50, 150 and 250. An answer of 0 interrupts the run.
  uint64_t remaining = unzip_shared.end_record.total_entries - n;
  if (run.testing() && remaining % kProgressEvery == 0 &&
      unzip_host.report_extract_progress(archive_bytes_read) == 0)
    raise_interruption();
  return true;
}

// A damaged record that ends the pass within an entry still lets the
// entry's report out.
bool read_central_entry(UnzipRun& run, uint64_t n) {
  bool go_on = read_central_entry_records(run, n);
  if (run.mode == kRunReport && entry_report_open()) end_central_entry_report();
  return go_on;
}

void read_central_directory(UnzipRun& run) {
  for (uint64_t n = 1; n <= unzip_shared.end_record.total_entries; n++)
    if (!read_central_entry(run, n)) return;
  // Reached when every entry was read. The next signature must be one that can follow the
  // directory; another one costs just a warning, since the entries themselves are already in the
  // list. A directory of no entries comes straight here.
  uint8_t signature[kZipSignatureSize];
  if (read_input_bytes(signature, kZipSignatureSize) != int32_t(kZipSignatureSize)) {
    run.raise_level(kLevelEarlyEnd);
    return;
  }
  uint32_t s = read_u32_le(signature);
  if (s == kEndRecordSignature || s == kDigitalSignatureSignature ||
      s == kZip64EndRecordSignature)
    return;
  host_print_coded(kLevelWarning, "%s", message_text(kMessageNoDirectoryEndMark));
  host_print_coded(kLevelWarning, "%s", message_text(kMessageTransferError));
  run.raise_level(kLevelWarning);
}

// ---------------------------------------------------------------------------
// The second pass.

bool one_disk_archive() { return unzip_shared.end_record.this_disk == 0; }

// The start offset (bytes in front of the archive) put aside, or a put
// aside one restored.
void switch_start_offset(UnzipRun& run) {
  // Works as a toggle. With 512 bytes in front, the first call keeps 512 aside and sets the prefix
  // to 0, and the second brings 512 back. An entry can thus be looked for under either assumption
  // about what its offset counts from.
  if (run.start_offset_is_put_aside) {
    unzip_shared.archive_prefix_bytes = run.start_offset_put_aside;
    run.start_offset_is_put_aside = false;
  } else {
    run.start_offset_put_aside = unzip_shared.archive_prefix_bytes;
    unzip_shared.archive_prefix_bytes = 0;
    run.start_offset_is_put_aside = true;
  }
}

bool position_at_entry() {
  return position_archive_input(unzip_shared.archive_reader, unzip_shared.entry_info_record.disk,
                                unzip_shared.entry_info_record.local_header_offset);
}

// False stands for a short read alone. Four bytes that are not the signature give true with *found
// false, which lets the caller try the other start offset.
bool read_local_signature(bool* found) {
  uint8_t signature[kZipSignatureSize];
  if (read_input_bytes(signature, kZipSignatureSize) != int32_t(kZipSignatureSize)) return false;
  *found = read_u32_le(signature) == kLocalHeaderSignature;
  return true;
}

// Step 1 and 2: the reader at the entry's local header, its signature
// taken. False after the messages when the entry cannot be found.
bool locate_local_header(UnzipRun& run, uint32_t number) {
  const EntryInfo& e = unzip_shared.entry_info_record;
  if (!position_at_entry()) {
    int32_t code = kLevelEntry;
    // Only the first entry changes the assumption when positioning fails. The switch leaves the
    // prefix at 0, so the nested call cannot enter this branch again and the recursion ends after
    // one step.
    if (number == 1 && one_disk_archive() && unzip_shared.archive_prefix_bytes != 0) {
      host_printf(nullptr, message_text(kMessageCannotRead), archive_name(), int(number));
      host_printf(nullptr, "%s", message_text(kMessageCompensating));
      run.raise_level(kLevelWarning);
      switch_start_offset(run);
      if (position_at_entry()) return locate_local_header(run, number);
      code = kLevelSevere;
    }
    host_print_coded(code, message_text(kMessageCannotRead), archive_name(), int(number));
    run.raise_level(kLevelSevere);
    return false;
  }
  bool found = false;
  if (!read_local_signature(&found)) {
    run.raise_level(kLevelSevere);
    return false;
  }
  if (found) return true;
  // The first entry may switch when there is a prefix, in force or put aside; a later one may only
  // bring back a prefix that was put aside. With a prefix of 512 in force, entry 5 gets no second
  // try and is reported at level 2.
  bool other_assumption =
      one_disk_archive() &&
      (number == 1 ? unzip_shared.archive_prefix_bytes != 0 || run.start_offset_is_put_aside
                   : run.start_offset_is_put_aside);
  if (!other_assumption) {
    host_print_coded(kLevelEntry, message_text(kMessageLocalOffset), int(number),
                     plain_message_text(kMessageNoLocalSignature), e.local_header_offset);
    run.raise_level(kLevelEntry);
    return false;
  }
  host_printf(nullptr, message_text(kMessageBadOffset), int(number),
              plain_message_text(kMessageNoLocalSignature), e.local_header_offset);
  host_printf(nullptr, "%s", message_text(kMessageCompensating));
  run.raise_level(kLevelWarning);
  switch_start_offset(run);
  // One more try and no further one. On success the switched assumption stays in force, so the
  // following entries start from it.
  if (!position_at_entry() || !read_local_signature(&found)) {
    host_print_coded(kLevelSevere, message_text(kMessageBadOffset), int(number),
                     plain_message_text(kMessageEof), e.local_header_offset);
  } else if (!found) {
    host_print_coded(kLevelSevere, message_text(kMessageBadOffset), int(number),
                     plain_message_text(kMessageNoLocalSignature), e.local_header_offset);
  } else {
    return true;
  }
  run.raise_level(kLevelSevere);
  return false;
}

// Step 7: the local header against the central values.
bool local_header_matches(UnzipRun& run) {
  const EntryInfo& e = unzip_shared.entry_info_record;
  const LocalHeaderRecord& l = unzip_shared.local_header;
  uint32_t message = 0;
  int32_t level = 0;
  // The first difference found is the one reported, in the order CRC-32, method, compressed size,
  // uncompressed size. For an AES entry process_local_header has already put the real method into
  // l.method, so 99 is not held against it here.
  if (l.crc32 != e.crc32) {
    message = kMessageLocalCrc;
    level = kLevelLocalCrc;
  } else if (l.method != e.real_method) {
    message = kMessageLocalMethod;
    level = kLevelLocalMethod;
  } else if (l.compressed_size != e.compressed_size) {
    message = kMessageLocalCompressed;
    level = kLevelLocalCompressed;
  } else if (l.uncompressed_size != e.uncompressed_size) {
    message = kMessageLocalUncompressed;
    level = kLevelLocalUncompressed;
  } else {
    return true;
  }
  host_print_coded(level, message_text(message), entry_name());
  run.raise_level(level);
  return false;
}

// Steps 3 to 7: the local header, its name and extra field. False after
// the messages when the entry is to be skipped.
bool read_local_entry_records(UnzipRun& run, uint32_t number, bool* zip64_sizes) {
  int32_t r = process_local_header(run);
  if (r != 0) {
    host_print_coded(r, message_text(kMessageBadLocalHeader), int(number));
    run.raise_level(r);
    return false;
  }
  LocalHeaderRecord& l = unzip_shared.local_header;
  // The local name serves the checks alone; the entry keeps its flags and
  // the central name.
  uint32_t flags = unzip_shared.entry_info_record.flags;
  r = read_header_string(l.name_length, HeaderString::kEntryName);
  unzip_shared.entry_info_record.flags = flags;
  if (r >= 2) {
    // The failed read may have left another text in output_name, and entry_name() takes the
    // message's name from there.
    unzip_shared.output_name = unzip_shared.entry_name;
    host_printf(nullptr, message_text(kMessageBadNameLength), entry_name(),
                plain_message_text(kMessageLocalWord));
    run.raise_level(r);
    return false;
  }
  if (run.mode == kRunReport) {
    if (l.name_length != 0) {
      report_position(false, l.name_length);
      report_local_name(l.name_length);
    }
    if (!(unzip_shared.output_name == unzip_shared.entry_name))
      note_changed_text("filename", unzip_shared.output_name.GetAnsi(),
                        unzip_shared.entry_name.GetAnsi());
  }
  // The comparison above needed the local name. From here on the central name counts, for the
  // messages as well as for the output path.
  unzip_shared.output_name = unzip_shared.entry_name;
  if (flags & kEntryVolumeLabel) {
    l.dos_date = kLabelDate;
    l.dos_time = kLabelTime;
  }
  check_entry_date(run, &l.dos_date, &l.dos_time, kMessageLocalWord);
  r = read_header_string(l.extra_length, HeaderString::kExtraField);
  if (r >= 2) {
    host_printf(nullptr, message_text(kMessageBadField), entry_name(),
                plain_message_text(kMessageLocalWord));
    run.raise_level(r);
    return false;
  }
  *zip64_sizes = false;
  // The mere presence of the Zip64 field decides how a data descriptor is read later, whatever the
  // sizes are. An entry without extra fields has 32-bit sizes there.
  if (l.extra_length != 0) {
    if (run.mode == kRunReport) {
      report_position(false, l.extra_length);
      report_local_extra(l.extra_length);
    }
    *zip64_sizes =
        ExtraFieldList(unzip_shared.header_buffer, int32_t(l.extra_length)).Find(kExtraZip64) !=
        nullptr;
    r = apply_local_extra_fields(l.extra_length);
    if (r != 0) {
      run.raise_level(r);
      return false;
    }
  }
  if (run.mode == kRunReport) {
    // The entry's report is closed before the comparison, so that messages about differing values
    // come after it.
    end_local_entry_report();
    report_position(false, 0);
  }
  return local_header_matches(run);
}

// A damaged record that ends the entry within its local records still lets
// the entry's report out.
bool read_local_entry(UnzipRun& run, uint32_t number, bool* zip64_sizes) {
  bool go_on = read_local_entry_records(run, number, zip64_sizes);
  if (run.mode == kRunReport && entry_report_open()) end_local_entry_report();
  return go_on;
}

// Step 8: the output name and what exists under it. False when the entry
// ends here (nothing to write, skipped, or given up after a failure);
// otherwise the existing file's state and information are set.
bool prepare_output(UnzipRun& run, int32_t* existing_state, FileInfoRecord* existing) {
  const uint64_t size = unzip_shared.entry_info_record.uncompressed_size;
  const bool folder_with_data =
      size != 0 &&
      (IsPathSeparator(unzip_shared.output_name.GetLastChar()) ||
       is_folder_by_attributes(unzip_shared.output_name, unzip_shared.entry_info_record.host,
                               unzip_shared.entry_info_record.attributes));
  bool path_given = false;
  // Runs again only after kOverwriteCheckAgain. In that round map_output_name is told that the
  // path is given, and run.check_again lifts the freshen and update refusals below; the other
  // tests are made anew.
  for (;;) {
    int32_t mapped = map_output_name(path_given);
    if (mapped == kMapFolderCreated) finish_folder();
    // A folder holds no data of its own: the folder is made, what the entry
    // carries is not written, and the run says so.
    if (folder_with_data && (mapped == kMapFolderCreated || mapped == kMapNothingToWrite)) {
      host_printf(nullptr, message_text(kMessageCannotProcess), entry_name());
      run.raise_level(kLevelEntry);
    }
    if (mapped == kMapLabelRefused) {
      bool asked = unzip_shared.request->volume_labels != 0;
      host_printf(nullptr, message_text(kMessageSkippedLabel), entry_name(),
                  asked ? plain_message_text(kMessageLabelsOnFloppies) : "");
      run.raise_level(kLevelWarning);
    } else if (mapped > kMapNothingToWrite && mapped != kMapFolderCreated) {
      run.raise_level(kLevelEntry);
      // skip_damaged_entry adds the size to archive_bytes_read itself, so these two results return
      // before the addition below, which would count it twice.
      if (mapped == kMapTooLong || mapped == kMapCannotCreate) {
        skip_damaged_entry(run, size);
        return false;
      }
    }
    // Nothing of this entry will be decoded, so its size is added here to keep the host's progress
    // in step.
    if (mapped >= kMapNothingToWrite) {
      archive_bytes_read += size;
      return false;
    }
    const LocalHeaderRecord& l = unzip_shared.local_header;
    *existing_state = file_not_older_than(unzip_shared.output_name,
                                          DateTimeValue(l.dos_date, l.dos_time), existing);
    // Freshening replaces files that exist, so a name without a file ends the entry, unless the
    // host has asked for this second check.
    if (*existing_state == kNoExistingFile)
      return !(run.freshen && !run.check_again);
    // A folder of the file's name (an archive may hold both) is no file to
    // replace or to ask about.
    if (existing->attributes & FILE_ATTRIBUTE_DIRECTORY) {
      std::string line = std::string(message_text(kMessageFolderOverFile)) + "%s\n";
      host_printf(nullptr, line.c_str(), entry_name(), unzip_shared.entry_name.GetAnsi());
      run.raise_level(kLevelEntry);
      archive_bytes_read += size;
      return false;
    }
    // The standing settings decide before the host is asked. never_overwrite comes first, then
    // update, which leaves a file that is not older (state 1) alone; overwrite_all is looked at
    // last, so it does not override update. A question is put only when none of them has settled
    // the matter.
    if (run.never_overwrite) {
      host_printf(nullptr, message_text(kMessageExists), entry_name());
      return false;
    }
    if (*existing_state == 1 && run.update && !run.check_again) {
      host_printf(nullptr, message_text(kMessageNotNeeded), entry_name());
      return false;
    }
    if (run.overwrite_all || run.overwrite_all_answered) return true;
    int answer =
        unzip_host.ask_overwrite(unzip_shared.output_name.GetData(), l.dos_time, l.dos_date, size);
    // Yes and No hold for this entry alone. All and None change run's settings and so answer for
    // the entries that follow.
    switch (answer) {
      case kOverwriteYes:
        return true;
      case kOverwriteNo:
        return false;
      case kOverwriteAll:
        run.overwrite_all = true;
        run.never_overwrite = false;
        return true;
      case kOverwriteCheckAgain:
        run.check_again = true;
        path_given = true;
        continue;
      case kOverwriteAbort:
        raise_interruption();
      case kOverwriteNone:
        break;
      default:
        host_printf(nullptr, "%s", message_text(kMessageNoAnswer));
        host_printf(nullptr, "\n");
        run.raise_level(kLevelWarning);
        break;
    }
    // Reached with kOverwriteNone and with an answer outside the list: an unknown answer counts as
    // None, so that no file is replaced without a clear consent.
    run.never_overwrite = true;
    run.overwrite_all = false;
    run.overwrite_all_answered = false;
    return false;
  }
}


// The run's password replaced by the host's answer, for this entry and the
// following ones.
void take_password(const char* text) {
  // The old text is freed before the new one is copied, so text must not be entry_password itself.
  // The caller passes its own buffer.
  FreeText(&entry_password);
  entry_password = DuplicateText(text);
}

// Step 9: an encrypted entry's decryption set up. kDone when it is ready.
Visit set_up_decryption(UnzipRun& run) {
  // Filled for plain entries too, so that crypt_entry never describes the entry before. It needs
  // the local header, which has been read by now.
  fill_crypt_entry();
  if (!(unzip_shared.entry_info_record.flags & kEntryFlagEncrypted)) return Visit::kDone;
  // The argument is 0 for this try, made before the host is asked, and 1 for each try with an
  // answer from the host.
  DecryptSetup r = begin_decryption(0);
  if (r == kDecryptReady) return Visit::kDone;
  // Another password would not help with these three results, so the host is not asked and the
  // entry is given up.
  if (r == kDecryptNoCryptoApi || r == kDecryptNoProvider || r == kDecryptFailed) {
    uint32_t message = r == kDecryptNoCryptoApi ? kMessageNoCryptoApi
                       : r == kDecryptNoProvider ? kMessageNoProvider
                                                 : kMessageBadCryptRecord;
    host_print_coded(r, message_text(message), entry_name());
    run.raise_level(r);
    skip_damaged_entry(run, unzip_shared.entry_info_record.uncompressed_size);
    return Visit::kSkipped;
  }
  char buffer[kAskPasswordSize] = {};
  // The current password is offered to the host as the starting text. It must be shorter than
  // kAskPasswordSize, since strcpy also writes the final null.
  if (entry_password != nullptr) {
    TK_ASSERT(strlen(entry_password) < kAskPasswordSize);
    strcpy(buffer, entry_password);
  }
  for (;;) {
    int answer = unzip_host.ask_password(unzip_shared.output_name.GetData(), buffer,
                                         int(kAskPasswordSize), 0);
    // Cancel interrupts the whole run; any other answer than a given password skips just this
    // entry.
    if (answer == kPasswordCancel) raise_interruption();
    if (answer != kPasswordGiven) break;
    // The host has written into buffer, and the copy reads up to a null, so there must be one
    // within its bounds.
    TK_ASSERT(memchr(buffer, 0, kAskPasswordSize) != nullptr);
    take_password(buffer);
    // After a failed try the host is asked again, with its last answer still in buffer. The number
    // of tries has no limit here.
    if (begin_decryption(1) == kDecryptReady) return Visit::kDone;
  }
  host_printf(nullptr, message_text(kMessageBadPassword), entry_name());
  // The level is not raised for a missing password. The count alone tells report_test_summary that
  // this entry was visited but not tested.
  run.skipped_password++;
  return Visit::kSkipped;
}

// Step 11, in report mode: the data descriptor behind the entry.
void check_data_descriptor(UnzipRun& run, uint32_t number, bool zip64_sizes) {
  // The input must stand right behind the entry's data, so this runs after extract_entry and
  // before anything repositions the reader.
  uint8_t signature[kZipSignatureSize];
  if (read_input_bytes(signature, kZipSignatureSize) != int32_t(kZipSignatureSize)) {
    host_print_coded(kLevelSevere, message_text(kMessageLocalOffset), int(number),
                     plain_message_text(kMessageEof),
                     unzip_shared.entry_info_record.local_header_offset);
    run.raise_level(kLevelSevere);
    return;
  }
  if (read_u32_le(signature) != kDataDescriptorSignature) {
    host_print_coded(kLevelEntry, message_text(kMessageLocalOffset), int(number),
                     plain_message_text(kMessageNoDescriptorSignature),
                     unzip_shared.entry_info_record.local_header_offset);
    run.raise_level(kLevelEntry);
    return;
  }
  int32_t r = read_data_descriptor(run, zip64_sizes);
  if (r == 0) {
    report_position(true, zip64_sizes ? kZip64DataDescriptorSize : kDataDescriptorSize);
    // r now holds the report's own result, so a descriptor that cannot be read and one that the
    // report rejects share the message below.
    r = report_data_descriptor(run.data_descriptor, zip64_sizes);
  }
  if (r != 0) {
    host_printf(nullptr, message_text(kMessageBadLocalDescriptor), int(number));
    run.raise_level(r);
  }
}

// One entry of the second pass, number n from 1.
Visit visit_entry(UnzipRun& run, uint32_t number) {
  const uint64_t size = unzip_shared.entry_info_record.uncompressed_size;
  unzip_shared.output_name = unzip_shared.entry_name;
  // What the previous entry left behind, its crypt contexts and its read marks, goes before the
  // first byte of this one is read. Otherwise an old failure could be taken for a new one.
  release_crypt_contexts();
  clear_data_exhausted();
  clear_read_failed();
  bool zip64_sizes = false;
  if (!locate_local_header(run, number) || !read_local_entry(run, number, &zip64_sizes)) {
    skip_damaged_entry(run, size);
    return Visit::kSkipped;
  }
  int32_t existing_state = kNoExistingFile;
  FileInfoRecord existing;
  // A run that writes no files needs no output name, and existing_state stays at kNoExistingFile.
  if (run.writes_files()) {
    if (!prepare_output(run, &existing_state, &existing)) return Visit::kSkipped;
  }
  Visit decrypted = set_up_decryption(run);
  if (decrypted != Visit::kDone) return decrypted;

  // Reset for each entry, so that kAbortRun found after the call comes from this extraction.
  unzip_shared.entry_abort = 0;
  // Kept so that a failure does not count bytes twice. With 1000 counted before and 300 of 800
  // bytes added by the failing entry, the count goes back to 1000, and skip_damaged_entry then
  // makes it 1800.
  uint64_t counted = archive_bytes_read;
  int32_t r = extract_entry(run, existing_state, existing);
  if (r == kEntryCancelled) raise_interruption();
  // A file kept by the hook raises the level but is otherwise handled as a success: no damaged
  // output, no skipping. An entry skipped by the host does not even raise the level.
  if (r == kCloseKeptByHook) run.raise_level(r);
  if (r != 0 && r != kLevelSkippedByHost && r != kCloseKeptByHook) {
    // extract_entry leaves a failing entry's temporary file open, so it has to be dealt with here,
    // before the next entry opens its own.
    if (run.writes_files() && r != kLevelWarning && r != kLevelCannotCreate)
      handle_damaged_output(run);
    run.raise_level(r);
    if (unzip_shared.entry_abort == kAbortRun) return Visit::kEndRun;
    // A mere warning goes on past this block, so in report mode the entry's data descriptor is
    // still checked.
    if (r > kLevelWarning) {
      archive_bytes_read = counted;
      skip_damaged_entry(run, size);
      return Visit::kSkipped;
    }
  }
  if (run.mode == kRunReport && (unzip_shared.local_header.flags & kFlagDataDescriptor))
    check_data_descriptor(run, number, zip64_sizes);
  return Visit::kDone;
}

// False when a write failure ended the run.
bool extract_entries(UnzipRun& run) {
  rewind_central_entries();
  uint32_t number = 0;
  while (next_central_entry(&unzip_shared.entry_info_record)) {
    number++;
    run.entries_visited++;
    // The host's wish to check again belongs to one entry; left set, it would switch off freshen
    // and update for the rest.
    run.check_again = false;
    if (visit_entry(run, number) == Visit::kEndRun) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The summary.

void name_unmatched_patterns(const UnzipRun& run) {
  for (const FidString& p : run.includes.Unmatched())
    host_printf(nullptr, message_text(kMessagePatternUnmatched), p.GetAnsi());
  for (const FidString& p : run.excludes.Unmatched())
    host_printf(nullptr, message_text(kMessageExcludeUnmatched), p.GetAnsi());
}

void report_test_summary(const UnzipRun& run) {
  // Entries without a usable password were visited but not tested: 10 visited and 2 skipped give
  // 8.
  uint32_t tested = run.entries_visited - run.skipped_password;
  if (run.level == 0) {
    // The plain message about the whole archive is kept for a run that took every entry and
    // skipped none. With patterns or skipped entries the number tested is given instead, as the
    // result speaks for those alone.
    if (tested == 0)
      host_printf(nullptr, message_text(kMessageNothingTested), archive_name());
    else if (!run.all_entries || run.skipped_unsupported != 0 || run.skipped_password != 0)
      host_printf(nullptr, message_text(kMessageNoErrorsCounted), archive_name(), int(tested));
    else
      host_printf(nullptr, message_text(kMessageNoErrors), archive_name());
  } else {
    host_print_coded(run.level, message_text(kMessageErrorsFound),
                     run.level == kLevelWarning ? plain_message_text(kMessageWarningWord) : "",
                     archive_name());
  }
  if (run.skipped_unsupported != 0)
    host_printf(nullptr, message_text(kMessageSkippedUnsupported),
                int(uint16_t(run.skipped_unsupported)), run.skipped_unsupported == 1 ? "" : "s");
  if (run.skipped_password != 0)
    host_printf(nullptr, message_text(kMessageSkippedPasswords),
                int(uint16_t(run.skipped_password)));
}

}  // namespace

void fill_crypt_entry() {
  // Draws on both headers: the flags, sizes and CRC-32 come from the central entry, the time and a
  // second CRC-32 from the local one. Both must have been read for the same entry.
  const EntryInfo& e = unzip_shared.entry_info_record;
  crypt_entry = CryptEntry{};
  crypt_entry.flags = e.flags;
  crypt_entry.keyBits = e.key_bits;
  crypt_entry.erdSize = uint16_t(e.record_size_1);
  crypt_entry.vSize = uint16_t(e.record_size_2);
  crypt_entry.crc32 = e.crc32;
  crypt_entry.uncompressed_size = e.uncompressed_size;
  crypt_entry.local_time = unzip_shared.local_header.dos_time;
  crypt_entry.local_crc32 = unzip_shared.local_header.crc32;
}

void check_entry_date(UnzipRun& run, uint16_t* date, uint16_t* time, uint32_t word) {
  // A valid pair is left as it is. An invalid one is replaced in the caller's record by the
  // current time, so later steps, such as the comparison with an existing file, have a real date
  // to work with.
  if (DosDateTime(*date, *time).IsValid()) return;
  host_printf(nullptr, message_text(kMessageBadDate), entry_name(), plain_message_text(word));
  DateTimeValue now;
  now.SetNow();
  DosDateTime dos;
  now.GetDosDateTime(&dos);
  *date = dos.GetDate();
  *time = dos.GetTime();
  run.raise_level(kLevelWarning);
}

void skip_damaged_entry(UnzipRun& run, uint64_t uncompressed_size) {
  // The full size is added although the entry was not finished, so callers must not have part of
  // it counted already.
  archive_bytes_read += uncompressed_size;
  // After the last entry there is nothing to go on to, so the host is neither told nor asked.
  if (!has_next_central_entry()) return;
  if (unzip_host.report_extract_progress(archive_bytes_read) == 0) raise_interruption();
  // Repair mode goes on without the box. Otherwise every answer but Yes interrupts the run.
  if (!run.repair_mode &&
      show_host_box(nullptr, message_text(kMessageGoOn), message_text(kMessageCaption), MB_YESNO) !=
          IDYES)
    raise_interruption();
  clear_data_exhausted();
  clear_read_failed();
}

// Compares neighbours only, which is enough in a sorted list: if each entry ends before the next
// begins, no two can overlap. It uses the list's single position and the shared entry_name, so it
// must not run in the middle of another walk through the list.
bool find_overlapping_entries(FidString* first, FidString* second) {
  // Each entry covers at least its local header's fixed part and its data;
  // sums that pass 64 bits count as reaching everything after the entry.
  auto end_of = [](const EntryInfo& x) {
    uint64_t end;
    // An entry at offset 1000 with 500 compressed bytes ends at 1530, with 30 for the fixed
    // header. A next entry at 1530 is accepted, one at 1529 overlaps. Names and extra fields are
    // not counted, so the end is a lower bound.
    if (__builtin_add_overflow(x.local_header_offset, uint64_t(kLocalHeaderSize), &end) ||
        __builtin_add_overflow(end, x.compressed_size, &end))
      return UINT64_MAX;
    return end;
  };
  // An entry that is the last of its disk, checked against the directory.
  auto runs_into_directory = [&](const EntryInfo& x) {
    // The directory can be run into only on its own disk and by an entry that starts before it.
    return x.disk == unzip_shared.end_record.directory_disk &&
           x.local_header_offset < unzip_shared.end_record.directory_offset &&
           end_of(x) > unzip_shared.end_record.directory_offset;
  };
  // The list is ordered by (disk, offset): each entry against the next.
  rewind_central_entries();
  EntryInfo previous{}, current{};
  FidString previous_name;
  bool overlap = false;
  bool have_previous = next_central_entry(&previous);
  // entry_name changes with each next_central_entry, so the name is copied before the following
  // call. With an empty list have_previous is false and the loop never starts.
  previous_name = unzip_shared.entry_name;
  while (have_previous && !overlap) {
    bool have_next = next_central_entry(&current);
    if (have_next && current.disk == previous.disk) {
      overlap = end_of(previous) > current.local_header_offset;
      *second = unzip_shared.entry_name;
    } else {
      // No neighbour on the same disk, so the directory is the next thing the entry could reach.
      // The empty second name tells the caller to name the directory in its message.
      overlap = runs_into_directory(previous);
      *second = FidString(0);
    }
    // *first is set only for an overlap, while *second is written in every round, so both names
    // count only when the result is true.
    if (overlap) *first = previous_name;
    previous = current;
    previous_name = unzip_shared.entry_name;
    have_previous = have_next;
  }
  rewind_central_entries();
  return overlap;
}

int32_t extract_archive(UnzipRun& run) {
  if (!run.listing) run.zone = read_zone(unzip_shared.archive_name);
  unzip_shared.entry_info = &unzip_shared.entry_info_record;
  read_central_directory(run);
  // A first pass that broke off does not prevent the second: the entries listed before the damage
  // are still processed, and the level raised then remains in the result.
  if (!run.listing) {
    FidString first, second;
    // Checked before any output is opened, so an archive with overlapping entries yields no files
    // at all.
    if (find_overlapping_entries(&first, &second)) {
      const char* other =
          second.IsValid() ? second.GetAnsi() : plain_message_text(kMessageTheDirectory);
      host_print_coded(kLevelSevere, message_text(kMessageOverlap), archive_name(),
                       first.GetAnsi(), other);
      run.raise_level(kLevelSevere);
    } else if (!extract_entries(run)) {
      // A run ended by a write failure leaves without the summary and the unmatched patterns, but
      // the list must be freed on this path too.
      free_central_entries();
      return run.level;
    }
  }
  free_central_entries();
  // A listing names no unmatched pattern, and a run that takes every entry
  // applies none.
  if (!run.listing && !run.all_entries) name_unmatched_patterns(run);
  if (run.testing()) report_test_summary(run);
  // A listing never counts visited entries, so it is left out here. From level 2 on something
  // worse has been recorded already, such as the overlap, and the message about nothing to do
  // would mislead.
  if (run.entries_visited == 0 && run.level < kLevelEntry && !run.listing) {
    host_print_coded(kLevelNothingMatched, "%s", message_text(kMessageNothingToDo));
    run.raise_level(kLevelNothingMatched);
  }
  return run.level;
}

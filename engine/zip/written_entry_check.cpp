// The test of a written entry (written_entry_check.h).
#include "zip/written_entry_check.h"

#include "frame/failure_report.h"
#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "frame/zip_run_state.h"
#include "io/archive_reader.h"
#include "unzip/entry_extraction.h"
#include "unzip/output_open.h"
#include "unzip/unzip_input.h"
#include "unzip/unzip_output.h"
#include "unzip/unzip_records.h"
#include "unzip/unzip_run_state.h"

#include "crypt_entry.h"
#include "heaptext.h"
#include "inflate.h"
#include "method_host.h"
#include "zip_format.h"
#include "zipcrypt.h"

namespace {

// Decodes one entry of the run's archive in test mode and returns its error level and, on request,
// the number of compressed bytes left unread. test_written_entry keeps a copy of the password
// around test_entry, which silences the host slots, opens a run scope, fills the unzip side's
// records through describe_entry and hands over to decode_entry. These steps pass their data
// through shared state (unzip_shared, crypt_entry, decoder_entry, entry_bytes_left) rather than
// through arguments, so describe_entry has to run before decryption and extraction.
constexpr int32_t kCannotOpen = 9;
constexpr int32_t kCannotPosition = 2;
constexpr int32_t kThrown = 3;

// The multi-part reader's modes of the unzip side: sequential reading,
// others may read and write.
constexpr uint32_t kReadMode = 0x8000;
constexpr uint32_t kShareRead = 0x40;

void TK_CALL ignore_coded(int, const char*) {}
void TK_CALL ignore_message(const char*) {}
void TK_CALL ignore_entry(const wchar_t*) {}
int TK_CALL go_on(uint64_t) { return 1; }

// One host slot replaced while it lives.
template <typename Fn>
class ReplacedSlot {
 public:
  // host_ takes the old value in the initialiser list, before the body overwrites the slot; slot_
  // is a reference, so the destructor writes back to the very same place.
  ReplacedSlot(Fn& slot, Fn value) : slot_(slot), host_(slot) { slot = value; }
  ~ReplacedSlot() { slot_ = host_; }
  // A copy would put the saved value back a second time, perhaps over one set since.
  ReplacedSlot(const ReplacedSlot&) = delete;
  ReplacedSlot& operator=(const ReplacedSlot&) = delete;

 private:
  Fn& slot_;
  Fn host_;
};

// The host's unzip-side slots that the test replaces: nothing is shown,
// written or asked, and progress goes on.
struct QuietCallbacks {
  // The members swap their slots in declaration order and restore them in reverse, also when an
  // exception unwinds the test. No slot occurs twice, so the order does not affect the result.
  ReplacedSlot<WriteOutputDataFn> output{unzip_host.write_output_data, nullptr};
  ReplacedSlot<ReportEndRecordFn> end_record{unzip_host.report_end_record, nullptr};
  ReplacedSlot<ListEntryFn> listing{unzip_host.list_entry, nullptr};
  ReplacedSlot<PrintCodedMessageFn> coded{unzip_host.print_coded_message, ignore_coded};
  ReplacedSlot<PrintMessageFn> message{unzip_host.print_message, ignore_message};
  ReplacedSlot<AnnounceEntryFn> announce{unzip_host.announce_entry, ignore_entry};
  ReplacedSlot<AskForDiskFn> disk{unzip_host.ask_for_disk, nullptr};
  ReplacedSlot<AskOverwriteFn> overwrite{unzip_host.ask_overwrite, nullptr};
  ReplacedSlot<AskAboutFileFn> protected_file{unzip_host.ask_protected_file, nullptr};
  ReplacedSlot<AskAboutFileFn> suspicious_path{unzip_host.ask_suspicious_path, nullptr};
  ReplacedSlot<LocatePartFn> part{unzip_host.locate_part, nullptr};
  ReplacedSlot<AskNextSplitPartFn> next_part{unzip_host.ask_next_split_part, nullptr};
  ReplacedSlot<ReportExtractProgressFn> progress{unzip_host.report_extract_progress, go_on};
};

// The unzip side's headers and entry information as the entry gives them.
void describe_entry(const ZipEntry& entry, uint64_t data_offset) {
  LocalHeaderRecord& l = unzip_shared.local_header;
  // Only part of the fields is set below; the reset clears what an earlier entry left in the
  // others.
  l = LocalHeaderRecord{};
  l.version_needed = version_byte(entry.version_needed);
  l.version_needed_host = host_byte(entry.version_needed);
  l.flags = entry.flags;
  l.method = entry.method;
  l.dos_time = uint16_t(entry.dos_time);
  // The date sits in the upper half: a dos_time of 0x5A216000 gives the date 0x5A21 and, by
  // truncation in the line before, the time 0x6000.
  l.dos_date = uint16_t(entry.dos_time >> 16);
  l.crc32 = entry.crc32;
  l.compressed_size = entry.compressed_size;
  l.uncompressed_size = entry.uncompressed_size;
  l.name_length = entry.name_length;
  l.extra_length = entry.local_extra_length;

  EntryInfo& e = unzip_shared.entry_info_record;
  e = EntryInfo{};
  // Receives the position of the data, not of a header: the same offset to which decode_entry
  // moves the input.
  e.local_header_offset = data_offset;
  e.compressed_size = entry.compressed_size;
  e.uncompressed_size = entry.uncompressed_size;
  e.crc32 = entry.crc32;
  e.real_method = entry.method;
  if (entry.flags & kFlagEncrypted) e.flags |= kEntryFlagEncrypted;
  // The check byte of a traditional encryption header was made from the
  // time when the writer announced a descriptor.
  if (entry.local_flags & kFlagDataDescriptor) e.flags |= kEntryFlagDataDescriptor;
  unzip_shared.entry_info = &e;

  // The counter is signed. A size above INT64_MAX would turn negative in the cast and look like an
  // exhausted entry, so it is capped.
  entry_bytes_left = entry.compressed_size > uint64_t(INT64_MAX) ? INT64_MAX
                                                                  : int64_t(entry.compressed_size);
  decoder_entry.output_limit = entry.uncompressed_size;

  crypt_entry = CryptEntry{};
  // Copies the finished flags, so this has to follow both flag tests above.
  crypt_entry.flags = e.flags;
  crypt_entry.crc32 = e.crc32;
  crypt_entry.uncompressed_size = e.uncompressed_size;
  crypt_entry.local_time = l.dos_time;
  crypt_entry.local_crc32 = l.crc32;
}

// Each step returns its own code on failure, so extract_entry runs only with the input positioned
// and, for an encrypted entry, the decryption ready.
int32_t decode_entry(const ZipEntry& entry, uint64_t data_offset, const char* name) {
  unzip_shared.archive_prefix_bytes = 0;
  unzip_shared.archive_reader =
      open_archive_input(unzip_shared.archive_name, kReadMode, kShareRead);
  if (unzip_shared.archive_reader == nullptr) {
    host_print_coded(kCannotOpen, message_text(kMessageCannotOpen),
                     unzip_shared.archive_name.GetAnsi());
    return kCannotOpen;
  }
  set_archive_disks(unzip_shared.archive_reader, 0, 0);
  if (!position_archive_input(unzip_shared.archive_reader, 0, data_offset)) return kCannotPosition;
  if (entry.flags & kFlagEncrypted) {
    // The encryption header counts as part of the compressed data, which is why the input is moved
    // to data_offset first.
    DecryptSetup r = begin_decryption(0);
    if (r != kDecryptReady) {
      // The text depends on whether a password is set, not on r; the caller gets r either way.
      host_printf(nullptr,
                  entry_password != nullptr
                      ? message_text(kMessageBadPassword)
                      : "   überspringe %s: Die Datei ist kennwortgeschützt, und das Kennwort "
                        "wurde nicht angegeben\n",
                  name);
      return r;
    }
  }
  UnzipRun run;
  run.mode = kRunTest;
  run.quiet_entry = true;
  unzip_shared.entry_abort = 0;
  FileInfoRecord none{};
  return extract_entry(run, kNoExistingFile, none);
}

// The compressed bytes the decoder did not use: those never brought into
// the input buffer or handed back to it, and for Deflate what its last run
// of input left over.
uint64_t unread_bytes(const ZipEntry& entry) {
  // A negative counter cast to unsigned would become a huge count, so it counts as 0.
  uint64_t left = entry_bytes_left > 0 ? uint64_t(entry_bytes_left) : 0;
  if (entry.method == kMethodDeflate || entry.method == kMethodDeflate64)
    left += inflate_unused_input();
  // The cap lets a caller subtract the result from the compressed size without wrapping. With 1000
  // compressed bytes, 120 not yet taken in and 5 left over by inflate, the answer is 125, so the
  // data needed 875.
  return left < entry.compressed_size ? left : entry.compressed_size;
}

int32_t test_entry(const ZipEntry& entry, uint64_t data_offset, uint64_t* remaining) {
  // Declared before the scope and therefore destroyed after it: whatever the scope does at its end
  // still meets the replaced slots.
  QuietCallbacks quiet;
  UnzipRunScope scope;
  unzip_shared.archive_name = zip_side.archive_path;
  unzip_shared.entry_name = entry.name;
  unzip_shared.output_name = entry.name;
  unzip_shared.run_mode = kRunTest;
  unzip_shared.run_quiet = true;
  allocate_unzip_buffers();
  archive_bytes_read = 0;
  input_counting = 0;
  describe_entry(entry, data_offset);
  const char* stored_name = reinterpret_cast<const char*>(entry.name_bytes);
  // The name goes into "%s" formats, which need a string even for an entry without stored name
  // bytes.
  if (stored_name == nullptr) stored_name = "";
  int32_t result;
  try {
    result = decode_entry(entry, data_offset, stored_name);
  } catch (const TkGPFault&) {
    // Has to stand before the general handler, since handlers are tried in order and the other one
    // would turn this fault into kThrown.
    throw;
  } catch (...) {
    host_print_coded(kThrown, "schwerer Fehler beim Testen (%s)", stored_name);
    result = kThrown;
  }
  // Filled for failures that return a code too, not just for a successful test.
  if (remaining != nullptr) *remaining = unread_bytes(entry);
  // describe_entry pointed this at the shared record; clearing it keeps the tested entry from
  // passing for a current one.
  unzip_shared.entry_info = nullptr;
  return result;
}

}  // namespace

int32_t test_written_entry(const ZipEntry& entry, uint64_t data_offset, uint64_t* remaining) {
  char* password = entry_password != nullptr ? DuplicateText(entry_password) : nullptr;
  int32_t result = test_entry(entry, data_offset, remaining);
  // Drops whatever the test left in entry_password, then hands the copy over to it; without a
  // password at the start it ends up null again.
  FreeText(&entry_password);
  entry_password = password;
  return result;
}

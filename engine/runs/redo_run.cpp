// The re-encryption run: the export redozip (tkarc.h, redo_run.h).
//
// The run, in order (each step raises its engine error code, which the
// zip-side frame stores in the request's result):
//   set-up    the request checked (a span request: 16), the cipher chosen,
//             a temporary file made in the work folder, the directory read,
//             the archive proved writable (15) before anything is written;
//   entries   each one in directory order: tested through the extraction
//             where its CRC-32 or password must be proved, its decrypted
//             stored bytes encrypted again behind a new local header, or
//             copied as it stands with a status line saying why. With an
//             AES target a tested entry is written while the test reads
//             it, so that its data is read once; the new file goes back
//             over it when the test fails;
//   finish    the central directory and end records, and the new file in
//             the old one's place. When nothing was encrypted the new file
//             is deleted and the archive stays as it was.
// Bytes in front of the first entry (a self-extractor's program and texts)
// are copied first, so that such a file keeps working.
#include "runs/redo_run.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/regint.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "frame/zip_call_frame.h"
#include "frame/zip_errors.h"
#include "frame/zip_progress.h"
#include "frame/zip_run_release.h"
#include "frame/zip_run_state.h"
#include "io/archive_reader.h"
#include "io/archive_replace.h"
#include "io/engine_file.h"
#include "io/span_writer.h"
#include "io/temp_names.h"
#include "io/zone_marks.h"
#include "unzip/central_entries.h"
#include "unzip/entry_headers.h"
#include "unzip/entry_extraction.h"
#include "unzip/extraction_driver.h"
#include "unzip/output_open.h"
#include "unzip/unzip_input.h"
#include "unzip/unzip_output.h"
#include "unzip/unzip_records.h"
#include "zip/entry_copy.h"
#include "zip/entry_names.h"
#include "zip/header_writers.h"
#include "zip/zip_directory_reader.h"
#include "zip/zip_entry_list.h"
#include "zip/zip_limits.h"
#include "tkarc.h"

#include "aes_entry.h"
#include "aes_file.h"
#include "byte_order.h"
#include "cryptoapi_scheme.h"
#include "extra_fields.h"
#include "fileid.h"
#include "heaptext.h"
#include "method_host.h"
#include "random_source.h"
#include "zip_format.h"
#include "zipcrypt.h"

#include <string.h>

#include <algorithm>
#include <string>

namespace {

const char kSourceName[] = "redo_run.cpp";

constexpr int32_t kActionRedo = 11;
// recrypt_entry's answer for an entry to copy unchanged, beside the engine
// error codes it may return.
constexpr int32_t kCopyUnchanged = 28;
constexpr uint32_t kWindowSize = 2097152;
constexpr uint8_t kHighestVersion = 61;
constexpr uint8_t kVersionPpmd = 63;
constexpr uint32_t kAttributeLabel = 0x08;
constexpr uint32_t kAttributeFolder = 0x10;
constexpr uint64_t kNoSeek = ~uint64_t(0);

// Codes of the notices to print_coded_message.
constexpr int kCodeCrc = 53;
constexpr int kCodeMethod = 54;
constexpr int kCodeNotAuthentic = 55;
constexpr int kCodeCipher = 64;
constexpr int kCodeVersion = 65;

// test_entry's results beside begin_decryption's.
constexpr int32_t kTestPassed = 0;
constexpr int32_t kTestFailed = 1;

RedoRun redo;

// Everything the run holds beyond the frames' own releases: the passwords,
// the window, the archive open for copies, and a new file that did not
// take the archive's place.
void release_redo_run() {
  FreeText(&redo.old_password);
  FreeText(&redo.new_password);
  delete[] redo.window;
  redo.window = nullptr;
  if (redo.source != nullptr) file_close(redo.source);
  redo.source = nullptr;
  if (redo.out != nullptr) {
    zip_side.output = nullptr;
    close_span_file(0, redo.out);
    redo.out = nullptr;
  }
  if (redo.output.HasText()) DeleteFileW(redo.output.GetData());
  redo.output.MakeNull();
}

void notice(int code, uint32_t message, const char* name) {
  host_print_coded(code, message_text(message), name);
}

void notice_number(int code, uint32_t message, const char* name, int value) {
  host_print_coded(code, message_text(message), name, value);
}

// The entry's status: its file name as the item line, its whole name in
// the log.
void show_entry_status(const ZipEntry* entry, uint32_t message) {
  print_coded_status(kStatusItem, message_text(message), entry_short_name(entry).c_str());
  print_coded_status(kStatusLog, message_text(message), entry_display_name(entry).c_str());
}

int32_t copy_unchanged(uint32_t* message, uint32_t why, uint32_t* count) {
  *message = why;
  if (count != nullptr) ++*count;
  release_crypt_contexts();
  return kCopyUnchanged;
}

bool is_folder(const ZipEntry* entry) {
  const uint8_t* name = entry->name_bytes;
  size_t length = entry->name_length;
  bool slash = length != 0 && (name[length - 1] == '/' || name[length - 1] == '\\');
  return slash || (entry->external_attributes & (kAttributeFolder | kAttributeLabel)) != 0;
}

// The reader at the entry's local header, the header read into
// local_header with the entry's limit set: 0, 11 or 3 (no signature). The
// buffer is read afresh: a test or a decryption set-up decrypted the bytes
// it held in place.
int32_t read_local_header(const ZipEntry* entry) {
  forget_buffered_input(unzip_shared.archive_reader);
  if (!position_archive_input(unzip_shared.archive_reader, 0, entry->local_header_offset))
    return 11;
  uint8_t signature[kZipSignatureSize];
  if (read_input_bytes(signature, kZipSignatureSize) != int32_t(kZipSignatureSize)) return 11;
  if (read_u32_le(signature) != kLocalHeaderSignature) return 3;
  if (process_local_header(redo.test) != 0) return 11;
  if (read_header_string(unzip_shared.local_header.name_length, HeaderString::kSkip) != 0)
    return 11;
  if (read_header_string(unzip_shared.local_header.extra_length, HeaderString::kExtraField) != 0)
    return 11;
  if (apply_local_extra_fields(unzip_shared.local_header.extra_length) != 0) return 11;
  return 0;
}

void reread_local_header(const ZipEntry* entry) {
  int32_t r = read_local_header(entry);
  if (r != 0) raise_zip_error(ZipError(r), nullptr);
}

// The entry's facts for the extraction and the decryptors.
void describe_entry(const ZipEntry* entry, TkExtraType* cipher) {
  EntryInfo& e = unzip_shared.entry_info_record;
  e = EntryInfo{};
  e.local_header_offset = entry->local_header_offset;
  e.compressed_size = entry->compressed_size;
  e.uncompressed_size = entry->uncompressed_size;
  e.crc32 = entry->crc32;
  e.real_method = redo.real_method;
  if (redo.kind != RedoKind::kPlain) e.flags |= kEntryFlagEncrypted;
  if (entry->local_flags & kFlagDataDescriptor) e.flags |= kEntryFlagDataDescriptor;
  if (redo.kind == RedoKind::kAes) {
    auto* aes = static_cast<TkExtraAesCrypt*>(cipher);
    e.flags |= kEntryFlagAes;
    if (aes->vendorVersion == kAesVendorVersion2) e.flags |= kEntryAe2;
    e.key_bits = aes->GetKeyBits();
  } else if (redo.kind == RedoKind::kStrongAes) {
    auto* strong = static_cast<TkExtraPKCrypt*>(cipher);
    e.flags |= kEntryFlagStrong;
    e.key_bits = strong->bitLength;
    e.strong_algorithm = strong->algId;
    e.strong_flags = strong->flags;
  }
  unzip_shared.entry_info = &unzip_shared.entry_info_record;
  unzip_shared.output_name = entry->name;
  unzip_shared.entry_name = entry->name;
}

void set_flag(ZipEntry* entry, uint16_t flag, bool on) {
  if (on) {
    entry->flags |= flag;
    entry->local_flags |= flag;
  } else {
    entry->flags &= uint16_t(~flag);
    entry->local_flags &= uint16_t(~flag);
  }
}

void update_extra_lengths(ZipEntry* entry) {
  entry->local_extra_length = uint16_t(entry->local_extras.TotalSize());
  entry->central_extra_length = uint16_t(entry->central_extras.TotalSize());
}

// The new local header and encryption header of the entry, for the
// request's cipher; the entry's fields become the new ones. 0 or an engine
// error code.
int32_t begin_encrypted_entry(ZipEntry* entry) {
  uint32_t new_header = kTraditionalHeaderSize;
  uint32_t new_trailer = 0;
  if (redo.aes_target) {
    new_header = begin_encryption(redo.new_password);
    new_trailer = kAesMacSize;
  }
  const uint64_t old_local_size = kLocalHeaderSize +
                                  uint64_t(unzip_shared.local_header.name_length) +
                                  unzip_shared.local_header.extra_length;

  entry->local_extras.RemoveById(kExtraVendorCrypt);
  entry->local_extras.RemoveById(kExtraStrongCrypt);
  entry->central_extras.RemoveById(kExtraVendorCrypt);
  entry->central_extras.RemoveById(kExtraStrongCrypt);
  set_flag(entry, kFlagStrongEncryption, false);
  set_flag(entry, kFlagEncrypted, true);
  entry->compressed_size += uint64_t(new_header) + new_trailer;
  entry->compressed_size -= uint64_t(redo.old_header) + redo.old_trailer;
  if (redo.aes_target) {
    entry->method = kMethodAes;
    entry->local_extras.Append(make_crypt_extra_field(redo.real_method));
    entry->central_extras.Append(make_crypt_extra_field(redo.real_method));
    // AE-2: the authentication code stands for the CRC-32.
    entry->crc32 = 0;
  } else {
    entry->method = redo.real_method;
  }
  set_flag(entry, kFlagDataDescriptor, redo.descriptors);
  if (entry->uses_zip64 && entry_can_drop_zip64(entry, redo.out)) {
    entry->local_extras.RemoveById(kExtraZip64);
    entry->central_extras.RemoveById(kExtraZip64);
    refresh_zip64_version(entry);
    entry->uses_zip64 = 0;
  }
  if (entry_needs_zip64_upgrade(entry, redo.out)) {
    raise_versions_to_zip64(entry);
    entry->uses_zip64 = 1;
  }
  update_extra_lengths(entry);
  entry->local_zip64_state = kLocalZip64Undecided;

  int32_t code = write_local_header(entry, redo.out);
  if (code != 0) return code;
  redo.data_start = redo.out->part_offset;

  uint32_t written = 0;
  uint32_t check = redo.descriptors ? (entry->dos_time & 0xFFFF) << 16 : entry->crc32;
  write_crypt_header(redo.new_password, &written, check, redo.out);
  if (written != new_header) raise_internal_error("crypt header");
  if (span_write_failed(redo.out)) raise_zip_error(ZipError::kWriteError, redo.output.GetAnsi());
  advance_progress(false, uint32_t(old_local_size + redo.old_header));
  redo.filled = 0;
  return 0;
}

// The window's bytes encrypted into the new file; false when the write
// failed.
bool write_window() {
  if (redo.filled == 0) return true;
  if (!write_encrypted(redo.window, redo.filled, 1, redo.out)) return false;
  advance_progress(false, redo.filled);
  redo.filled = 0;
  return true;
}

void take_into_window(const uint8_t* data, uint32_t size) {
  while (size > 0 && !redo.write_failed) {
    uint32_t n = std::min(size, kWindowSize - redo.filled);
    memcpy(redo.window + redo.filled, data, n);
    redo.filled += n;
    data += n;
    size -= n;
    if (redo.filled == kWindowSize && !write_window()) redo.write_failed = true;
  }
}

// The stored bytes as the decryption gives them, encrypted for the new
// archive; 0 or 14.
int32_t pass_encrypted_data() {
  for (;;) {
    if (input_count > 0) {
      take_into_window(input_pointer, uint32_t(input_count));
      input_pointer += input_count;
      input_count = 0;
    } else {
      int32_t c = next_input_byte();
      if (c < 0) break;
      uint8_t byte = uint8_t(c);
      take_into_window(&byte, 1);
    }
    if (redo.write_failed) return 14;
  }
  return write_window() ? 0 : 14;
}

// After the data: the authentication code, the header rewritten where the
// size came out otherwise, the descriptor. 0 or an engine error code.
int32_t end_encrypted_entry(ZipEntry* entry) {
  if (!write_window()) return 14;
  if (redo.aes_target) {
    uint64_t added = 0;
    if (!finish_encrypted_entry(redo.out, &added)) return 14;
  }
  if (!span_end_record(redo.out, 0)) return 14;

  const uint64_t data_start = redo.data_start;
  const uint64_t data_end = redo.out->part_offset;
  const uint64_t header_size =
      kLocalHeaderSize + uint64_t(entry->name_length) + entry->local_extra_length;
  if (data_end - data_start != entry->compressed_size) {
    // The stored size came out otherwise (a strong-encryption entry's
    // padding): the header is written again where it stands.
    entry->compressed_size = data_end - data_start;
    if (span_seek_in_part(redo.out, data_end, entry->local_header_offset) == kNoSeek)
      return int32_t(ZipError::kSeekError);
    int32_t counting = set_part_counting(redo.out, 0);
    int32_t code = write_local_header(entry, redo.out);
    set_part_counting(redo.out, counting);
    if (code != 0) return code;
    if (span_seek_in_part(redo.out, entry->local_header_offset + header_size, data_end) == kNoSeek)
      return 14;
  }
  if (redo.descriptors) {
    int32_t code = write_data_descriptor(entry, redo.out);
    if (code != 0) return code;
  }
  redo.done++;
  release_crypt_contexts();
  return 0;
}

// The entry written anew with the request's cipher, its reader standing at
// its (decrypted) data: 0 or an engine error code.
int32_t write_encrypted_entry(ZipEntry* entry, uint32_t status) {
  show_entry_status(entry, status);
  int32_t code = begin_encrypted_entry(entry);
  if (code != 0) return code;
  defer_input_beyond_entry();
  code = pass_encrypted_data();
  if (code != 0) return code;
  if (!check_aes_authentication()) {
    notice(kCodeNotAuthentic, kMessageNotAuthentic, "");
    resume_deferred_input();
    raise_zip_error(ZipError::kUnexpectedEnd, nullptr);
  }
  advance_progress(false, redo.old_trailer);
  resume_deferred_input();
  return end_encrypted_entry(entry);
}

// The tap of the input while an entry is tested and written in one pass.
void tap_entry_bytes(const uint8_t* data, uint32_t size) {
  take_into_window(data, size);
  redo.all_loaded = entry_bytes_left <= 0;
}

// Whether the new file can go back over an entry written while it was
// tested, should the test fail: not where headers may not be rewritten.
bool can_write_while_testing() {
  return redo.aes_target && redo.out->drive_type != DRIVE_REMOVABLE;
}

// The new file back at offset, where an entry written while it was tested
// began: the next entry's bytes go over it, and closing cuts what is left.
void rewind_output(uint64_t offset) {
  if (!span_end_record(redo.out, 0) || span_seek(redo.out, int64_t(offset), 0) == kNoSeek)
    raise_zip_error(ZipError::kWriteError, nullptr);
  redo.out->part_offset = offset;
  redo.filled = 0;
}

// The entry extracted in test mode, quietly: proves the password of an
// encrypted entry and gives the CRC-32 of its data. Returns kTestPassed,
// kTestFailed, kCodeCrc, kCodeMethod or what begin_decryption refused
// with; *header_consumed says whether a retry finds the encryption header
// already read.
// With write_too (an AES target) the entry goes to the new file while it
// is tested, its data read once, and redo.written says so; an entry the
// test failed, or whose data the decoder did not read to its end, is
// taken back.
int32_t test_entry(ZipEntry* entry, int32_t retry, bool* header_consumed, bool write_too) {
  *header_consumed = true;
  const bool encrypted = redo.kind != RedoKind::kPlain;
  if (encrypted) {
    fill_crypt_entry();
    DecryptSetup r = begin_decryption(retry);
    if (r != kDecryptReady) return r;
  }
  bool test = redo.kind == RedoKind::kTraditional || redo.kind == RedoKind::kStrongAes ||
              redo.need_crc_test;
  if (redo.kind == RedoKind::kStrongAes && !redo.aes_target) test = false;
  if (!test) return kTestPassed;

  print_coded_status(kStatusItem, message_text(kMessageTestLine), plain_message_text(kMessageTest),
                     entry_display_name(entry).c_str(), "", "");
  ZipEntry before;
  uint64_t start = 0;
  if (write_too) {
    before = *entry;
    if (!span_end_record(redo.out, 0)) raise_zip_error(ZipError::kWriteError, nullptr);
    start = redo.out->part_offset;
    int32_t code = begin_encrypted_entry(entry);
    if (code != 0) raise_zip_error(ZipError(code), nullptr);
    // The entry's bytes already in the buffer, then each refill's.
    redo.write_failed = false;
    if (input_count > 0 && entry_bytes_left > 0)
      take_into_window(input_pointer, uint32_t(std::min<int64_t>(input_count, entry_bytes_left)));
    redo.all_loaded = input_count >= entry_bytes_left;
  }
  // Whatever ends the test, the tap goes with it: the window it fills is
  // the run's.
  struct Tap {
    explicit Tap(bool on) { unzip_shared.input_tap = on ? tap_entry_bytes : nullptr; }
    ~Tap() { unzip_shared.input_tap = nullptr; }
  } tap(write_too);
  redo.test.quiet_entry = true;
  suppress_next_coded_message = true;
  unzip_shared.entry_abort = 0;
  int32_t level;
  try {
    level = extract_entry(redo.test, kNoExistingFile, FileInfoRecord());
  } catch (int code) {
    unzip_shared.input_tap = nullptr;
    redo.test.quiet_entry = false;
    suppress_next_coded_message = false;
    // A prompt cancelled during the test ends the run.
    if (code == 0) raise_zip_error(ZipError::kInterrupted, nullptr);
    level = 2;
  }
  unzip_shared.input_tap = nullptr;
  redo.test.quiet_entry = false;
  suppress_next_coded_message = false;
  bool passed = level <= 1;
  if (!passed) host_printf(nullptr, "\n");
  advance_progress(true, 0);
  if (passed && redo.need_crc_test && !encrypted &&
      unzip_shared.local_header.crc32 != unzip_shared.output_crc)
    passed = false;

  if (write_too) {
    if (redo.write_failed) raise_zip_error(ZipError::kWriteError, nullptr);
    if (passed && redo.all_loaded) {
      redo.written = true;
      return kTestPassed;
    }
    *entry = before;
    rewind_output(start);
  }
  reread_local_header(entry);
  if (passed) {
    if (redo.need_crc_test && encrypted) entry->crc32 = unzip_shared.output_crc;
    if (encrypted) {
      fill_crypt_entry();
      if (begin_decryption(0) != kDecryptReady) raise_internal_error("begin_decryption");
    }
    return kTestPassed;
  }
  *header_consumed = false;
  if (redo.test.method_not_handled) return kCodeMethod;
  if (redo.kind == RedoKind::kStrongAes && redo.aes_target &&
      unzip_shared.local_header.crc32 != unzip_shared.output_crc)
    return kCodeCrc;
  return kTestFailed;
}

// After a test that did not pass for want of the right password: the host
// asked until a password opens the entry (0), or the copy (1008).
int32_t ask_for_password(ZipEntry* entry, bool header_consumed, uint32_t* message) {
  char buffer[kAskPasswordSize] = {};
  if (entry_password != nullptr) {
    if (strlen(entry_password) >= kAskPasswordSize) raise_internal_error("password");
    strcpy(buffer, entry_password);
  }
  for (int attempt = 1;; attempt = 2) {
    int answer =
        unzip_host.ask_password(entry->name.GetData(), buffer, int(kAskPasswordSize), attempt);
    if (answer == kPasswordNone)
      return copy_unchanged(message, kMessageKeptPassword, &redo.no_password);
    if (answer == kPasswordCancel) return int32_t(ZipError::kInterrupted);
    if (answer != kPasswordGiven || memchr(buffer, 0, kAskPasswordSize) == nullptr)
      raise_internal_error("ask_password");
    FreeText(&entry_password);
    entry_password = DuplicateText(buffer);
    if (test_entry(entry, header_consumed ? 1 : 0, &header_consumed, false) == kTestPassed)
      return 0;
  }
}

bool decodable(uint16_t method) { return is_supported_method(method); }

// One entry: re-encrypted (0), to be copied unchanged (kCopyUnchanged with
// the status message set), or an engine error code.
int32_t recrypt_entry(ZipEntry* entry, uint32_t* message) {
  redo.kind = RedoKind::kPlain;
  redo.real_method = entry->method;
  redo.old_header = redo.old_trailer = 0;
  redo.need_crc_test = false;
  redo.written = false;
  int32_t r = read_local_header(entry);
  if (r != 0) return r;
  const std::string name = entry_display_name(entry);
  const uint16_t flags = unzip_shared.local_header.flags;
  const uint16_t stored_method = uint16_t(entry->method);

  if ((flags | entry->flags) & kFlagPatchData) {
    notice(kCodeCipher, kMessagePatched, name.c_str());
    return copy_unchanged(message, kMessageKeptPatched, &redo.unhandled);
  }

  TkExtraType* cipher = nullptr;
  bool unsupported_cipher = false;
  if ((flags & kFlagEncrypted) && (flags & kFlagStrongEncryption)) {
    auto* strong = dynamic_cast<TkExtraPKCrypt*>(entry->local_extras.Find(kExtraStrongCrypt));
    if (strong != nullptr && (strong->flags & kStrongPasswordKey) &&
        strong->algId >= kStrongAes128 && strong->algId <= kStrongAes256) {
      redo.kind = RedoKind::kStrongAes;
      cipher = strong;
    } else {
      unsupported_cipher = true;
    }
  } else if (stored_method == kMethodAes) {
    auto* aes = dynamic_cast<TkExtraAesCrypt*>(entry->local_extras.Find(kExtraVendorCrypt));
    if (aes != nullptr && (aes->vendorVersion == 1 || aes->vendorVersion == kAesVendorVersion2)) {
      redo.kind = RedoKind::kAes;
      redo.real_method = aes->GetMethod();
      cipher = aes;
    } else {
      unsupported_cipher = true;
    }
  } else {
    redo.kind = (flags & kFlagEncrypted) ? RedoKind::kTraditional : RedoKind::kPlain;
  }

  // Version 63 is what PPMd entries need; 61 is the highest otherwise.
  const uint8_t version = unzip_shared.local_header.version_needed;
  if (version > kHighestVersion && !(version == kVersionPpmd && redo.real_method == kMethodPpmd)) {
    notice_number(kCodeVersion, kMessageVersionTooNew, name.c_str(), version);
    return copy_unchanged(message, kMessageKeptVersion, &redo.unhandled);
  }
  if (unsupported_cipher) {
    notice(kCodeCipher, kMessageEncryption, name.c_str());
    return copy_unchanged(message, kMessageKeptCipher, &redo.unhandled);
  }
  if (redo.kind == RedoKind::kPlain && is_folder(entry))
    return copy_unchanged(message, kMessageKeptFolder, &redo.kept);

  FreeText(&entry_password);
  entry_password = DuplicateText(redo.old_password);
  describe_entry(entry, cipher);
  // Read again now that the entry is described: a header with a data
  // descriptor takes its sizes from it, and method 99 its real method.
  r = read_local_header(entry);
  if (r != 0) return r;
  uint32_t status = kMessageEncryptingAgain;

  auto unknown_method = [&]() {
    notice_number(kCodeMethod, kMessageMethod, name.c_str(), redo.real_method);
    return copy_unchanged(message, kMessageKeptMethod, &redo.unhandled);
  };
  bool consumed = true;
  if (redo.kind == RedoKind::kPlain) {
    status = kMessageEncrypting;
    if (redo.aes_target) {
      redo.need_crc_test = true;
      r = test_entry(entry, 0, &consumed, can_write_while_testing());
      if (r == kCodeMethod) return unknown_method();
      if (r != 0) return copy_unchanged(message, kMessageKeptCrc, &redo.crc_failed);
    } else if (!decodable(redo.real_method)) {
      return unknown_method();
    }
  } else {
    if (redo.kind == RedoKind::kTraditional) {
      redo.old_header = kTraditionalHeaderSize;
    } else if (redo.kind == RedoKind::kAes) {
      redo.old_header = aes_salt_length(unzip_shared.entry_info_record.key_bits) + kAesVerifierSize;
      redo.old_trailer = kAesMacSize;
      if (entry->crc32 == 0 && !redo.aes_target) redo.need_crc_test = true;
    }
    if (!decodable(redo.real_method)) return unknown_method();
    r = test_entry(entry, 0, &consumed, can_write_while_testing());
    switch (r) {
      case kTestPassed:
        break;
      case kDecryptNoCryptoApi:
        return copy_unchanged(message, kMessageNoCryptoApi, &redo.unhandled);
      case kDecryptNoProvider:
        return copy_unchanged(message, kMessageNoProvider, &redo.unhandled);
      case kDecryptFailed:
        return copy_unchanged(message, kMessageBadCryptRecord, &redo.unhandled);
      case kCodeMethod:
        return unknown_method();
      case kCodeCrc:
        notice(kCodeCrc, kMessageCrcFailed, "");
        return copy_unchanged(message, kMessageKeptCrc, &redo.crc_failed);
      default:
        r = ask_for_password(entry, consumed, message);
        if (r != 0) return r;
    }
  }

  if (strcmp(entry_password, redo.old_password) != 0) {
    FreeText(&redo.old_password);
    redo.old_password = DuplicateText(entry_password);
  }
  if (redo.written) {
    show_entry_status(entry, status);
    return end_encrypted_entry(entry);
  }
  const bool same_cipher = (redo.kind == RedoKind::kTraditional && !redo.aes_target) ||
                           (redo.kind == RedoKind::kAes && redo.aes_target &&
                            unzip_shared.entry_info_record.key_bits == redo.target_key_bits);
  if (same_cipher && strcmp(redo.old_password, redo.new_password) == 0)
    return copy_unchanged(message, kMessageKeptEncrypted, &redo.kept);
  return write_encrypted_entry(entry, status);
}

int32_t recrypt_entry_at(ZipEntry* entry) {
  uint32_t message = kMessageCopying;
  int32_t r;
  try {
    r = recrypt_entry(entry, &message);
  } catch (int code) {
    r = code;
  }
  if (r != kCopyUnchanged) return r;
  show_entry_status(entry, message);
  return copy_entry(entry, redo.source, redo.out);
}

// The cipher of the request: 1 traditional, 2 to 4 AES with 128, 192 or
// 256-bit keys.
void choose_cipher(int32_t encryption) {
  static const uint16_t kBits[5] = {0, 0, 128, 192, 256};
  if (encryption < 1 || encryption > 4) raise_internal_error("encryption");
  redo.aes_target = encryption != 1;
  redo.target_key_bits = kBits[encryption];
  encryption_scheme = redo.aes_target ? kSchemeAes : kSchemeTraditional;
  aes_key_bits = redo.aes_target ? redo.target_key_bits : 128;
  if (!redo.aes_target) return;
  // Where the settings demand the system's provider for AES and it is
  // missing, AES is refused rather than written another way.
  const bool provider_demanded =
      profile_int("Tarlok", "UseCryptoAPI", 0, "tarlok32.ini") == 1;
  if (provider_demanded && !cryptoapi_aes_available(false))
    raise_zip_error(ZipError::kAesUnavailable, nullptr);
  if (!have_high_resolution_timer())
    raise_zip_error(ZipError::kAesUnavailable, message_text(kMessageNoTimer));
}

// Whether the archive can be written where it stands, before anything is.
void check_writable() {
  EngineFile* file = file_open(zip_side.archive_path, "r+b", 1);
  if (file == nullptr) raise_zip_error(ZipError::kCannotCreate, zip_side.archive_path.GetAnsi());
  file_close(file);
}

uint64_t progress_total_of_entries() {
  uint64_t total = 0;
  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next)
    total += kLocalHeaderSize + uint64_t(entry->name_length) + entry->local_extra_length +
             entry->compressed_size;
  return total;
}

void write_directory() {
  prepare_central_headers(zip_side.entries.first);
  DirectoryEnd end = {};
  write_central_directory(redo.out, true, &end);
  end.comment_length = zip_side.old_archive.comment_length;
  end.comment = zip_side.old_archive.comment;
  int32_t code = write_end_records(end, redo.out);
  if (code != 0) raise_zip_error(ZipError(code), redo.output.GetAnsi());
}

// Closes the new file; a failure deletes it and raises 14.
void close_output(int32_t zone) {
  SpanFile* out = redo.out;
  redo.out = nullptr;
  zip_side.output = nullptr;
  bool ended = span_end_record(out, 0) != 0;
  if (close_span_file(zone, out) != 0 || !ended)
    raise_zip_error(ZipError::kWriteError, redo.output.GetAnsi());
}

[[noreturn]] void recrypt_archive(ZipOptions* request) {
  if (request->action != kActionRedo) raise_internal_error("action");
  choose_cipher(request->encryption);
  reset_zip_run_counters();
  read_zip64_limits();
  redo.descriptors = force_extended_local_headers != 0;
  zip_side.archive_path = FidString(request->archive != nullptr ? request->archive : L"");
  zip_side.archive_path.SlashesToBackslashes();
  if (request->span_new_archive != 0)
    raise_zip_error(ZipError::kBadRequest, zip_side.archive_path.GetAnsi());
  if (request->new_archive != nullptr) raise_internal_error("new_archive");
  if (request->password == nullptr || request->password[0] == '\0')
    raise_internal_error("password");
  redo.old_password = DuplicateText(request->password);
  redo.new_password = DuplicateText(request->password);
  entry_password = DuplicateText(request->password);

  if (request->work_folder != nullptr) {
    zip_side.work_folder = FidString(request->work_folder);
    zip_side.work_folder.SlashesToBackslashes();
  } else {
    zip_side.work_folder = GetFolderPart(zip_side.archive_path);
    if (!zip_side.work_folder.IsValid()) zip_side.work_folder.MakeEmpty();
  }
  redo.output = make_temp_archive_name();
  if (!redo.output.HasText())
    raise_zip_error(ZipError::kTemporaryFile, zip_side.work_folder.GetAnsi());
  zip_side.new_archive_path = redo.output;

  allocate_unzip_buffers();
  redo.window = new uint8_t[kWindowSize + 1];

  ZipError read = read_zip_archive();
  if (read != ZipError::kOk) raise_zip_error(read, zip_side.archive_path.GetAnsi());
  if (zip_side.entries.first == nullptr) {
    report_warning_line(zip_side.archive_path.GetAnsi(), message_text(kMessageEmptyArchive));
    throw int(-1);
  }
  check_writable();

  redo.source = file_open(zip_side.archive_path, "rb", 1);
  unzip_shared.archive_reader = open_archive_input(zip_side.archive_path, 0x8000, 0x40);
  if (redo.source == nullptr || unzip_shared.archive_reader == nullptr)
    raise_zip_error(ZipError::kMissingArchive, zip_side.archive_path.GetAnsi());
  unzip_shared.archive_size = uint64_t(file_size(redo.source));
  // The directory reader counts offsets from the file's first byte.
  unzip_shared.archive_prefix_bytes = 0;
  set_archive_disks(unzip_shared.archive_reader, 0, 0);

  const uint64_t total = progress_total_of_entries();
  start_progress_phase(total, std::max<uint64_t>(total / 99 * 100, total));

  redo.out = open_span_file(redo.output, 2, 0, 1, false, 0);
  if (redo.out == nullptr) raise_zip_error(ZipError::kCannotCreate, redo.output.GetAnsi());
  zip_side.output = redo.out;
  redo.zone = read_zone(zip_side.archive_path);
  if (zip_side.old_archive.prefix_size != 0) {
    int32_t code = file_seek(redo.source, 0, 0) == 0
                       ? span_copy_stream(redo.source, redo.out, zip_side.old_archive.prefix_size)
                       : int32_t(ZipError::kReadError);
    if (code != 0) raise_zip_error(ZipError(code), zip_side.archive_path.GetAnsi());
  }

  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next) {
    int32_t r = recrypt_entry_at(entry);
    if (r == int32_t(ZipError::kInterrupted)) end_run_unreported(ZipError::kInterrupted);
    if (r != 0) raise_zip_error(ZipError(r), nullptr);
  }
  finish_progress();

  if (redo.done == 0) {
    close_output(0);
    close_archive_input(unzip_shared.archive_reader);
    unzip_shared.archive_reader = nullptr;
    print_coded_status(kStatusLog, "%s", message_text(kMessageNothingEncrypted));
    raise_zip_error(ZipError::kOk, nullptr);
  }
  write_directory();
  close_output(int32_t(redo.zone));
  close_archive_input(unzip_shared.archive_reader);
  unzip_shared.archive_reader = nullptr;
  file_close(redo.source);
  redo.source = nullptr;

  // From here the new file is never deleted: it may be the only whole copy.
  const FidString output = redo.output;
  redo.output.MakeNull();
  int32_t code = replace_archive(zip_side.archive_path, output, int32_t(redo.zone));
  if (code != 0) {
    FidString kept = zip_side.work_folder;
    if (kept.HasText()) kept.EnsureTrailingSeparator();
    kept.Append(GetFileNamePart(zip_side.archive_path));
    if (PathExists(output) && MoveFileW(output.GetData(), kept.GetData()))
      zip_side.new_archive_path = kept;
    report_replace_failed(ZipError(code));
  }
  raise_zip_error(ZipError::kOk, nullptr);
}

// The run inside the zip-side frame: both sides' scopes around it, and the
// run's own state released at its end whatever the end.
int run_redo(ZipOptions* request, EngineFile**) {
  reset_error_guard();
  redo = RedoRun();
  redo.test.mode = kRunTest;
  UnzipRunScope unzip_scope;
  unzip_shared.run_mode = kRunTest;
  archive_bytes_read = 0;
  input_counting = 0;
  struct Release {
    ~Release() {
      try {
        release_redo_run();
      } catch (...) {
      }
    }
  } release;
  try {
    recrypt_archive(request);
  } catch (int code) {
    if (code == -1) return 0;
    throw;
  }
}

}  // namespace

int TK_CALL redozip(ZipOptions* request, unsigned* encrypted_count, unsigned* problem_count) {
  if (encrypted_count != nullptr) *encrypted_count = 0;
  if (problem_count != nullptr) *problem_count = 0;
  if (zip_side.busy) return 0;
  int result = run_zip_call(request, run_redo);
  if (encrypted_count != nullptr) *encrypted_count = redo.done;
  if (problem_count != nullptr) *problem_count = redo.problems();
  return result;
}

// Compressing one entry (compress_entry.h).
//
// The entry is worked on in a copy that takes its place only when the
// entry is written, so that a source found unreadable half-way leaves the
// old entry as the run can still copy it.
#include "zip/compress_entry.h"

#include "frame/messages.h"
#include "frame/regint.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/zip_errors.h"
#include "frame/zip_progress.h"
#include "io/engine_file.h"
#include "io/span_writer.h"
#include "zip/header_writers.h"
#include "zip/zip_entry_list.h"
#include "zip/zip_limits.h"
#include "zip/zip_utilities.h"

#include "bzip2.h"
#include "deflate.h"
#include "extra_fields.h"
#include "failure.h"
#include "fileid.h"
#include "ppmd.h"
#include "random_source.h"
#include "zip_format.h"
#include "zipcrypt.h"

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

constexpr const char* kSourceName = kReportEntryCompression;

constexpr int32_t kOk = 0;
constexpr int32_t kUnreadable = int32_t(ZipError::kCannotOpen);
constexpr int32_t kReadFailed = int32_t(ZipError::kReadError);
constexpr int32_t kWriteFailed = int32_t(ZipError::kWriteError);
constexpr int32_t kTooLarge = int32_t(ZipError::kNewArchiveTooLarge);
// What span_seek_in_part returns when the seek failed.
constexpr uint64_t kAllOnes = ~uint64_t(0);

constexpr uint32_t kRawSequential = 0x8020;
constexpr uint32_t kShareRead = 0x20;
constexpr uint32_t kShareReadWrite = 0x40;
constexpr uint32_t kStoredPiece = 0x100000;
constexpr size_t kTextSize = 1024;
constexpr uint32_t kLabelAttribute = 0x08;
constexpr uint16_t kTextUndecided = 0xFFFF;
constexpr int32_t kFillerSmallest = 4;
constexpr int32_t kFillerLargest = 60000;
constexpr uint32_t kTraditionalHeaderBytes = 12;

const char kStoredSuffixes[] = "Z;zip;zoo;arc;lzh;arj";

const wchar_t* const kInUseWarning[] = {
    L"Die folgende Datei wird derzeit von einem anderen Programm verwendet. Wenn",
    L"  das Programm in die Datei schreibt, während Tarlok diese komprimiert, wird die",
    L"  komprimierte Datei evtl. beschädigt: ",
};
const wchar_t kDateWarning[] =
    L"Das Datum der Datei \"%s\" ist außerhalb des zulässigen Datumsbereichs für ZIP-Dateien. "
    L"Stattdessen wird \"%s\" verwendet.";
const wchar_t kSizeChanged[] =
    L" die folgende Datei wurde nicht erfolgreich bearbeitet:\n\n%s\n\nDie ursprüngliche "
    L"Dateigröße war %I64i Byte, aber während der Bearbeitung waren %I64i Byte für Tarlok "
    L"verfügbar.";

// The source being compressed: its file (a raw handle in the file layer's
// record, for the compressors that read through it), the running CRC-32
// and the bytes read so far. One entry is compressed at a time.
struct EntrySource {
  EngineFile file;
  uint32_t crc = 0;
  uint64_t bytes_read = 0;
  // Set by read_entry_source, which can only hand -1 to the compressor; compress_entry tests it
  // once the compressor has returned.
  bool read_failed = false;
};
// read_entry_source has no parameter for a context, so the state it updates lives at file scope.
EntrySource source;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Entries under these two schemes carry kMethodAes as their method, a crypt extra field with the
// real one, a CRC field of 0, and closing bytes from finish_encrypted_entry.
bool crypt_scheme_has_blocks() {
  return encryption_scheme == kSchemeAes || encryption_scheme == kSchemeCryptoApi;
}

// A filler block of the setting's size, when it is 4 to 60,000 bytes.
void add_filler(ExtraFieldList& extras, const char* setting) {
  // A missing setting reads as 0, which is below the smallest size and so adds nothing.
  int32_t size = profile_int("Tarlok", setting, 0, "tarlok32.ini");
  if (size < kFillerSmallest || size > kFillerLargest) return;
  if (!extras.Append(new TkExtraFiller(uint32_t(size)))) report_out_of_memory();
}

// With a block cipher the header's method field holds kMethodAes, so the method that compressed
// the data stands in this extra field. The local and the central list each have their own field
// and must be set alike.
void set_crypt_method(ExtraFieldList& extras, uint16_t method) {
  if (auto* crypt = dynamic_cast<TkExtraCrypt*>(extras.Find(kExtraVendorCrypt)))
    crypt->SetMethod(method);
}

uint16_t crypt_method(ExtraFieldList& extras) {
  auto* crypt = dynamic_cast<TkExtraCrypt*>(extras.Find(kExtraVendorCrypt));
  // A list without the field yields a value that is no compression method, so the comparison with
  // method_used in compress_entry fails.
  return crypt != nullptr ? crypt->GetMethod() : kMethodAes;
}

// The entry's DOS time; a date outside the DOS range is clamped into it,
// with a warning.
uint32_t entry_dos_time(DateTimeValue date) {
  DosDateTime dos;
  try {
    date.GetDosDateTime(&dos);
    return dos.GetValue();
  } catch (const DateOutOfBounds&) {
  }
  char old_text[kTextSize];
  char new_text[kTextSize];
  date.Format(old_text, sizeof old_text, 1, 0, 0);
  // The old date is formatted before this call because the warning shows both. date is passed by
  // value, so the caller's date stays unclamped.
  clamp_to_dos_range(date);
  date.Format(new_text, sizeof new_text, 1, 0, 0);
  char line[kTextSize * 3];
  format_bounded(kSourceName, line, sizeof line, fixed_text(kDateWarning), old_text, new_text);
  report_warning_line(line, "");
  date.GetDosDateTime(&dos);
  return dos.GetValue();
}

// The file is opened to be read while others may read it; failing that,
// also while others may write it, which three warnings say.
bool open_source(const ZipEntry& entry, bool* in_use) {
  OwnedHandle handle(raw_open(entry.file_path, kRawSequential, kShareRead));
  *in_use = false;
  if (!handle.IsOpen()) {
    handle = OwnedHandle(raw_open(entry.file_path, kRawSequential, kShareReadWrite));
    // source is replaced only further down, so a refused file leaves it as it was.
    if (!handle.IsOpen() || file_is_locked(handle.Get())) return false;
    *in_use = true;
    report_warning_line(fixed_text(kInUseWarning[0]), "");
    report_warning_line(fixed_text(kInUseWarning[1]), "");
    report_warning_line(fixed_text(kInUseWarning[2]), entry.file_path.GetAnsi());
  }
  // A fresh record clears the previous entry's CRC, byte count and read_failed before the new
  // handle moves in.
  source = EntrySource();
  source.file.os_handle = std::move(handle);
  return true;
}

// The stored method: pieces of at most 1 MB, each counted for the text
// attribute (bytes 7 to 127 are text), added to the CRC-32 and written.
int32_t store_source(ZipEntry* entry, SpanFile* out, int64_t size) {
  // A 5-byte file gets a 5-byte buffer, a 3,000,000-byte one gets 1,048,576 bytes. The floor of 1
  // matters for a size of 0: a read of no bytes would look like the end of the file even if the
  // file had grown since it was measured.
  const uint32_t piece = uint32_t(std::min<int64_t>(std::max<int64_t>(size, 1), kStoredPiece));
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[piece]);
  uint64_t text = 0, binary = 0;
  for (;;) {
    int32_t n = read_with_progress(&source.file, buffer.get(), piece);
    if (n < 0) return kReadFailed;
    if (n == 0) break;
    for (int32_t i = 0; i < n; i++) {
      uint8_t byte = buffer[size_t(i)];
      if (byte >= 7 && byte <= 127)
        text++;
      else
        binary++;
    }
    source.crc = update_zip_crc(buffer.get(), uint64_t(n));
    source.bytes_read += uint64_t(n);
    if (!write_encrypted(buffer.get(), 1, uint64_t(n), out)) return kWriteFailed;
  }
  // Up to one binary byte per four text bytes still counts as text: with 100 text bytes, 25 binary
  // ones pass and 26 do not. The division rounds down, so with 3 text bytes a single binary one
  // decides against text. An empty source gives 1.
  entry->internal_attributes = binary <= text / 4 ? 1 : 0;
  return kOk;
}

// Frees name bytes that a failed attempt made and did not hand over.
struct NameBytesOwner {
  uint8_t* bytes;
  ~NameBytesOwner() { delete[] bytes; }
};

}  // namespace

// Reads the next plain bytes for a compressor and keeps the CRC-32 and the count in source; 0
// means the end of the file. After a failure the data already written is useless, so read_failed
// makes compress_entry give up whatever the compressor made of the -1.
int32_t read_entry_source(uint8_t* buffer, uint32_t size) {
  int32_t n = read_with_progress(&source.file, buffer, size);
  if (n < 0) {
    source.read_failed = true;
    return -1;
  }
  source.crc = update_zip_crc(buffer, uint64_t(n));
  source.bytes_read += uint64_t(n);
  return n;
}

// compress_entry calls this once the data is read and again through SourceCloser on leaving, so it
// must bear a handle that is already closed or, for a folder, was not opened for this entry.
void close_compressed_source() { source.file.os_handle.Close(); }

// Compares the extension with the semicolon-separated items in turn: "zip;zoo" gives "zip", then
// "zoo". Level 9 switches the list off, so even these files are compressed, and a name without an
// extension never counts.
bool is_stored_suffix(const FidString& name, const char* suffixes, int32_t level) {
  if (level == 9) return false;
  FidString extension = GetExtensionPart(name);
  if (!extension.HasText()) return false;
  const char* item = suffixes;
  while (*item != '\0') {
    const char* end = strchr(item, ';');
    size_t length = end != nullptr ? size_t(end - item) : strlen(item);
    if (CompareFidStrings(extension, FidString(item, int(length), CodePage::kAnsi)) == 0)
      return true;
    item += length;
    if (*item == ';') item++;
  }
  return false;
}

// Chooses the code page of the stored name and returns the matching "version made by" field:
// MS-DOS for OEM bytes, NTFS for ANSI bytes. OEM is taken when dos_names demands it or when the
// conversion there and back loses nothing. The euro sign, for example, has no place in code page
// 850 and comes back changed, so such a name stays ANSI there.
uint16_t make_stored_name(ZipEntry* entry, bool dos_names) {
  FidString slashed = entry->name;
  slashed.ReplaceChar(L'\\', L'/');
  const char* ansi = slashed.GetAnsi();
  size_t length = strlen(ansi);
  std::unique_ptr<char[]> oem(new char[length + 1]);
  std::unique_ptr<char[]> back(new char[length + 1]);
  CharToOemA(ansi, oem.get());
  OemToCharA(oem.get(), back.get());
  bool oem_form = dos_names;
  if (!oem_form) {
    oem_form = strcmp(back.get(), ansi) == 0;
    // A control code in the OEM form rules it out even when the name survived the round trip;
    // dos_names skips both tests.
    for (size_t i = 0; oem_form && i < length; i++)
      if (static_cast<uint8_t>(oem[i]) < 0x20) oem_form = false;
  }
  const char* written = oem_form ? oem.get() : ansi;
  // The old pointer is overwritten without being freed, so the entry passed in must not be its
  // owner.
  entry->name_bytes = entry_bytes(written, length);
  entry->name_length = uint16_t(length);
  return oem_form ? version_field(kVersionDeflate, kHostMsDos)
                  : version_field(kVersionDeflate, kHostNtfs);
}

// Runs in fixed stages: open and measure the source, write a provisional local header, write the
// crypt header and the data, then correct the header in place or add a data descriptor. Only the
// last lines change original. A source that cannot be read is answered with a code, while most
// failures of the output are raised as errors.
int32_t compress_entry(ZipEntry* original, SpanFile* out, const CompressRequest& request) {
  if (request.dry_run) return kOk;
  ZipEntry work;
  assign_entry(&work, original);
  ZipEntry* entry = &work;
  // original still owns its name bytes. The copy gets new ones from make_stored_name, and made
  // frees them on any exit before the handover at the end.
  entry->name_bytes = nullptr;
  NameBytesOwner made{nullptr};

  // The source.
  const bool label = entry->source_kind == kSourceVolumeLabel;
  bool is_folder = label || (entry->name.HasText() && is_separator(entry->name.GetLastChar()));
  uint32_t attributes = kLabelAttribute;
  int64_t size = 0;
  DateTimeValue date;
  if (!label) {
    uint64_t known = 0;
    date = file_entry_info(entry->file_path, &attributes, &known);
    if (!date.IsValid()) return kUnreadable;
    size = int64_t(known);
  }
  int32_t method = is_stored_suffix(entry->file_path, kStoredSuffixes, request.level)
                       ? 0
                       : request.method;
  bool in_use = false;
  if (is_folder) {
    method = 0;
    size = 0;
  } else if (!open_source(*entry, &in_use)) {
    return kUnreadable;
  }
  // Covers the early returns and the raised errors alike.
  struct SourceCloser {
    ~SourceCloser() { close_compressed_source(); }
  } closer;

  entry->internal_attributes = kTextUndecided;
  entry->dos_time = label ? 0 : entry_dos_time(date);
  // An empty source is stored whatever was asked for, so this test comes before -1, the request's
  // open choice, turns into deflate.
  if (size == 0) method = kMethodStored;
  if (method == -1) method = kMethodDeflate;

  entry->version_made_by = make_stored_name(entry, request.dos_names);
  made.bytes = entry->name_bytes;
  const uint8_t needed = method == kMethodStored     ? kVersionStored
                         : method == kMethodDeflate64 ? kVersionDeflate64
                         : method == kMethodBzip2     ? kVersionBzip2
                                                      : kVersionDeflate;
  entry->version_needed = version_field(needed, 0);

  // The CRC-32 in advance: where the header cannot be rewritten (parts,
  // disks, or the setting that always writes descriptors) it must stand in
  // the header written before the data, and the traditional cipher takes
  // its check byte from it on a rewritable output.
  const bool not_rewritable = span_is_not_seekable(out) != 0 || force_extended_local_headers != 0;
  const bool encrypt = entry_password != nullptr && !is_folder;
  const bool traditional = encrypt && encryption_scheme == kSchemeTraditional;
  const bool block_cipher = encrypt && crypt_scheme_has_blocks();
  const bool check_from_crc = traditional && !not_rewritable;
  uint32_t crc_in_advance = 0;
  // A plain entry on a rewritable output is read once; on parts, or with the traditional cipher,
  // the file is read twice. A block cipher needs no first pass since its CRC field is 0. The
  // callback gets the handle the compressor reads from afterwards, so it must leave it at the
  // file's start.
  if (!is_folder && ((not_rewritable && !block_cipher) || check_from_crc))
    crc_in_advance = request.crc_in_advance(source.file.os_handle.Get());
  entry->crc32 = crc_in_advance;

  // The first header promises a descriptor in case it cannot be corrected later; the flag is
  // cleared when the header is rewritten.
  entry->flags = kFlagDataDescriptor;
  if (encrypt) {
    entry->flags |= kFlagEncrypted;
    entry->version_needed = version_field(kVersionDeflate, 0);
  }
  entry->local_flags = entry->flags;
  entry->method = uint16_t(method);

  add_filler(entry->local_extras, "LocalHeaderFillerBytes");
  add_filler(entry->central_extras, "CentralHeaderFillerBytes");

  if (block_cipher) {
    if (encryption_scheme == kSchemeAes && !have_high_resolution_timer())
      raise_zip_error(ZipError::kAesUnavailable, message_text(kMessageNoTimer));
    begin_encryption(entry_password);
    if (!entry->local_extras.Append(make_crypt_extra_field(uint16_t(method))) ||
        !entry->central_extras.Append(make_crypt_extra_field(uint16_t(method))))
      report_out_of_memory();
    entry->method = kMethodAes;
  }

  entry->compressed_size = 0;
  // A stored entry's size is known before the data: 1,000 bytes give 1,000, or 1,012 with the
  // traditional cipher's header. What a block cipher adds is not known yet, so 0 stands in until
  // the end.
  if (method == kMethodStored) {
    entry->compressed_size = uint64_t(size);
    if (traditional) entry->compressed_size += kTraditionalHeaderBytes;
    if (block_cipher) entry->compressed_size = 0;
  }
  entry->uncompressed_size = uint64_t(size);
  entry->internal_attributes = 0;
  entry->external_attributes = request.omit_attributes ? 0 : attributes;

  int32_t code = write_local_header(entry, out);
  if (code != kOk) return code;
  // Read after the header is out, because writing it may have moved the output to a new part.
  entry->disk = span_part_number(out);
  const uint64_t header_size = kLocalHeaderSize + uint64_t(entry->name_length) +
                               entry->local_extra_length;
  // part_offset now stands behind the header: at 1,050 with a 50-byte header, the entry begins at
  // 1,000.
  entry->local_header_offset = out->part_offset - header_size;

  uint32_t crypt_header = 0;
  if (encrypt) {
    // Without a CRC to check against, the DOS time takes its place, shifted into the upper half:
    // 0x58A17B40 gives 0x7B400000. This goes with the descriptor flag, which such a traditional
    // entry keeps.
    uint32_t check = check_from_crc ? crc_in_advance : entry->dos_time << 16;
    write_crypt_header(entry_password, &crypt_header, check, out);
  }
  if (span_write_failed(out)) raise_zip_error(ZipError::kWriteError, out->name.GetAnsi());

  if (!span_end_record(out, 0)) raise_zip_error(ZipError::kWriteError, out->name.GetAnsi());
  // Taken behind the crypt header, so data_end - data_start must equal compressed alone;
  // crypt_header is added to the entry's size separately.
  const uint64_t data_start = out->part_offset;
  source.bytes_read = 0;
  // update_zip_crc takes no earlier value and so keeps the running CRC itself; the null buffer
  // starts it afresh for this entry.
  source.crc = update_zip_crc(nullptr, 0);

  // The data.
  uint64_t compressed = 0;
  uint16_t method_used = uint16_t(method);
  // Noted before the compressors run, so that a read error caught below can put the guard back
  // before it becomes a plain result code. Other raised codes pass on to the caller.
  const int32_t guard = error_guard_level();
  try {
    if (method == kMethodDeflate || method == kMethodDeflate64) {
      bit_output_init(out);
      // trees_init takes the addresses of this field and of method_used. The method is looked at
      // again after the data, when it goes into the rewritten header or is compared with the one
      // already written.
      entry->internal_attributes = kTextUndecided;
      trees_init(&entry->internal_attributes, &method_used);
      init_match_state(request.level, &entry->flags, method);
      compressed = deflate_entry();
    } else if (method == kMethodBzip2) {
      // This compressor and the PPMd one work on source.file directly and report their own CRC and
      // count, which are copied into source for the checks below.
      uint32_t crc = 0;
      uint64_t read = 0;
      compressed = bzip2_compress_entry(&source.file, request.level, out,
                                        &entry->internal_attributes, &crc, &read);
      source.crc = crc;
      source.bytes_read = read;
    } else if (method == kMethodPpmd) {
      PpmdEncoderStream stream(&source.file, out, request.level);
      stream.Encode();
      entry->internal_attributes = stream.LooksLikeText() ? 1 : 0;
      source.crc = stream.crc();
      source.bytes_read = stream.bytes_read();
      compressed = stream.bytes_written();
    } else if (!is_folder) {
      code = store_source(entry, out, size);
      if (code != kOk) return code;
      compressed = source.bytes_read;
    }
  } catch (int raised) {
    if (raised != kReadFailed) throw;
    restore_error_guard(guard);
    return kReadFailed;
  }
  if (source.read_failed) return kReadFailed;
  close_compressed_source();

  if (block_cipher) {
    uint64_t added = 0;
    if (!finish_encrypted_entry(out, &added))
      raise_zip_error(ZipError::kWriteError, out->name.GetAnsi());
    // The closing bytes lie before data_end, so leaving them out would make the size comparison
    // below fail.
    compressed += added;
  }
  if (!span_end_record(out, 0)) raise_zip_error(ZipError::kWriteError, out->name.GetAnsi());
  const bool parts_or_disks = span_is_not_seekable(out) != 0;
  // In a single file the end can lie before the header only if the offset has wrapped. A new part
  // counts from its own start, so sets are exempt.
  if (!parts_or_disks && out->part_offset < entry->local_header_offset) return kTooLarge;

  char changed[kTextSize];
  const bool size_changed = !is_folder && source.bytes_read != uint64_t(size);
  if (size_changed) {
    format_bounded(kSourceName, changed, sizeof changed, fixed_text(kSizeChanged),
                   entry->file_path.GetAnsi(), size, int64_t(source.bytes_read));
    // A file opened against writers should not change, so a different count ends the run. One
    // opened while others may write is accepted with the bytes actually read, after a warning.
    if (!in_use) raise_zip_error(ZipError::kReadError, changed);
    report_warning_line(changed, "");
  }

  entry->crc32 = block_cipher ? 0 : source.crc;
  entry->compressed_size = compressed + crypt_header;
  entry->uncompressed_size = source.bytes_read;

  // The check byte went out with the first pass's CRC-32: data that has
  // changed since cannot be opened with the password. The entry goes, as
  // an unreadable source does.
  if (check_from_crc && source.crc != crc_in_advance) {
    if (span_seek_in_part(out, out->part_offset, entry->local_header_offset) == kAllOnes)
      raise_zip_error(ZipError::kSeekError, out->name.GetAnsi());
    // The seek and the offset go back together, so that the next entry is written over this one.
    out->part_offset = entry->local_header_offset;
    return kUnreadable;
  }

  // A header written without the Zip64 extra cannot take it now.
  if (entry->local_zip64_state != kLocalZip64Extra && local_header_needs_zip64(entry)) {
    // The text in changed is filled only when size_changed is true, so both conditions are needed
    // before it is shown.
    if (in_use && size_changed) raise_zip_error(ZipError::kReadError, changed);
    raise_zip_error(ZipError::kNewArchiveTooLarge, out->name.GetAnsi());
  }

  const uint64_t data_end = out->part_offset;
  bool rewritten = false;
  // Only a header on the current part can be reached, and only then are the two data offsets
  // comparable. A failed seek is no error here: the entry falls back to the descriptor.
  if (force_extended_local_headers == 0 && span_part_number(out) == entry->disk) {
    if (data_end - data_start != compressed) {
      print_status_line(fixed_text(L" s=%I64i, tatsächlich=%I64i "), int64_t(compressed),
                        int64_t(data_end - data_start));
      raise_internal_error(fixed_text(L"fehlerhafte komprimierte Größe"));
    }
    rewritten = span_seek_in_part(out, data_end, entry->local_header_offset) != kAllOnes;
  }
  if (rewritten) {
    entry->method = uint16_t(block_cipher ? kMethodAes : method_used);
    if (block_cipher) {
      set_crypt_method(entry->local_extras, method_used);
      set_crypt_method(entry->central_extras, method_used);
    }
    // Parts and disks keep the descriptor of an encrypted entry: a reader of
    // a set may meet its data before the rewritten header.
    const bool descriptor = parts_or_disks && encrypt;
    if (!descriptor) entry->flags &= uint16_t(~kFlagDataDescriptor);
    entry->local_flags = entry->flags;
    // The header's bytes were counted when they were first written, so counting is suspended while
    // they are written again.
    int32_t counting = set_part_counting(out, 0);
    code = write_local_header(entry, out);
    set_part_counting(out, counting);
    if (code != kOk) return code;
    // This start position assumes the new header is exactly as long as the first. Nothing between
    // the two writes may change the length of the name or of the local extra fields.
    if (span_seek_in_part(out, entry->local_header_offset + header_size, data_end) == kAllOnes)
      return kWriteFailed;
    if (descriptor) code = write_data_descriptor(entry, out);
  } else {
    // The first header stands as written, so its method must be the one really used. A header that
    // says deflate over data that ended up stored could not be read, hence the error.
    uint16_t written_method = block_cipher ? crypt_method(entry->local_extras) : entry->method;
    if (written_method != method_used) raise_internal_error("Methode kann nicht wiederholt werden.");
    code = write_data_descriptor(entry, out);
    // The compressor was given entry->flags and may have changed them; the central header must
    // agree with the local one already written.
    entry->flags = entry->local_flags;
  }
  if (code != kOk) return code;

  entry->source_in_use = in_use ? 1 : 0;
  // The old name is freed before assign_entry overwrites its pointer, and made is emptied so that
  // its destructor does not free the bytes original now holds.
  delete[] original->name_bytes;
  made.bytes = nullptr;
  assign_entry(original, entry);
  return kOk;
}

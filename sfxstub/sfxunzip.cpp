// The archive walk: the records in file order from archive_offset to the
// end record, without the central directory. Each local entry is decoded
// into a temporary file beside its target and renamed only after its size
// and CRC-32 have passed, so a failed or cancelled entry never leaves a
// partial file under the real name.
//
// Names are the archive's word, but the characters Windows refuses in a
// name become "_". A name that would write outside the target folder (a
// ".." component, a drive, a network or rooted path, a device name, a
// component ending in a dot or a blank) is skipped, and so is an entry that
// cannot be written where it belongs (a file and a folder of one name, a
// folder entry carrying data): the walk goes on with the next entry, and
// the run ends with exit code 2 once it is done.
#include "sfxfile.h"
#include "sfxio.h"
#include "sfxname.h"
#include "sfxspan.h"
#include "windows_names.h"

#include "byte_order.h"
#include "inflate.h"
#include "method_host.h"
#include "zip_format.h"
#include "zipcrypt.h"
#if SFX_AES
#include <new>

#include "aes_entry.h"
#endif
#if SFX_PPMD
#include "ppmd.h"
#include "ppmd_model.h"
#endif

static const char kSourceName[] = "sfxunzip";

uint32_t sfx_files;
bool sfx_extracting;

static char entry_name[MAX_PATH + 1];   // as stored, then the output path
static wchar_t output_path[MAX_PATH + 1];
static bool entries_left_out;           // an entry of this walk was not written

const wchar_t* sfx_output_path() { return output_path; }

// On a spanned set a record cut short by the end of a disk is read again
// on the next one, where its read error names the place after the change.
static void read_exact(void* buffer, DWORD length, int place) {
  sfx_span_read(buffer, length, place, place == 9 ? 8 : place == 4 ? 3 : place);
}

static void skip_bytes(uint64_t count) {
  if (sfx_spanned) {
    sfx_span_skip(count);
    return;
  }
  if (!sfx_seek(sfx_archive_file, static_cast<int64_t>(count), FILE_CURRENT))
    sfx_read_error(2);
}

static bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// False for a name that could reach outside the target folder or name a
// device instead of a file.
static bool name_is_safe(const wchar_t* name) {
  if (is_separator(name[0]) && is_separator(name[1]))
    return false;
  if (is_separator(name[0]))
    ++name;
  while (*name) {
    const wchar_t* end = name;
    while (*end && !is_separator(*end))
      ++end;
    size_t length = static_cast<size_t>(end - name);
    if (length == 0 && *end)
      return false;
    for (const wchar_t* p = name; p < end; ++p)
      if (*p == L':' || *p < 0x20)
        return false;
    if (length && (name[length - 1] == L'.' || name[length - 1] == L' '))
      return false;
    if (is_device_component(name, length))
      return false;
    name = *end ? end + 1 : end;
  }
  return true;
}

// target + "\" + name (one leading separator dropped), every "/" a "\".
static bool build_path(const wchar_t* target, const wchar_t* name, wchar_t* out) {
  if (is_separator(name[0]))
    ++name;
  size_t folder = static_cast<size_t>(lstrlenW(target));
  size_t length = static_cast<size_t>(lstrlenW(name));
  if (folder + 1 + length > MAX_PATH)
    return false;
  lstrcpyW(out, target);
  if (folder && !is_separator(out[folder - 1]))
    lstrcatW(out, L"\\");
  lstrcatW(out, name);
  for (wchar_t* p = out; *p; ++p)
    if (*p == L'/')
      *p = L'\\';
  return true;
}

static void narrow_for_message(const wchar_t* path) {
  WideCharToMultiByte(CP_ACP, 0, path, -1, entry_name, sizeof entry_name, nullptr, nullptr);
  entry_name[sizeof entry_name - 1] = 0;
}

// What this extraction already found or made: the entries of one folder
// follow each other, and asking again for each file costs a file-system
// call per prefix and, for the drive, a call to the mount manager, which
// cost more than the writing of a small file.
static wchar_t known_folder[MAX_PATH + 1];
static wchar_t known_drive;

// Whether the first length characters of path name known_folder or one of
// the folders above it.
static bool is_known_folder(const wchar_t* path, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (known_folder[i] != path[i])
      return false;
  return known_folder[length] == 0 || is_separator(known_folder[length]);
}

// Creates every missing folder of path up to its last separator (all of
// it when whole); false when one cannot be made, or a file stands in the
// place of one.
static bool create_folders(wchar_t* path, bool whole) {
  if (path[0] && path[1] == L':' && (path[0] | 0x20) != known_drive) {
    wchar_t root[4] = {path[0], L':', L'\\', 0};
    UINT type = sfx_drive_type(root);
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) {
      char drive[2] = {static_cast<char>(path[0]), 0};
      sfx_fatal_message(MSG_BAD_DRIVE, drive);
    }
    known_drive = path[0] | 0x20;
  }
  wchar_t* p = path;
  if (is_separator(p[0]) && is_separator(p[1])) {
    p += 2;
    for (int parts = 0; *p && parts < 2; ++p)
      if (is_separator(*p))
        ++parts;
  }
  size_t length = static_cast<size_t>(lstrlenW(path));
  for (;; ++p) {
    bool at_end = *p == 0;
    if (!at_end && !is_separator(*p))
      continue;
    if (at_end && !whole)
      break;
    wchar_t saved = *p;
    *p = 0;
    bool bare_drive = lstrlenW(path) == 2 && path[1] == L':';
    size_t prefix = static_cast<size_t>(p - path);
    if (path[0] && !bare_drive && !is_known_folder(path, prefix)) {
      DWORD attributes = sfx_file_attributes(path);
      if (attributes == INVALID_FILE_ATTRIBUTES ? !sfx_create_folder(path)
                                                : !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *p = saved;
        return false;
      }
      lstrcpyW(known_folder, path);
    }
    *p = saved;
    if (at_end || static_cast<size_t>(p - path) >= length)
      break;
  }
  return true;
}

static void set_file_times(HANDLE file, uint16_t time, uint16_t date) {
  uint16_t seconds = time & 0x1F, minutes = (time >> 5) & 0x3F, hours = time >> 11;
  uint16_t day = date & 0x1F, month = (date >> 5) & 0x0F, year = date >> 9;
  if (seconds > 29) seconds = 29;
  if (minutes > 59) minutes = 59;
  if (hours > 23) hours = 23;
  if (day == 0) day = 1;
  if (month == 0) month = 1;
  if (month > 12) month = 12;
  FILETIME local, utc;
  if (DosDateTimeToFileTime(static_cast<WORD>((year << 9) | (month << 5) | day),
                            static_cast<WORD>((hours << 11) | (minutes << 5) | seconds), &local) &&
      LocalFileTimeToFileTime(&local, &utc))
    SetFileTime(file, &utc, &utc, &utc);
}

// attributes: those of what stands at path now.
static bool ask_overwrite(const wchar_t* path, DWORD attributes) {
  if (sfx_overwrite_all || attributes == INVALID_FILE_ATTRIBUTES)
    return true;
  sfx_meter_move();
  narrow_for_message(path);
  char question[500];
  SFX_PRINT(question, sizeof question, sfx_message(MSG_OVERWRITE_QUERY), entry_name);
  switch (MessageBoxA(sfx_main_window, question, SFX_CAPTION, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      return true;
    case IDNO:
      return false;
    default:
      sfx_return_to_recovery(1);
  }
}

static void show_status(const wchar_t* path) {
  if (!sfx_main_window || (sfx_config.flags & SFX_SILENT))
    return;
  // The visible meter shows the name itself.
  if (sfx_meter_visible) {
    InvalidateRect(GetDlgItem(sfx_main_window, 201), nullptr, FALSE);
    return;
  }
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (is_separator(*p))
      name = p + 1;
  char narrow[MAX_PATH + 1];
  WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr);
  narrow[MAX_PATH] = 0;
  char status[300];
  if (sfx_print(status, sizeof status, sfx_message(MSG_UNZIPPING), narrow))
    SetDlgItemTextA(sfx_main_window, 109, status);
}

// What the walk knows of the entry being extracted: the local header's
// fields, with the sizes of a Zip64 record and the method of an AES record
// in place of the header's own.
struct EntryFacts {
  uint16_t flags;
  uint16_t method;
  uint16_t time;
  uint16_t date;
  uint32_t crc;
  uint32_t compressed;
  uint32_t size;
  uint16_t aes_bits;  // 0: no AES record
  bool zip64;         // the data descriptor holds 64-bit sizes
  bool ae2;           // AE-2: the CRC is not stored
  bool cryptoapi;     // an entry the stub cannot decrypt
};
static EntryFacts entry;

#if SFX_AES
static uint8_t extra_field[129];
// The decryptor of the entry lives here: the stub has no heap operators.
alignas(AesEntryDecryptor) static uint8_t decryptor_memory[sizeof(AesEntryDecryptor)];
#endif

// The records of the local extra field that change how the entry is read.
static void parse_extra_field(uint16_t length) {
#if SFX_AES
  // The buffer holds 128 bytes; a longer field cannot be read.
  if (length > 128)
    sfx_fatal_message(MSG_BAD_HEADER);
  read_exact(extra_field, length, 1);
  for (uint32_t at = 0; at + kExtraHeaderSize <= length;) {
    const uint8_t* block = extra_field + at;
    uint16_t id = read_u16_le(block + kExtraId);
    uint16_t size = read_u16_le(block + kExtraDataSize);
    const uint8_t* data = block + kExtraHeaderSize;
    if (at + kExtraHeaderSize + size > length)
      break;
    // A Zip64 record makes the data descriptor's sizes 64-bit; an empty
    // one, as some tools write, does not.
    if (id == kExtraZip64 && size != 0)
      entry.zip64 = true;
    // The two sizes of a local header, uncompressed first; the stub's
    // entry sizes are 32-bit.
    if (id == kExtraZip64 && size == 2 * kZip64ExtraValueSize) {
      if (entry.size == kZip64Marker)
        entry.size = read_u32_le(data);
      if (entry.compressed == kZip64Marker)
        entry.compressed = read_u32_le(data + kZip64ExtraValueSize);
    } else if (id == kExtraVendorCrypt && entry.method == kMethodAes &&
               (entry.flags & kFlagEncrypted) && size >= kAesExtraSize) {
      uint16_t version = read_u16_le(data + kVendorExtraVersion);
      uint16_t vendor = read_u16_le(data + kVendorExtraId);
      uint8_t strength = data[kAesExtraStrength];
      if (vendor == kVendorAes &&
          (version == kAesVendorVersion1 || version == kAesVendorVersion2)) {
        // Strengths 1, 2, 3: 128, 192, 256-bit keys.
        entry.aes_bits = strength >= 1 && strength <= 3 ? 64 + 64 * strength : 0;
        entry.ae2 = version == kAesVendorVersion2;
        entry.cryptoapi = false;
        entry.method = read_u16_le(data + kAesExtraMethod);
      } else if (vendor == kVendorCryptoApi && version == kCryptoApiVendorVersion) {
        entry.cryptoapi = true;
        entry.aes_bits = 0;
        entry.method = read_u16_le(data + kCryptoApiExtraMethod);
      }
    }
    at += kExtraHeaderSize + size;
  }
#else
  skip_bytes(length);
#endif
}

// Reads the traditional encryption header of the entry, or the AES salt and
// verifier, and sets up the keys. The header's bytes count against the
// entry's compressed size.
static void begin_decryption() {
  if (entry_password && lstrlenA(entry_password) > 99)
    sfx_fatal_message(MSG_BAD_PASSWORD);
  SfxMessage refusal = entry_password ? MSG_BAD_PASSWORD : MSG_NO_PASSWORD;
  if (entry.cryptoapi)
    sfx_fatal_message(MSG_BAD_PASSWORD);
#if SFX_AES
  if (entry.aes_bits) {
    uint32_t header = aes_salt_length(entry.aes_bits) + kAesVerifierSize;
    if (entry.compressed < header + kAesMacSize)
      sfx_read_error(2);
    aes_decryptor = new (decryptor_memory) AesEntryDecryptor(entry_password, entry.aes_bits,
                                                             entry.compressed, 0);
    if (!aes_decryptor->PasswordOk())
      sfx_fatal_message(refusal);
    // The decoders stop before the authentication code.
    sfx_io.bytes_left -= kAesMacSize;
    sfx_decrypt_buffered_input();
    return;
  }
#endif
  crypt_entry.flags =
      kEntryFlagEncrypted | ((entry.flags & kFlagDataDescriptor) ? kEntryFlagDataDescriptor : 0);
  crypt_entry.local_time = entry.time;
  crypt_entry.local_crc32 = entry.crc;
  uint8_t encryption_header[kTraditionalHeaderSize];
  if (entry.compressed < kTraditionalHeaderSize)
    sfx_read_error(14);
  read_exact(encryption_header, sizeof encryption_header, 14);
  sfx_io.bytes_left -= kTraditionalHeaderSize;
  if (check_traditional_header(encryption_header) != 0)
    sfx_fatal_message(refusal);
  sfx_io.decrypting = kSfxTraditional;
}

#if SFX_AES
// Takes the rest of the entry's data through the decryptor and compares the
// authentication code that follows it.
static bool authenticated() {
  if (!aes_decryptor)
    return true;
  while (next_input_byte() >= 0) {
  }
  sfx_io.bytes_left = kAesMacSize;
  bool ok = aes_decryptor->CheckMac();
  aes_decryptor = nullptr;
  return ok;
}
#endif

// Creates the temporary file beside the target, in the same folder, under
// a name "tkXXXX.tmp" that no file has: created new, so an existing file is
// never taken over. (The system's temporary names would cost a creation and
// a close before the file is opened again, per entry.) False when the
// folder takes no file.
static bool create_output() {
  narrow_for_message(output_path);
  sfx_io.output_name = entry_name;
  wchar_t* name = sfx_io.temporary_path;
  lstrcpyW(name, output_path);
  wchar_t* cut = name;
  for (wchar_t* p = name; *p; ++p)
    if (is_separator(*p))
      cut = p;
  if (cut == name)
    lstrcpyW(name, L".\\");
  else
    cut[1] = 0;
  wchar_t* digits = name + lstrlenW(name) + 2;
  lstrcatW(name, L"tkXXXX.tmp");
  static uint32_t serial;
  if (serial == 0)
    serial = GetTickCount();
  for (uint32_t tries = 0; tries < 0x10000; ++tries) {
    uint32_t n = serial++;
    for (int i = 3; i >= 0; --i, n >>= 4)
      digits[i] = L"0123456789ABCDEF"[n & 15];
    sfx_io.output_file = sfx_create_file(name, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (sfx_io.output_file != INVALID_HANDLE_VALUE)
      return true;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  sfx_io.output_file = nullptr;
  return false;
}

// Decodes the entry into its file; false when the file could not be
// written where it belongs (its data is then passed over).
static bool decode_entry() {
  if (!create_output()) {
    skip_bytes(sfx_unread_entry_bytes());
    sfx_io.bytes_left = 0;
    return false;
  }
  if (sfx_io.bytes_left != 0) {
    show_status(output_path);
    if (entry.method == kMethodStored) {
      sfx_copy_stored();
    } else if (entry.method == kMethodDeflate || entry.method == kMethodDeflate64) {
      inflate_entry(entry.method == kMethodDeflate64);
#if SFX_PPMD
    } else if (entry.method == kMethodPpmd) {
      decoder_entry.output_limit = entry.size;
      PpmdOutputSink sink;
      PpmdDecodeResult result = ppmd_decode_entry(sink);
      if (result != kPpmdOk)
        sfx_fatal_message(MSG_PPMD_ERROR, result);
#endif
    } else {
      sfx_fatal_message(MSG_UNSUPPORTED_METHOD);
    }
  }
  ++sfx_files;
  sfx_flush_output_buffer();
#if SFX_AES
  bool authentic = authenticated();
  if (sfx_io.written != entry.size)
    sfx_fatal_message(MSG_SIZE_MISMATCH, entry_name, static_cast<uint32_t>(sfx_io.written),
                      entry.size);
  if (!authentic)
    sfx_fatal_message(MSG_AUTH_FAILED);
#endif
  // The walk continues behind the entry's data whatever the decoder used.
  skip_bytes(sfx_unread_entry_bytes());
  sfx_io.bytes_left = 0;

  set_file_times(sfx_io.output_file, entry.time, entry.date);
  if (sfx_io.written != entry.size || (!entry.ae2 && sfx_io.crc != entry.crc))
    sfx_fatal_message(MSG_BAD_CRC, entry_name);
  CloseHandle(sfx_io.output_file);
  sfx_io.output_file = nullptr;
  if (!sfx_replace_file(sfx_io.temporary_path, output_path)) {
    sfx_delete_file(sfx_io.temporary_path);
    return false;
  }
  return true;
}

static uint64_t file_position() {
  uint64_t at;
  if (!sfx_seek(sfx_archive_file, 0, FILE_CURRENT, &at))
    sfx_read_error(2);
  return at;
}

static bool read_at(uint64_t offset, void* buffer, DWORD length) {
  DWORD got = 0;
  return sfx_seek(sfx_archive_file, static_cast<int64_t>(offset), FILE_BEGIN) &&
         ReadFile(sfx_archive_file, buffer, length, &got, nullptr) && got == length;
}

// Replaces the marked fields of a central record with the values of its
// Zip64 record, which holds them in this order. False when the record is
// out of place.
static bool widen_from_zip64(uint64_t extra, uint64_t extra_end, uint64_t* fields[3]) {
  while (extra_end - extra >= kExtraHeaderSize) {
    uint8_t head[kExtraHeaderSize];
    if (!read_at(extra, head, kExtraHeaderSize))
      return false;
    uint16_t size = read_u16_le(head + kExtraDataSize);
    if (size > extra_end - extra - kExtraHeaderSize)
      return false;
    if (read_u16_le(head + kExtraId) == kExtraZip64) {
      uint8_t values[3 * kZip64ExtraValueSize];
      DWORD length = size < sizeof values ? size : static_cast<DWORD>(sizeof values);
      if (!read_at(extra + kExtraHeaderSize, values, length))
        return false;
      DWORD at = 0;
      for (int i = 0; i < 3; ++i) {
        if (*fields[i] != kZip64Marker)
          continue;
        if (at + kZip64ExtraValueSize > length)
          return false;
        *fields[i] = read_u64_le(values + at);
        at += kZip64ExtraValueSize;
      }
      return true;
    }
    extra += kExtraHeaderSize + size;
  }
  return true;
}

// The central directory as far as the walk has needed it: its records lie
// in [start, end), found on the first need (end stays 0 until then); next
// is where the search for an entry's record begins, behind the record found
// last, since a directory lists the entries in their order as a rule.
static struct {
  uint64_t start, end, next;
} directory;

// Finds the central directory through the end record that the
// configuration names (behind a digital signature, when one stands there)
// and through the Zip64 end record when the end record's fields are marked.
// Every offset and size is checked against the file before it is used.
static bool find_central_directory() {
  uint64_t file_size;
  if (!sfx_file_size(sfx_archive_file, &file_size))
    return false;
  uint64_t end = sfx_config.end_record_offset;
  uint8_t record[kZip64EndRecordSize];
  if (end == 0 || end > file_size || file_size - end < kEndRecordSize ||
      !read_at(end, record, kEndRecordSize))
    return false;
  if (sfx_is_signature(record, kDigitalSignatureSignature)) {
    // The end record follows the digital signature.
    end += kDigitalSignatureHeaderSize +
           static_cast<uint64_t>(read_u16_le(record + kDigitalSignatureLength));
    if (end > file_size || file_size - end < kEndRecordSize ||
        !read_at(end, record, kEndRecordSize))
      return false;
  }
  if (!sfx_is_signature(record, kEndRecordSignature))
    return false;
  uint64_t size = read_u32_le(record + kEndDirectorySize);
  uint64_t start = read_u32_le(record + kEndDirectoryOffset);
  if (start == kZip64Marker || size == kZip64Marker) {
    // The Zip64 end record, through its locator just before the end record.
    uint8_t locator[kZip64LocatorSize];
    if (end < kZip64LocatorSize || !read_at(end - kZip64LocatorSize, locator, kZip64LocatorSize) ||
        !sfx_is_signature(locator, kZip64LocatorSignature))
      return false;
    uint64_t zip64_end = read_u64_le(locator + kZip64LocatorEndOffset);
    if (zip64_end > end || end - zip64_end < kZip64EndRecordSize ||
        !read_at(zip64_end, record, kZip64EndRecordSize) ||
        !sfx_is_signature(record, kZip64EndRecordSignature))
      return false;
    size = read_u64_le(record + kZip64EndDirectorySize);
    start = read_u64_le(record + kZip64EndDirectoryOffset);
  }
  if (start > end || size > end - start)
    return false;
  directory.start = directory.next = start;
  directory.end = start + size;
  return true;
}

// What an entry's central record says beyond its local header.
struct CentralFacts {
  uint64_t size;
  uint64_t compressed;
  uint32_t crc;
  uint8_t host;  // of the version made by
};

// Finds the central record of the entry whose local header stands at
// local_offset, searching from the record behind the one found last to the
// directory's end, then from its start. False when the directory cannot be
// read or names no such entry. Moves the file pointer.
static bool find_central_record(uint64_t local_offset, CentralFacts* facts) {
  if (!directory.end && !find_central_directory())
    return false;
  for (int pass = 0; pass < 2; ++pass) {
    uint64_t at = pass ? directory.start : directory.next;
    uint64_t stop = pass ? directory.next : directory.end;
    while (at < stop && directory.end - at >= kCentralHeaderSize) {
      uint8_t record[kCentralHeaderSize];
      if (!read_at(at, record, kCentralHeaderSize) ||
          !sfx_is_signature(record, kCentralHeaderSignature))
        return false;
      uint16_t name_length = read_u16_le(record + kCentralNameLength);
      uint16_t extra_length = read_u16_le(record + kCentralExtraLength);
      uint64_t extra = at + kCentralHeaderSize + name_length;
      uint64_t length = static_cast<uint64_t>(kCentralHeaderSize) + name_length + extra_length +
                        read_u16_le(record + kCentralCommentLength);
      if (length > directory.end - at)
        return false;
      uint64_t size = read_u32_le(record + kCentralUncompressedSize);
      uint64_t compressed = read_u32_le(record + kCentralCompressedSize);
      uint64_t offset = read_u32_le(record + kCentralLocalHeaderOffset);
      // In the order of the Zip64 record's values.
      uint64_t* fields[3] = {&size, &compressed, &offset};
      if ((size == kZip64Marker || compressed == kZip64Marker || offset == kZip64Marker) &&
          !widen_from_zip64(extra, extra + extra_length, fields))
        return false;
      at += length;
      if (offset == local_offset) {
        directory.next = at;
        facts->size = size;
        facts->compressed = compressed;
        facts->crc = read_u32_le(record + kCentralCrc32);
        facts->host = zip_host_of(read_u16_le(record + kCentralVersionMadeBy));
        return true;
      }
    }
  }
  return false;
}

// An entry written to a stream (bit 3, no sizes in its local header), or
// one whose sizes stand in a Zip64 record that this configuration does not
// read, takes its sizes and CRC-32 from its central record. Its data lies
// between its local header and the directory; the stub's entry sizes are
// 32-bit.
static void take_sizes_from_central(const CentralFacts& central, uint64_t data_offset) {
  if (data_offset > directory.start || central.compressed > directory.start - data_offset ||
      central.compressed > UINT32_MAX || central.size > UINT32_MAX)
    sfx_header_corrupt();
  entry.compressed = static_cast<uint32_t>(central.compressed);
  entry.size = static_cast<uint32_t>(central.size);
  entry.crc = central.crc;
}

static void extract_entry(const wchar_t* target) {
  // Where the central directory would name this entry (after its signature).
  uint64_t local_offset = sfx_spanned ? 0 : file_position() - kZipSignatureSize;
  // The walk has read the signature.
  uint8_t header[kLocalHeaderSize];
  read_exact(header + kZipSignatureSize, kLocalHeaderSize - kZipSignatureSize, 4);
  entry = EntryFacts();
#if SFX_AES
  aes_decryptor = nullptr;  // a failed entry's decryptor is gone with it
#endif
  entry.flags = read_u16_le(header + kLocalFlags);
  entry.method = read_u16_le(header + kLocalMethod);
  uint32_t dos_time = read_u32_le(header + kLocalDosTime);
  entry.time = static_cast<uint16_t>(dos_time);
  entry.date = static_cast<uint16_t>(dos_time >> 16);
  entry.crc = read_u32_le(header + kLocalCrc32);
  entry.compressed = read_u32_le(header + kLocalCompressedSize);
  entry.size = read_u32_le(header + kLocalUncompressedSize);
  entry.zip64 = entry.compressed == kZip64Marker || entry.size == kZip64Marker;
  uint16_t name_length = read_u16_le(header + kLocalNameLength);
  if (name_length > MAX_PATH - 1)
    sfx_fatal_message(MSG_NAME_TOO_LONG);
  read_exact(entry_name, name_length, 1);
  entry_name[name_length] = 0;
  uint16_t extra_length = read_u16_le(header + kLocalExtraLength);
  parse_extra_field(extra_length);
  uint64_t data_offset = local_offset + kLocalHeaderSize + name_length + extra_length;
  // Without an AES record method 99 becomes 0 and fails its checks.
  if (read_u16_le(header + kLocalMethod) == kMethodAes && !entry.aes_bits && !entry.cryptoapi)
    entry.method = kMethodStored;

  // The entry's central record, read when the walk needs it: for sizes its
  // local header does not hold, and for the host that decides how its name
  // reads. A spanned set's directory stands on its last disk.
  bool sizes_from_central = entry.compressed == kZip64Marker || entry.size == kZip64Marker ||
                            ((entry.flags & kFlagDataDescriptor) && entry.compressed == 0);
  CentralFacts central;
  central.host = kHostMsDos;
  if (!sfx_spanned && (sizes_from_central || sfx_name_needs_host(entry_name, entry.flags))) {
    bool found = find_central_record(local_offset, &central);
    if (sizes_from_central) {
      if (!found)
        sfx_header_corrupt();
      take_sizes_from_central(central, data_offset);
    }
    if (!sfx_seek(sfx_archive_file, static_cast<int64_t>(data_offset), FILE_BEGIN))
      sfx_read_error(2);
  }
  wchar_t name[MAX_PATH + 1];
  sfx_decode_name(entry_name, zip_name_is_utf8(entry_name, entry.flags, central.host), name);
  size_t length = static_cast<size_t>(lstrlenW(name));
  replace_refused_characters(name, length);
  bool folder = length && is_separator(name[length - 1]);
  bool wanted = name[0] && name_is_safe(name);
  if (name[0] && !wanted)
    entries_left_out = true;
  if (wanted && !build_path(target, name, output_path)) {
    narrow_for_message(name);
    sfx_fatal_message(folder ? MSG_CANT_CREATE_FOLDER : MSG_CANT_CREATE_FILE, entry_name);
  }
  if (wanted && folder) {
    // A folder holds no data of its own: what such an entry carries is
    // passed over.
    if (!create_folders(output_path, true) || entry.size != 0)
      entries_left_out = true;
    wanted = false;
  } else if (wanted) {
    // A folder in the file's place is no file to ask about replacing.
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    wanted = create_folders(output_path, false) &&
             ((attributes = sfx_file_attributes(output_path)) == INVALID_FILE_ATTRIBUTES ||
              !(attributes & FILE_ATTRIBUTE_DIRECTORY));
    if (!wanted)
      entries_left_out = true;
    else
      wanted = ask_overwrite(output_path, attributes);
  }
  if (wanted) {
    sfx_start_entry_io(entry.compressed);
    if (entry.flags & kFlagEncrypted)
      begin_decryption();
    if (!decode_entry())
      entries_left_out = true;
  } else {
    skip_bytes(entry.compressed);
  }

  if (entry.flags & kFlagDataDescriptor) {
    // The descriptor may come with or without its signature, and holds
    // 64-bit sizes for an entry with a Zip64 record.
    uint8_t descriptor[kZipSignatureSize];
    read_exact(descriptor, sizeof descriptor, 2);
    bool with_signature = sfx_is_signature(descriptor, kDataDescriptorSignature);
    uint32_t size = entry.zip64 ? (with_signature ? kZip64DataDescriptorSize
                                                  : kBareZip64DataDescriptorSize)
                                : (with_signature ? kDataDescriptorSize : kBareDataDescriptorSize);
    skip_bytes(size - sizeof descriptor);
  }
}

int sfx_extract_archive(const char* target_folder) {
  wchar_t target[MAX_PATH + 1];
  MultiByteToWideChar(CP_ACP, 0, target_folder, -1, target, MAX_PATH + 1);
  sfx_extracting = true;
  sfx_io.bytes_done = 0;
  directory.end = 0;
  known_folder[0] = 0;
  known_drive = 0;
  entries_left_out = false;
  HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  SfxRecovery recovery;
  int result = SFX_SET_RECOVERY(recovery);
  if (result == 0) {
    uint64_t to = sfx_config.archive_offset, at;
    if (sfx_spanned)
      sfx_span_open_first_disk();
    else if (sfx_archive_file == INVALID_HANDLE_VALUE ||
             !sfx_seek(sfx_archive_file, static_cast<int64_t>(to), FILE_BEGIN, &at) || at != to)
      sfx_fatal_message(MSG_SEEK_ERROR);
    for (bool walking = true; walking;) {
      uint8_t record[kCentralHeaderSize];
      read_exact(record, kZipSignatureSize, 9);
      if (sfx_is_signature(record, kLocalHeaderSignature)) {
        extract_entry(target);
      } else if (sfx_is_signature(record, kCentralHeaderSignature)) {
        // A spanned set's central directory stands on its last disk.
        walking = !sfx_spanned;
        if (walking) {
          read_exact(record + kZipSignatureSize, kCentralHeaderSize - kZipSignatureSize, 6);
          uint16_t name_length = read_u16_le(record + kCentralNameLength);
          if (name_length > MAX_PATH)
            sfx_fatal_message(MSG_NAME_TOO_LONG);
          skip_bytes(static_cast<uint64_t>(name_length) +
                     read_u16_le(record + kCentralExtraLength) +
                     read_u16_le(record + kCentralCommentLength));
        }
      } else if (sfx_is_signature(record, kEndRecordSignature) ||
                 sfx_is_signature(record, kZip64EndRecordSignature) ||
                 sfx_is_signature(record, kZip64LocatorSignature) ||
                 sfx_is_signature(record, kDigitalSignatureSignature)) {
        // The records behind the directory: the walk is done.
        walking = false;
      } else if (!sfx_is_signature(record, kOnePartMarker) && !sfx_spanned) {
        // A spanned set skips the spanning marker and anything else it
        // does not know, four bytes at a time.
        sfx_fatal_message(MSG_BAD_HEADER);
      }
    }
    sfx_pop_recovery(recovery);
    if (entries_left_out)
      sfx_exit_code = 2;
  } else {
    sfx_discard_output();
  }
#if SFX_PPMD
  // The decoder keeps its model memory from entry to entry.
  ppmd_stop_memory();
#endif
  SetCursor(previous ? previous : LoadCursor(nullptr, IDC_ARROW));
  sfx_extracting = false;
  return result;
}

// The scan reads through a buffer of its own: a header is a few dozen bytes
// and the data between headers is skipped, so after a skip only a small
// piece is read (the next header is all the scan needs there), while the
// descriptor search reads whole buffers in turn. Either way the memory
// stays the same whatever the archive's size.
#include "build/archive_scan.h"

#include "build/build_settings.h"
#include "byte_order.h"
#include "file_handle.h"
#include "messages.h"
#include "support/file_helpers.h"
#include "ui/boxes.h"
#include "ui/busy_cursor.h"
#include "ui/message_loader.h"
#include "zip_format.h"
#include "zip_name.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

ScanState scan_state;

namespace {

const char kSourceName[] = "scan";

const char kReadError[] =
    "Fehler beim Lesen von %s.  M\xf6gliche Ursache: fehlerhafter Datentr\xe4ger";
const char kHeaderMissing[] = "Erwarteter Zip-Header nicht gefunden";
const char kSpannedArchive[] =
    "Die ausgew\xe4hlte Zip-Datei ist ein datentr\xe4ger\xfc"
    "bergreifendes Archiv. \nUm ein datentr\xe4ger\xfc"
    "bergreifendes Archiv zu erstellen \nm\xfcssen Sie zun\xe4"
    "chst ein normales Archiv anlegen.";
const char kNameTooLong[] =
    "Das Archiv enth\xe4lt Dateien, deren Namen die in Windows\nzul\xe4ssige L\xe4nge "
    "\xfc"
    "berschreiten, und kann daher\nvon Tarlok Self-Extractor nicht verarbeitet werden.";
const char kUnsupportedMethod[] =
    "Tarlok Self-Extractor kann diese ZIP-Datei nicht verarbeiten.\nMindestens eine Datei "
    "wurde mit einer nicht unterst\xfctzten Verschl\xfcsselungsmethode verschl\xfcsselt oder "
    "mit einer nicht unterst\xfctzten Methode komprimiert.";
const char kNotOnDisk0[] = "Das Archiv enth\xe4lt Dateien die nicht auf Datentr\xe4ger 0 beginnen";

[[noreturn]] void refuse(const char* text) {
  show_error_box("%s", text);
  throw kScanRefused;
}

[[noreturn]] void refuse_zip64() { refuse(load_string_resource(MSG_ZIP64_ARCHIVE)); }

[[noreturn]] void read_error() {
  show_error_box(kReadError,
                 scan_state.path.HasText() ? scan_state.path.GetAnsi() : "self-extractor.exe");
  throw kScanRefused;
}

// A forward reader over the scan handle. Invariant: buffer_[0, filled_)
// holds the file's bytes from buffer_start_ on, and the reading position is
// buffer_start_ + at_ (at_ <= filled_). No position passes the file's size.
class ScanReader {
 public:
  explicit ScanReader(HANDLE file) : file_(file) {
    const int64_t here = SeekHandle(file, 0, FILE_CURRENT);
    const int64_t size = HandleSize(file);
    if (here == -1 || size == -1)
      read_error();
    buffer_start_ = file_pointer_ = uint64_t(here);
    size_ = uint64_t(size);
  }

  uint64_t position() const { return buffer_start_ + at_; }

  void Read(void* out, uint32_t count) {
    uint8_t* to = static_cast<uint8_t*>(out);
    while (count > 0) {
      if (at_ == filled_ && !Load())
        read_error();
      const uint32_t piece = count < filled_ - at_ ? count : filled_ - at_;
      memcpy(to, buffer_ + at_, piece);
      to += piece;
      at_ += piece;
      count -= piece;
    }
  }

  // Skips count bytes; passing the file's end is the read error.
  void Skip(uint64_t count) {
    if (count > size_ - position())
      read_error();
    if (count <= filled_ - at_) {
      at_ += uint32_t(count);
      return;
    }
    buffer_start_ = position() + count;
    filled_ = at_ = 0;
    next_load_ = kLoadAfterSkip;
  }

  // Moves to the first "PK" 7 8 whose compressed-size field equals its
  // distance from data_start; a descriptor that does not come before the
  // file's end is the read error.
  void FindDescriptor(uint64_t data_start) {
    for (;;) {
      // A position is tested once the 12 bytes up to the size field are in.
      const uint32_t available = filled_ - at_;
      if (available >= 12) {
        const uint8_t* base = buffer_ + at_;
        const uint32_t last = available - 12;
        for (uint32_t p = 0; p <= last; ++p) {
          const void* found = memchr(base + p, 'P', last + 1 - p);
          if (found == nullptr)
            break;
          p = uint32_t(static_cast<const uint8_t*>(found) - base);
          if (read_u32_le(base + p) == kDataDescriptorSignature &&
              read_u32_le(base + p + kDescriptorCompressedSize) ==
                  buffer_start_ + at_ + p - data_start) {
            at_ += p;
            return;
          }
        }
        at_ += last + 1;
      }
      next_load_ = kBufferSize;
      if (!Load())
        read_error();
    }
  }

 private:
  static constexpr uint32_t kBufferSize = 65536;
  // Enough for a local header with its name and a usual extra field.
  static constexpr uint32_t kLoadAfterSkip = 4096;

  // Keeps the unread bytes and reads more behind them; false at the file's
  // end or on a read error.
  bool Load() {
    memmove(buffer_, buffer_ + at_, filled_ - at_);
    buffer_start_ += at_;
    filled_ -= at_;
    at_ = 0;
    const uint64_t from = buffer_start_ + filled_;
    if (from != file_pointer_) {
      if (SeekHandle(file_, int64_t(from)) == -1)
        return false;
      file_pointer_ = from;
    }
    uint32_t want = kBufferSize - filled_;
    if (want > next_load_)
      want = next_load_;
    next_load_ = kBufferSize;
    const int64_t got = ReadSome(file_, buffer_ + filled_, want);
    if (got == -1)
      return false;
    file_pointer_ += uint64_t(got);
    filled_ += uint32_t(got);
    return got > 0;
  }

  HANDLE file_;
  uint64_t size_ = 0;
  uint64_t buffer_start_ = 0;
  uint64_t file_pointer_ = 0;
  uint32_t filled_ = 0;
  uint32_t at_ = 0;
  uint32_t next_load_ = kLoadAfterSkip;
  uint8_t buffer_[kBufferSize];
};

struct ExtraFacts {
  bool zip64 = false;
  bool aes = false;         // an AES block
  uint16_t aes_method = 0;  // the method it names
};

// Walks the extra field's blocks while a whole block header remains and the
// block lies within the field.
ExtraFacts walk_extra_field(const uint8_t* extra, uint32_t length) {
  ExtraFacts facts;
  uint32_t at = 0;
  while (length - at >= kExtraHeaderSize) {
    const uint16_t id = read_u16_le(extra + at + kExtraId);
    const uint16_t size = read_u16_le(extra + at + kExtraDataSize);
    const uint8_t* data = extra + at + kExtraHeaderSize;
    if (size > length - at - kExtraHeaderSize)
      break;
    if (id == kExtraZip64)
      facts.zip64 = true;
    if (id == kExtraVendorCrypt && size == kAesExtraSize) {
      const uint16_t version = read_u16_le(data + kVendorExtraVersion);
      if (version == kAesVendorVersion1 || version == kAesVendorVersion2) {
        facts.aes = true;
        facts.aes_method = read_u16_le(data + kAesExtraMethod);
      }
    }
    at += kExtraHeaderSize + size;
  }
  return facts;
}

ExtraFacts read_extra_field(ScanReader& in, uint16_t length) {
  static uint8_t extra[65535];
  in.Read(extra, length);
  return walk_extra_field(extra, length);
}

// The name as the recipient's Windows will see it: UTF-8 where the stub
// reads it so (zip_name.h), otherwise the bytes as they stand.
void decode_name(const char* name, uint16_t flags, uint8_t host, char* out, size_t size) {
  wchar_t wide[kScanNameLimit + 1];
  if (zip_name_is_utf8(name, flags, host) && MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, kScanNameLimit + 1) > 0 &&
      WideCharToMultiByte(CP_ACP, 0, wide, -1, out, int(size), nullptr, nullptr) > 0)
    return;
  const size_t length = strnlen(name, size - 1);
  memcpy(out, name, length);
  out[length] = 0;
}

// What a name tells the build: the setup command the wizard offers, the
// notes of the installer's files, and whether it has the 8.3 form.
void note_name(const char* name) {
  if (scan_state.for_wizard_page && !build_settings.command.HasText() &&
      (_stricmp(name, "setup.exe") == 0 || _stricmp(name, "install.exe") == 0))
    build_settings.command = FidString(name, CodePage::kAnsi);
  if (_stricmp(name, "_isdel.exe") == 0)
    scan_state.holds_isdel = true;
  if (_stricmp(name, "setup.ins") == 0)
    scan_state.holds_setup_ins = true;
  if (!build_options.assume_yes && !is_short_file_name(name))
    build_options.long_names = 1;
}

// What each local header said, by its offset in the file, until its
// central header is read: the stub writes what the local header names,
// while listings show the central one, so the two must tell one story.
class LocalHeaders {
 public:
  struct Facts {
    uint64_t offset;
    uint32_t name_at;  // in names_
    uint16_t name_length;
    uint16_t method;
    bool descriptor;  // the descriptor, not the header, holds CRC and sizes
    uint32_t crc;
    uint32_t compressed;
    uint32_t uncompressed;
  };

  void Add(const Facts& facts, const char* name) {
    facts_.push_back(facts);
    facts_.back().name_at = uint32_t(names_.size());
    names_.append(name, facts.name_length);
  }

  // The local header at offset, or null when none was met there (the
  // walk's offsets count from the file's start; an archive whose central
  // offsets count from elsewhere is not compared).
  const Facts* Find(uint64_t offset) const {
    auto at = std::lower_bound(facts_.begin(), facts_.end(), offset,
                               [](const Facts& f, uint64_t o) { return f.offset < o; });
    return at != facts_.end() && at->offset == offset ? &*at : nullptr;
  }

  bool SameName(const Facts& facts, const char* name, uint16_t length) const {
    return facts.name_length == length && names_.compare(facts.name_at, length, name, length) == 0;
  }

 private:
  std::vector<Facts> facts_;  // in file order, so by offset
  std::string names_;
};

void scan_local_entry(ScanReader& in, LocalHeaders& locals) {
  const uint64_t offset = in.position() - kZipSignatureSize;
  uint8_t header[kLocalHeaderSize];
  in.Read(header + kZipSignatureSize, kLocalHeaderSize - kZipSignatureSize);
  const uint16_t flags = read_u16_le(header + kLocalFlags);
  const uint16_t method = read_u16_le(header + kLocalMethod);
  const uint32_t compressed = read_u32_le(header + kLocalCompressedSize);
  const uint32_t uncompressed = read_u32_le(header + kLocalUncompressedSize);
  const uint16_t name_length = read_u16_le(header + kLocalNameLength);
  if (compressed == kZip64Marker || uncompressed == kZip64Marker)
    refuse_zip64();
  if (name_length > kScanNameLimit)
    refuse(kNameTooLong);
  char name[kScanNameLimit];
  in.Read(name, name_length);
  const ExtraFacts extra = read_extra_field(in, read_u16_le(header + kLocalExtraLength));
  if (extra.zip64)
    refuse_zip64();
  const bool descriptor = (flags & kFlagDataDescriptor) != 0;
  locals.Add({offset, 0, name_length, method, descriptor, read_u32_le(header + kLocalCrc32),
              compressed, uncompressed},
             name);

  uint16_t actual_method = method;
  if ((flags & kFlagEncrypted) && method == kMethodAes && extra.aes) {
    actual_method = extra.aes_method;
    build_options.needed_decoders |= 1;
  }

  if (!descriptor || compressed != 0) {
    if (compressed == 0 && uncompressed != 0)
      refuse(kHeaderMissing);
    in.Skip(compressed);
  } else {
    in.FindDescriptor(in.position());
  }
  if (descriptor) {
    // Its signature is optional: 16 bytes with it, 12 without. Its size
    // counts: a streamed entry has none in its local header.
    uint8_t record[kDataDescriptorSize];
    in.Read(record, kZipSignatureSize);
    const bool signed_record = read_u32_le(record) == kDataDescriptorSignature;
    const uint32_t missing = signed_record ? 0 : kZipSignatureSize;
    in.Read(record + kZipSignatureSize, kDataDescriptorSize - kZipSignatureSize - missing);
    build_options.total_size += read_u32_le(record + kDescriptorUncompressedSize - missing);
  } else {
    build_options.total_size += uncompressed;
  }

  // Strong encryption is decrypted by no stub, whatever the method.
  if ((flags & kFlagStrongEncryption) && method != kMethodAes)
    refuse(kUnsupportedMethod);
  if (actual_method == kMethodPpmd)
    build_options.needed_decoders |= 2;
  else if (actual_method != kMethodStored && actual_method != kMethodDeflate &&
           actual_method != kMethodDeflate64)
    refuse(kUnsupportedMethod);
}

// The local header of a central one must name the same file, with the same
// method and, where no descriptor stands in for them, the same CRC-32 and
// sizes; else the archive is damaged (or made to show one file and extract
// another) and refused.
void compare_with_local(const LocalHeaders& locals, const uint8_t* header, const char* name,
                        uint16_t name_length) {
  const LocalHeaders::Facts* local = locals.Find(read_u32_le(header + kCentralLocalHeaderOffset));
  if (local == nullptr)
    return;
  const bool differs =
      !locals.SameName(*local, name, name_length) ||
      local->method != read_u16_le(header + kCentralMethod) ||
      (!local->descriptor && (local->crc != read_u32_le(header + kCentralCrc32) ||
                              local->compressed != read_u32_le(header + kCentralCompressedSize) ||
                              local->uncompressed != read_u32_le(header + kCentralUncompressedSize)));
  if (differs)
    refuse(kHeaderMissing);
}

void scan_central_entry(ScanReader& in, const LocalHeaders& locals) {
  uint8_t header[kCentralHeaderSize];
  in.Read(header + kZipSignatureSize, kCentralHeaderSize - kZipSignatureSize);
  const uint16_t flags = read_u16_le(header + kCentralFlags);
  const uint16_t name_length = read_u16_le(header + kCentralNameLength);
  const uint16_t disk = read_u16_le(header + kCentralDiskStart);
  if (read_u32_le(header + kCentralCompressedSize) == kZip64Marker ||
      read_u32_le(header + kCentralUncompressedSize) == kZip64Marker ||
      read_u32_le(header + kCentralLocalHeaderOffset) == kZip64Marker || disk == kZip64Marker16)
    refuse_zip64();
  if (name_length > kScanNameLimit)
    refuse(kNameTooLong);
  char name[kScanNameLimit + 1];
  in.Read(name, name_length);
  name[name_length] = 0;
  if (read_extra_field(in, read_u16_le(header + kCentralExtraLength)).zip64)
    refuse_zip64();
  compare_with_local(locals, header, name, name_length);
  in.Skip(read_u16_le(header + kCentralCommentLength));
  if (flags & kFlagEncrypted)
    build_settings.encrypted = 1;
  if (disk != 0)
    refuse(kNotOnDisk0);

  // Names are judged here rather than in the local headers: only the central
  // header tells the system that wrote the name.
  char decoded[kScanNameLimit + 1];
  decode_name(name, flags, zip_host_of(read_u16_le(header + kCentralVersionMadeBy)), decoded,
              sizeof decoded);
  note_name(decoded);
}

void scan_end_record(ScanReader& in) {
  build_options.end_record_offset = uint32_t(in.position() - kZipSignatureSize);
  uint8_t record[kEndRecordSize];
  in.Read(record + kZipSignatureSize, kEndRecordSize - kZipSignatureSize);
  in.Skip(read_u16_le(record + kEndCommentLength));
}

// The end record of the bytes tail (the file's last bytes): the last
// signature whose comment reaches exactly to the file's end, else the last
// signature; -1 when there is none.
int64_t find_end_record(const uint8_t* tail, uint32_t length) {
  int64_t last = -1;
  for (int64_t at = int64_t(length) - kEndRecordSize; at >= 0; --at) {
    if (read_u32_le(tail + at) != kEndRecordSignature)
      continue;
    if (at + kEndRecordSize + read_u16_le(tail + at + kEndCommentLength) == length)
      return at;
    if (last < 0)
      last = at;
  }
  return last;
}

// The file's last bytes, enough for the end record with the longest
// comment and the Zip64 locator before it; the handle's position is kept.
bool read_tail(HANDLE file, std::vector<uint8_t>* tail) {
  constexpr uint32_t kTailLimit = kZip64LocatorSize + kEndRecordSize + 0xFFFF;
  const int64_t here = SeekHandle(file, 0, FILE_CURRENT);
  const int64_t size = HandleSize(file);
  if (here == -1 || size == -1)
    return false;
  const uint64_t file_size = uint64_t(size);
  const uint32_t length = file_size < kTailLimit ? uint32_t(file_size) : kTailLimit;
  tail->resize(length);
  return SeekHandle(file, int64_t(file_size - length)) != -1 &&
         ReadAll(file, tail->data(), length) && SeekHandle(file, here) != -1;
}

}  // namespace

void scan_end_records() {
  std::vector<uint8_t> tail;
  if (!read_tail(scan_state.handle, &tail))
    read_error();
  const int64_t end = find_end_record(tail.data(), uint32_t(tail.size()));
  if (end < 0)
    return;
  const uint8_t* record = tail.data() + end;
  const bool zip64_locator =
      end >= kZip64LocatorSize &&
      read_u32_le(record - kZip64LocatorSize) == kZip64LocatorSignature;
  if (zip64_locator || read_u16_le(record + kEndEntriesOnDisk) == kZip64Marker16 ||
      read_u16_le(record + kEndTotalEntries) == kZip64Marker16 ||
      read_u32_le(record + kEndDirectorySize) == kZip64Marker ||
      read_u32_le(record + kEndDirectoryOffset) == kZip64Marker)
    refuse_zip64();
}

int32_t end_record_disk(const FidString& path) {
  OwnedHandle file = OpenFileHandle(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!file.IsOpen())
    return -1;
  std::vector<uint8_t> tail;
  const bool read = read_tail(file.Get(), &tail);
  file.Close();
  const int64_t end = read ? find_end_record(tail.data(), uint32_t(tail.size())) : -1;
  return end >= 0 ? read_u16_le(tail.data() + end + kEndDisk) : -1;
}

void scan_archive() {
  ScanReader in(scan_state.handle);
  LocalHeaders locals;
  for (;;) {
    uint8_t signature[kZipSignatureSize];
    in.Read(signature, sizeof signature);
    pump_messages();
    switch (read_u32_le(signature)) {
      case kLocalHeaderSignature:
        scan_local_entry(in, locals);
        break;
      case kCentralHeaderSignature:
        scan_central_entry(in, locals);
        break;
      case kEndRecordSignature:
        scan_end_record(in);
        return;
      case kDigitalSignatureSignature:
        // The end record follows; the stub accepts either at the offset.
        build_options.end_record_offset = uint32_t(in.position() - kZipSignatureSize);
        return;
      case kSpanningMarker:
        refuse(kSpannedArchive);
      case kOnePartMarker:
        break;
      case kZip64EndRecordSignature:
      case kZip64LocatorSignature:
        refuse_zip64();
      default:
        refuse(kHeaderMissing);
    }
  }
}

void reset_scan_state() {
  build_settings.encrypted = 0;
  build_options.long_names = 0;
  scan_state.holds_isdel = false;
  scan_state.holds_setup_ins = false;
  scan_state.replace_agreed = false;
  scan_state.encryption_hint_shown = false;
}

void close_scan_handle() {
  OwnedHandle(scan_state.handle).Close();
  scan_state.handle = INVALID_HANDLE_VALUE;
}

// The archive structure report (structure_report.h).
#include "unzip/structure_report.h"

#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "io/archive_reader.h"
#include "unzip/unzip_input.h"
#include "unzip/unzip_records.h"

#include "byte_order.h"
#include "zip_format.h"

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// A formatted piece is cut to this many characters; the piece keeps its
// line end, so that a cut never runs two lines together.
constexpr int kPieceLimit = 2047;
constexpr size_t kCollectionCapacity = 2048;
constexpr uint32_t kDumpWidth = 16;

// By the host byte of a version field.
const char* const kHosts[] = {
    "MS-DOS, OS/2, NT FAT", "Amiga", "VMS", "Unix", "VM/CMS", "Atari ST", "OS/2, NT HPFS",
    "Macintosh HFS", "Z-System", "CP/M", "TOPS-20", "NTFS", "SMS/QDOS", "Acorn RISC OS",
    "Win32 VFAT", "MVS", "BeOS", "Tandem NSK",
};
constexpr uint32_t kNamedHosts = sizeof kHosts / sizeof kHosts[0];

const char* const kMethods[] = {
    "none (stored)", "shrunk", "reduced (factor 1)", "reduced (factor 2)", "reduced (factor 3)",
    "reduced (factor 4)", "imploded", "tokenized", "deflated", "deflated (enhanced)",
    "imploded (PK DCL)", "reserved", "bzip2 algorithm",
};
constexpr uint32_t kNamedMethods = sizeof kMethods / sizeof kMethods[0];

const char* const kDeflateSubtypes[] = {"normal", "maximum", "fast", "superfast"};

struct ExtraFieldName {
  uint16_t id;
  const char* name;
};
const ExtraFieldName kExtraFieldNames[] = {
    {0x0001, "ZIP64 Tag"},
    {0x0007, "PKWARE AV"},
    {0x0009, "OS/2"},
    {0x000a, "PKWARE Win32 Filetimes"},
    {0x000c, "PKWARE VMS"},
    {0x000d, "PKWARE Unix"},
    {0x000f, "PKWARE Patch Descriptor"},
    {0x0017, "PKZIP Strong Encryption Tag"},
    {0x0065, "ASi MVS"},
    {0x07c8, "old InfoZIP Macintosh"},
    {0x2605, "ZipIt Macintosh"},
    {0x2705, "ZipIt Macintosh (short)"},
    {0x334d, "new InfoZIP Macintosh"},
    {0x4154, "Tandem NSK"},
    {0x4341, "Acorn SparkFS"},
    {0x4453, "Security Descriptor"},
    {0x4704, "VM/CMS"},
    {0x470f, "MVS"},
    {0x4b46, "Oskiv MD5"},
    {0x4c41, "OS/2 ACL"},
    {0x4d49, "Info-ZIP VMS"},
    {0x4f1f, "ASi Mac"},
    {0x5356, "AOS/VS"},
    {0x5455, "universal time"},
    {0x554e, "Xceed Library"},
    {0x5855, "old InfoZIP Unix/OS2/NT"},
    {0x6542, "BeOS"},
    {0x756e, "ASi Unix"},
    {0x7855, "Unix UID/GID"},
    {0x9901, "AES Encryption Tag"},
    {0xe8bd, "ASi Mac"},
    {0xfb4a, "SMS/QDOS"},
};

// The vendor versions of the 0x9901 field that the report decodes.
constexpr uint16_t kCryptoApiVersion = 1;
constexpr uint16_t kAeVersion1 = 1;
constexpr uint16_t kAeVersion2 = 2;

constexpr int32_t kDescriptorMismatch = 2;

// The report's state for one run in report mode: the entry numbers, the
// part of the record being read, and the lines of the entry being
// collected (sent whole when the entry ends).
struct ReportState {
  int32_t central_number = 1;
  int32_t local_number = 1;
  uint32_t record_part = 0;
  bool collecting = false;
  std::string collection;
};
ReportState report;

void send_text(const char* text) { host_print("%s", text); }

void add_piece(const char* text) {
  if (report.collecting)
    report.collection += text;
  else
    send_text(text);
}

// One formatted piece of the report: sent at once, or added to the entry
// being collected. A piece longer than the limit is cut, keeping its line
// end, so that a cut never runs two lines together.
void vpiece(const char* format, va_list args) {
  char text[kPieceLimit + 1];
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(text, sizeof text, format, args);
  if (length < 0) text[0] = 0;
  if (length > kPieceLimit) {
    std::string whole(size_t(length) + 1, '\0');
    vsnprintf(&whole[0], whole.size(), format, again);
    if (whole[size_t(length) - 1] == '\n') text[kPieceLimit - 1] = '\n';
  }
  va_end(again);
  add_piece(text);
}

void piece(const char* format, ...) __attribute__((format(printf, 1, 2)));
void piece(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vpiece(format, args);
  va_end(args);
}

// A message whose format the caller fills (the host may have replaced it).
void report_message(uint32_t message, ...) {
  va_list args;
  va_start(args, message);
  vpiece(message_text(message), args);
  va_end(args);
}

void report_text(uint32_t message) { add_piece(message_text(message)); }

void begin_collection() {
  report.collecting = true;
  report.collection.clear();
  report.collection.reserve(kCollectionCapacity);
}

// The collected text, line by line, then the rest after its last line
// feed (empty when the text ends with one).
void send_collection() {
  report.collecting = false;
  const std::string& text = report.collection;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    host_print("%s\n", text.substr(start, end - start).c_str());
  send_text(text.c_str() + start);
  std::string().swap(report.collection);
}

std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_text(const char* format, ...) {
  char text[kPieceLimit + 1];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return length < 0 ? std::string() : std::string(text);
}

std::string host_name(uint8_t host) {
  if (host < kNamedHosts) return kHosts[host];
  return format_text(message_text(kMessageReportUnknown), int(host));
}

std::string method_name(uint16_t method) {
  if (method < kNamedMethods) return kMethods[method];
  if (method == kMethodPpmd) return "ppmd encoding";
  if (method == kMethodAes) return "AES encryption";
  return format_text(message_text(kMessageReportUnknown), int(method));
}

const char* extra_field_name(uint16_t id) {
  for (const ExtraFieldName& field : kExtraFieldNames)
    if (field.id == id) return field.name;
  return message_text(kMessageReportUnknownField);
}

const char* deflate_subtype(uint16_t flags) { return kDeflateSubtypes[(flags >> 1) & 3]; }

// The flag word as binary digits in groups of four, eight to a half.
std::string bit_text(uint16_t flags) {
  std::string text;
  for (int bit = 15; bit >= 0; bit--) {
    text += (flags >> bit) & 1 ? '1' : '0';
    if (bit == 0) break;
    if (bit % 8 == 0)
      text += ' ';
    else if (bit % 4 == 0)
      text += '.';
  }
  return text;
}

// The fields as they stand, unchecked: a seconds field of 31 shows 62.
std::string dos_date_text(uint16_t date, uint16_t time) {
  return format_text("%02u-%02u-%02u %02u:%02u:%02u", unsigned((date >> 9) + 1980),
                     unsigned((date >> 5) & 15), unsigned(date & 31), unsigned(time >> 11),
                     unsigned((time >> 5) & 63), unsigned((time & 31) * 2));
}

std::string file_time_text(const FILETIME& utc) {
  FILETIME local;
  WORD date;
  WORD time;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time))
    return message_text(kMessageReportBadDate);
  return dos_date_text(date, time);
}

std::string archive_time_text() {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(unzip_shared.archive_name.GetData(), GetFileExInfoStandard, &data))
    return message_text(kMessageReportBadDate);
  return file_time_text(data.ftLastWriteTime);
}

void hex_dump(const uint8_t* bytes, uint32_t count) {
  for (uint32_t line = 0; line < count; line += kDumpWidth) {
    std::string text = "    ";
    char hex[4];
    for (uint32_t i = line; i < line + kDumpWidth; i++) {
      if (i < count) {
        snprintf(hex, sizeof hex, "%02x ", bytes[i]);
        text += hex;
      } else {
        text += "   ";
      }
    }
    for (uint32_t i = line; i < line + kDumpWidth; i++) {
      if (i >= count)
        text += ' ';
      else
        text += bytes[i] < 0x20 || bytes[i] > 0x7F ? '.' : char(bytes[i]);
    }
    text += "  \n";
    piece("%s", text.c_str());
  }
}

void report_version(uint32_t message, uint8_t version) {
  report_message(message, unsigned(version), version / 10, version % 10);
}

void report_host(uint32_t message, uint8_t host) {
  report_message(message, unsigned(host), host_name(host).c_str());
}

void report_flags(uint16_t flags) {
  report_message(kMessageReportFlags, unsigned(flags), bit_text(flags).c_str());
  report_message(kMessageReportEncrypted, (flags & kFlagEncrypted) ? "" : "not ");
  report_message(kMessageReportDescriptorFlag, (flags & kFlagDataDescriptor) ? "yes" : "no");
  if ((flags & kFlagEncrypted) && (flags & kFlagStrongEncryption))
    report_text(kMessageReportStrongEncryption);
}

void report_method(uint16_t method, uint16_t flags) {
  report_message(kMessageReportMethod, unsigned(method), method_name(method).c_str());
  if (method == kMethodImplode) {
    report_message(kMessageReportImplodeWindow, (flags & kFlagCompressionOption1) ? '8' : '4');
    report_message(kMessageReportImplodeTrees, (flags & kFlagCompressionOption2) ? '3' : '2');
  } else if (method == kMethodDeflate) {
    report_message(kMessageReportDeflateSubtype, deflate_subtype(flags));
  }
}

void report_date_crc_sizes(uint16_t date, uint16_t time, uint32_t crc32,
                           uint64_t compressed_size, uint64_t uncompressed_size) {
  report_message(kMessageReportDate, static_cast<unsigned long>(date),
                 static_cast<unsigned long>(time), dos_date_text(date, time).c_str());
  report_message(kMessageReportCrc, static_cast<unsigned long>(crc32));
  report_message(kMessageReportCompressedSize, compressed_size);
  report_message(kMessageReportUncompressedSize, uncompressed_size);
}

// Letters for the set bits of one VMS protection group, in the order R,
// W, E, D (W and D share a bit).
std::string vms_group(uint32_t bits, int read_bit, int write_bit, int execute_bit) {
  std::string group;
  if (bits >> read_bit & 1) group += 'R';
  if (bits >> write_bit & 1) group += 'W';
  if (bits >> execute_bit & 1) group += 'E';
  if (bits >> write_bit & 1) group += 'D';
  return group;
}

std::string vms_protection(uint32_t hi) {
  std::string first = vms_group(hi, 8, 7, 6);
  return "(" + first + "," + first + "," + vms_group(hi, 5, 4, 3) + "," +
         vms_group(hi, 2, 1, 0) + ")";
}

std::string amiga_protection(uint32_t hi) {
  std::string text;
  uint32_t type = hi & 0xC00;
  text += type == 0x400 ? '-' : type == 0x800 ? 'd' : '?';
  const char letters[] = "hsparwed";
  for (int bit = 7; bit >= 0; bit--) text += (hi >> bit & 1) ? letters[7 - bit] : '-';
  return text;
}

std::string unix_mode(uint32_t hi) {
  std::string text;
  const struct {
    uint32_t bits;
    char letter;
  } types[] = {{0x4000, 'd'}, {0x2000, 'c'}, {0x1000, 'p'}, {0x6000, 'b'},
               {0x8000, '-'}, {0xA000, 'l'}, {0xC000, 's'}};
  char type = '?';
  for (const auto& t : types)
    if ((hi & 0xF000) == t.bits) type = t.letter;
  text += type;
  // Owner, group, others: their read bit, and the bit that turns x into
  // the special letter.
  const struct {
    uint32_t read;
    uint32_t special;
    char with_x;
    char without_x;
  } triads[] = {{0x100, 0x800, 's', 'S'}, {0x20, 0x400, 's', 'S'}, {0x04, 0x200, 't', 'T'}};
  for (const auto& t : triads) {
    bool x = (hi & (t.read >> 2)) != 0;
    text += (hi & t.read) ? 'r' : '-';
    text += (hi & (t.read >> 1)) ? 'w' : '-';
    if (hi & t.special)
      text += x ? t.with_x : t.without_x;
    else
      text += x ? 'x' : '-';
  }
  return text;
}

// Hosts whose external attributes hold nothing beyond the MS-DOS byte that
// the report decodes.
bool has_dos_like_attributes(uint8_t host) {
  for (uint8_t h : {0, 4, 5, 6, 11, 13, 14, 15})
    if (h == host) return true;
  return false;
}

void report_attributes(uint8_t host, uint32_t external) {
  uint32_t hi = external >> 16;
  if (host == 2) {
    report_message(kMessageReportVmsAttributes, hi, vms_protection(hi).c_str());
  } else if (host == 1) {
    report_message(kMessageReportAmigaAttributes, hi, amiga_protection(hi).c_str());
  } else if (has_dos_like_attributes(host)) {
    report_message(kMessageReportOtherAttributes, static_cast<unsigned long>(external >> 8));
  } else {
    report_message(kMessageReportUnixAttributes, hi, unix_mode(hi).c_str());
  }
  unsigned a = external & 0xFF;
  if (a == 0) {
    report_message(kMessageReportDosNone, a);
  } else if (a == 1) {
    report_message(kMessageReportDosReadOnly, a);
  } else {
    report_message(kMessageReportDosAttributes, a, (a & 0x01) ? "rdo " : "",
                   (a & 0x02) ? "hid " : "", (a & 0x04) ? "sys " : "", (a & 0x08) ? "lab " : "",
                   (a & 0x10) ? "dir " : "", (a & 0x20) ? "arc" : "");
  }
}

// The name lines: the name as the run uses it, and the stored bytes when
// they say something else.
void report_name() {
  std::string used = unzip_shared.output_name.GetAnsi();
  report_text(kMessageReportName);
  piece("%s\n", used.c_str());
  std::string slashed = used;
  for (char& c : slashed)
    if (c == '\\') c = '/';
  const char* stored = reinterpret_cast<const char*>(unzip_shared.raw_entry_name);
  if (slashed != stored) {
    report_text(kMessageReportStoredName);
    piece("%s\n", stored);
  }
}

// The decoders below show only the values that the field holds.

void report_file_times(const uint8_t* data, uint32_t size) {
  constexpr uint32_t kTagOffset = 4;
  constexpr uint32_t kModifiedOffset = 8;
  constexpr uint32_t kAccessedOffset = 16;
  constexpr uint32_t kCreatedOffset = 24;
  constexpr uint16_t kFileTimesTag = 1;
  if (size < kModifiedOffset + 8 || read_u16_le(data + kTagOffset) != kFileTimesTag) return;
  auto time_at = [data](uint32_t offset) {
    FILETIME t;
    t.dwLowDateTime = read_u32_le(data + offset);
    t.dwHighDateTime = read_u32_le(data + offset + 4);
    return file_time_text(t);
  };
  report_text(kMessageReportFileTimes);
  if (size >= kCreatedOffset + 8)
    report_message(kMessageReportCreated, time_at(kCreatedOffset).c_str());
  report_message(kMessageReportModified, time_at(kModifiedOffset).c_str());
  if (size >= kAccessedOffset + 8)
    report_message(kMessageReportAccessed, time_at(kAccessedOffset).c_str());
}

void report_zip64_values(const uint8_t* data, uint32_t size) {
  if (size >= 8) {
    report_text(kMessageReportZip64Values);
    report_message(kMessageReportZip64Value1, read_u64_le(data));
    if (size >= 16) report_message(kMessageReportZip64Value2, read_u64_le(data + 8));
    if (size >= 24) report_message(kMessageReportZip64Value3, read_u64_le(data + 16));
  }
  if (size >= 4 && size % 8 != 0)
    report_message(kMessageReportZip64Disk, read_u32_le(data + size - 4) + 1);
}

void report_vendor_crypt(const uint8_t* data, uint32_t size, uint16_t holder_flags) {
  if (size < 4) return;
  uint16_t version = read_u16_le(data);
  char vendor[2] = {char(data[2]), char(data[3])};
  report_message(kMessageReportCryptTag, vendor[0], vendor[1], unsigned(version));
  auto report_crypt_method = [&](uint32_t offset) {
    if (size < offset + 2) return;
    uint16_t method = read_u16_le(data + offset);
    report_message(kMessageReportCryptMethod, unsigned(method), method_name(method).c_str());
    if (method == kMethodDeflate)
      report_message(kMessageReportCryptSubtype, deflate_subtype(holder_flags));
  };
  if (vendor[0] == 'T' && vendor[1] == 'K' && version == kCryptoApiVersion) {
    report_text(kMessageReportCryptoApiBased);
    if (size >= 6) report_message(kMessageReportKeyBits, unsigned(read_u16_le(data + 4)));
    report_crypt_method(6);
    if (size >= 10) report_message(kMessageReportKeyBlockBytes, unsigned(read_u16_le(data + 8)));
    if (size >= 12) report_message(kMessageReportCrcBlockBytes, unsigned(read_u16_le(data + 10)));
  } else if (vendor[0] == 'A' && vendor[1] == 'E' &&
             (version == kAeVersion1 || version == kAeVersion2)) {
    report_text(kMessageReportLineEnd);
    if (size >= 5) {
      uint8_t strength = data[4];
      unsigned bits = strength == 1 ? 128 : strength == 2 ? 192 : strength == 3 ? 256 : 0;
      report_message(kMessageReportKeyBits, bits);
    }
    report_crypt_method(5);
  } else {
    report_text(kMessageReportUnrecognized);
  }
}

// The extra block just read, field by field; holder_flags are the flags of
// the header that holds it.
void report_extra_fields(uint32_t length, uint16_t holder_flags) {
  uint32_t total =
      length < unzip_shared.extra_field_length ? length : unzip_shared.extra_field_length;
  const uint8_t* block = unzip_shared.header_buffer;
  for (uint32_t at = 0; at < total;) {
    uint8_t head[kExtraHeaderSize] = {};
    uint32_t left = total - at;
    memcpy(head, block + at, left < kExtraHeaderSize ? left : kExtraHeaderSize);
    uint16_t id = read_u16_le(head + kExtraId);
    uint32_t size = read_u16_le(head + kExtraDataSize);
    report_message(kMessageReportExtraField, unsigned(id), extra_field_name(id), size);
    uint32_t data_left = left > kExtraHeaderSize ? left - kExtraHeaderSize : 0;
    if (size > data_left) {
      report_message(kMessageReportExtraTooLong, int(size), int(data_left));
      size = data_left;
    }
    const uint8_t* data = block + at + (left < kExtraHeaderSize ? left : kExtraHeaderSize);
    hex_dump(data, size);
    switch (id) {
      case kExtraNtfs:
        report_file_times(data, size);
        break;
      case kExtraZip64:
        report_zip64_values(data, size);
        break;
      case kExtraVendorCrypt:
        report_vendor_crypt(data, size, holder_flags);
        break;
      default:
        break;
    }
    at += kExtraHeaderSize + size;
  }
}

void report_comment_dump(uint32_t length) {
  report_message(kMessageReportCommentBytes, length);
  hex_dump(reinterpret_cast<const uint8_t*>(unzip_shared.archive_comment),
           length < kCommentSize ? length : kCommentSize - 1);
}

}  // namespace

void report_record_position(bool first, uint32_t part, uint32_t length, uint64_t offset) {
  uint32_t record_part = part;
  if (offset >= length || part == 0) {
    report_message(kMessageReportPosition, part + 1, int64_t(offset - length));
  } else {
    report_message(kMessageReportPositionSplit, part, int64_t(part) + 1, offset, uint64_t(length));
    report_text(kMessageReportSplit);
    record_part = part - 1;
  }
  if (first)
    report.record_part = record_part;
  else if (record_part != report.record_part)
    report_message(kMessageReportPartChange, int(report.record_part + 1), int(record_part + 1));
}

void report_end_record_section(const UnzipRun&) {
  report.central_number = 1;
  report.local_number = 1;
  report.collecting = false;
  std::string().swap(report.collection);
  const EndRecordInfo& e = unzip_shared.end_record;
  report_message(kMessageReportArchive, unzip_shared.archive_name.GetAnsi(),
                 unzip_shared.archive_size, archive_time_text().c_str());
  report_text(kMessageReportEndTitle);
  report_text(kMessageReportEndRule);
  report_message(kMessageReportEndPosition, unzip_shared.end_record_position,
                 unzip_shared.end_record_position);
  if (e.this_disk == e.directory_disk) {
    report_message(kMessageReportEndExpected, unzip_shared.end_of_central_directory,
                   unzip_shared.end_of_central_directory);
    report_text(kMessageReportEndBasis);
    report_message(kMessageReportEndBasisValues, e.directory_size, e.directory_offset);
  }
  report_message(kMessageReportEndThisDisk, e.this_disk, e.this_disk + 1);
  report_message(kMessageReportEndDirectoryDisk, e.directory_disk, e.directory_disk + 1);
  report_message(kMessageReportEndEntriesOnDisk, e.entries_on_disk);
  report_message(kMessageReportEndTotalEntries, e.total_entries);
  report_message(kMessageReportEndDirectorySize, e.directory_size, e.directory_size);
  report_message(kMessageReportEndDirectoryOffset, e.directory_offset, e.directory_offset);
  report_message(kMessageReportEndCommentLength, unsigned(e.comment_length));
  if (e.comment_length != 0) {
    begin_collection();
    report_comment_dump(e.comment_length);
    send_collection();
  }
}

void report_zip64_locator(const Zip64LocatorInfo& z) {
  report_text(kMessageReportLocatorTitle);
  report_text(kMessageReportLocatorRule);
  report_message(kMessageReportLocatorDisk, z.end_record_disk, z.end_record_disk + 1);
  report_message(kMessageReportLocatorOffset, z.end_record_offset, z.end_record_offset);
  report_message(kMessageReportLocatorTotalDisks, z.total_disks);
}

void report_zip64_end_record(const Zip64EndRecordInfo& z) {
  report_message(kMessageReportZip64EndTitle, z.record_size);
  report_text(kMessageReportZip64EndRule);
  report_message(kMessageReportZip64EndSize, unsigned(z.record_size));
  report_host(kMessageReportZip64EndMadeByHost, z.made_by_host);
  report_version(kMessageReportZip64EndMadeByVersion, z.version_made_by);
  report_host(kMessageReportZip64EndNeededHost, z.version_needed_host);
  report_version(kMessageReportZip64EndNeededVersion, z.version_needed);
  report_message(kMessageReportZip64EndThisDisk, z.this_disk, z.this_disk + 1);
  report_message(kMessageReportZip64EndDirectoryDisk, z.directory_disk, z.directory_disk + 1);
  report_message(kMessageReportZip64EndEntriesOnDisk, z.entries_on_disk);
  report_message(kMessageReportZip64EndTotalEntries, z.total_entries);
  report_message(kMessageReportZip64EndDirectorySize, z.directory_size, z.directory_size);
  report_message(kMessageReportZip64EndDirectoryOffset, z.directory_offset, z.directory_offset);
}

void begin_central_entry_report() {
  if (report.collecting) send_collection();
  begin_collection();
}

void report_central_entry() {
  const CentralHeaderRecord& c = unzip_shared.central_header;
  report_message(kMessageReportCentralTitle, report.central_number);
  report_text(kMessageReportCentralRule);
  report_message(kMessageReportStartDisk, c.start_disk, c.start_disk + 1);
  report_message(kMessageReportLocalOffset, c.local_header_offset, c.local_header_offset);
  report_host(kMessageReportMadeByHost, c.made_by_host);
  report_version(kMessageReportMadeByVersion, c.version_made_by);
  report_host(kMessageReportNeededHost, c.version_needed_host);
  report_version(kMessageReportNeededVersion, c.version_needed);
  report_flags(c.flags);
  report_method(c.method, c.flags);
  report_date_crc_sizes(c.dos_date, c.dos_time, c.crc32, c.compressed_size,
                        c.uncompressed_size);
  report_message(kMessageReportNameLength, unsigned(c.name_length));
  report_message(kMessageReportExtraLength, unsigned(c.extra_length));
  report_message(kMessageReportCommentLength, unsigned(c.comment_length));
  report_message(kMessageReportInternalAttributes, unsigned(c.internal_attributes));
  report_message(kMessageReportFileType, (c.internal_attributes & 1) ? "text" : "binary");
  report_message(kMessageReportExternalAttributes,
                 static_cast<unsigned long>(c.external_attributes));
  report_attributes(c.made_by_host, c.external_attributes);
}

void report_central_name(uint32_t) { report_name(); }

void report_central_extra(uint32_t length) {
  report_extra_fields(length, unzip_shared.central_header.flags);
}

void report_entry_comment(uint32_t length) { report_comment_dump(length); }

void end_central_entry_report() {
  send_collection();
  report.central_number++;
}

bool entry_report_open() { return report.collecting; }

void begin_local_entry_report() {
  if (report.collecting) send_collection();
  begin_collection();
}

void report_local_entry() {
  const LocalHeaderRecord& l = unzip_shared.local_header;
  report_message(kMessageReportLocalTitle, report.local_number);
  report_text(kMessageReportLocalRule);
  report_host(kMessageReportNeededHost, l.version_needed_host);
  report_version(kMessageReportNeededVersion, l.version_needed);
  report_flags(l.flags);
  report_method(l.method, l.flags);
  report_date_crc_sizes(l.dos_date, l.dos_time, l.crc32, l.compressed_size, l.uncompressed_size);
  if (l.flags & kFlagDataDescriptor) report_text(kMessageReportValuesInDescriptor);
  report_message(kMessageReportNameLength, unsigned(l.name_length));
  report_message(kMessageReportExtraLength, unsigned(l.extra_length));
}

void report_local_name(uint32_t) { report_name(); }

void report_local_extra(uint32_t length) {
  report_extra_fields(length, unzip_shared.local_header.flags);
}

void note_changed_number(const char* field, uint64_t local_value, uint64_t central_value) {
  report_message(kMessageReportNumberChanged, field, int(uint32_t(local_value)),
                 int(uint32_t(central_value)));
}

void note_changed_text(const char* field, const char* local_text, const char* central_text) {
  report_message(kMessageReportTextChanged, field, local_text, central_text);
}

void end_local_entry_report() {
  send_collection();
  report.local_number++;
}

int32_t report_data_descriptor(const DataDescriptorInfo& d, bool zip64) {
  int32_t entry = report.local_number - 1;
  if (zip64) {
    report_message(kMessageReportZip64DescriptorTitle, entry);
    report_text(kMessageReportZip64DescriptorRule);
  } else {
    report_message(kMessageReportDescriptorTitle, entry);
    report_text(kMessageReportDescriptorRule);
  }
  report_message(kMessageReportCrc, static_cast<unsigned long>(d.crc32));
  report_message(kMessageReportCompressedSize, d.compressed_size);
  report_message(kMessageReportUncompressedSize, d.uncompressed_size);
  // A short descriptor holds the sizes' lower halves only.
  const EntryInfo& e = unzip_shared.entry_info_record;
  uint64_t mask = zip64 ? ~uint64_t(0) : 0xFFFFFFFFu;
  bool fits = d.crc32 == e.crc32 && d.compressed_size == (e.compressed_size & mask) &&
              d.uncompressed_size == (e.uncompressed_size & mask);
  return fits ? 0 : kDescriptorMismatch;
}

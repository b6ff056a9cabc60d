// The central entries an extraction keeps: which entries the engine takes
// (version needed, method, encryption fields) as one table of headers
// built field by field, the order of the list, and the central directories
// of real archives (make_unzip_archives.py) walked as the
// extraction's first pass reads them.
#include "unzip/central_entries.h"

#include "frame/unzip_run_release.h"
#include "frame/unzip_run_scope.h"
#include "io/archive_reader.h"
#include "reader_host.h"
#include "unzip/unzip_input.h"

#include "byte_order.h"
#include "zip_format.h"
#include "zipcrypt.h"

#include "failure_double.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// The braces make a list of two chars, low byte first, so zero bytes stay in the string: u16(8) is
// the byte 8 and then a zero byte, length 2, where a C string would end early.
std::string u16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
std::string u32(uint32_t v) { return u16(uint16_t(v)) + u16(uint16_t(v >> 16)); }
// The low half goes first here as well, so 5000000000 (0x12A05F200) becomes the bytes of
// 0x2A05F200 followed by those of 1.
std::string u64(uint64_t v) { return u32(uint32_t(v)) + u32(uint32_t(v >> 32)); }
// The length written covers data alone, not the four bytes of id and length in front of it. It is
// cut to 16 bits, so data has to stay below 65536 bytes.
std::string block(uint16_t id, const std::string& data) {
  return u16(id) + u16(uint16_t(data.size())) + data;
}
// The data comes to seven bytes: version, the two vendor letters, one byte and the method the
// entry really uses. A header carrying such a block names kMethodAes itself, and aes(2, 8) is what
// turns its real method into 8.
std::string aes(uint16_t version, uint16_t method) {
  return block(kExtraVendorCrypt, u16(version) + "AE" + std::string(1, '\3') + u16(method));
}

// One row of the table: the header values that prepare sets, then what the engine must make of
// them. flags is the header's own field, while entry_flags is compared with the EntryInfo record
// that results.
struct Case {
  const char* what;
  uint8_t version;
  uint8_t version_host;
  uint16_t method;
  uint16_t flags;
  std::string extra;
  bool accepted;
  const char* message;  // the start of the line printed, or null
  uint32_t entry_flags;  // EntryInfo bits expected (of those the extra fields set)
  // Expected after the extra field is applied. It equals method unless an AES or CryptoAPI field
  // names another one; a field of an unknown vendor leaves it at 99.
  uint16_t real_method;
};

const uint16_t kEnc = kFlagEncrypted;
const uint16_t kStrong = kFlagEncrypted | kFlagStrongEncryption;

class CentralEntriesTest : public ::testing::Test {
 protected:
  // The kept entries and the header buffer hang on the global unzip_shared and would outlive the
  // test. The pointer is nulled because prepare deletes whatever it finds there.
  ~CentralEntriesTest() override {
    free_central_entries();
    delete[] unzip_shared.header_buffer;
    unzip_shared.header_buffer = nullptr;
  }

  // The current entry as the directory walk prepares it, its extra field
  // applied.
  void prepare(const Case& c) {
    // Header and entry record both start from zero, so nothing that an earlier row set, or that
    // its extra field changed, reaches the next one.
    unzip_shared.central_header = {};
    unzip_shared.central_header.version_needed = c.version;
    unzip_shared.central_header.version_needed_host = c.version_host;
    unzip_shared.central_header.method = c.method;
    unzip_shared.central_header.flags = c.flags;
    unzip_shared.central_header.name_length = 5;
    unzip_shared.entry_info_record = {};
    unzip_shared.entry_info_record.real_method = c.method;
    unzip_shared.output_name = FidString("entry", CodePage::kAnsi);
    delete[] unzip_shared.header_buffer;
    // The buffer is one byte longer than the extra field, so it has an element even when the field
    // is empty.
    unzip_shared.header_buffer = new uint8_t[c.extra.size() + 1];
    memcpy(unzip_shared.header_buffer, c.extra.data(), c.extra.size());
    unzip_shared.extra_field_length = uint32_t(c.extra.size());
    // The field is applied here with sizes and offsets still zero. A test that fills those in
    // afterwards has to apply it again itself.
    apply_central_extra_fields(unzip_shared.extra_field_length);
  }

  // The host logs a printed line with "print " in front. Only the start is compared, so a row may
  // give the part of the message that matters and leave out the rest.
  bool printed(const char* start) const {
    for (const std::string& line : host_.log)
      if (line.rfind(std::string("print ") + start, 0) == 0) return true;
    return false;
  }

  ReaderHost host_;
};

// An unknown method is a notice of its own: the entry, where to read more,
// and the method's number.
#define UNKNOWN_METHOD(n)                                                            \
  "   \xFC" "berspringe entry: Datei wurde mit einer unbekannten Methode komprimiert.\n" \
  "   Weitere Informationen finden Sie unter www.korvane.de/tarlok/methoden.\n"          \
  "   Die verwendete Komprimierungsmethode ist " #n "."
// The number is pasted into the literal, so each method needs a constant of its own. The literals
// are split after \xFC because the letters b and e behind it would otherwise be read as further
// hex digits.
constexpr char kUnknownMethod14[] = UNKNOWN_METHOD(14);
constexpr char kUnknownMethod99[] = UNKNOWN_METHOD(99);
#undef UNKNOWN_METHOD

TEST_F(CentralEntriesTest, VersionsMethodsAndEncryptionFieldsDecideWhatIsKept) {
  // The version is stored as ten times the number shown, so 62 is reported as 6.2. Version alone
  // does not decide: 5.1 passes for AES and fails for strong 3DES, 6.3 passes for PPMd while 6.2
  // with Deflate fails, and OpenVMS passes at 4.2 but not at 4.3.
  const Case cases[] = {
      {"Deflate at 2.0", 20, 0, kMethodDeflate, 0, "", true, nullptr, 0, 8},
      {"Zip64 at 4.5 with any supported method", 45, 0, kMethodStored, 0, "", true, nullptr, 0, 0},
      {"Deflate64 at 2.1", 21, 0, kMethodDeflate64, 0, "", true, nullptr, 0, 9},
      {"bzip2 at 4.6", 46, 0, kMethodBzip2, 0, "", true, nullptr, 0, 12},
      {"AES at 5.1 (7-Zip)", 51, 0, kMethodAes, kEnc, aes(2, 8), true, nullptr,
       kEntryFlagAes | kEntryAe2, 8},
      {"AE-1 keeps the CRC check", 51, 0, kMethodAes, kEnc, aes(1, 8), true, nullptr,
       kEntryFlagAes, 8},
      {"PPMd at 6.3 (7-Zip)", 63, 0, kMethodPpmd, 0, "", true, nullptr, 0, 98},
      {"PPMd inside AES at 6.3", 63, 0, kMethodAes, kEnc, aes(2, 98), true, nullptr,
       kEntryFlagAes | kEntryAe2, 98},
      {"the CryptoAPI scheme", 51, 0, kMethodAes, kEnc,
       block(kExtraVendorCrypt, u16(1) + "TK" + u16(256) + u16(8) + u16(16) + u16(20)), true,
       nullptr, kEntryFlagCryptoApi, 8},
      {"an AES field of an entry not encrypted is ignored", 20, 0, kMethodDeflate, 0, aes(2, 12),
       true, nullptr, 0, 8},
      {"OpenVMS at 4.2", 42, kHostOpenVms, kMethodDeflate, 0, "", true, nullptr, 0, 8},
      {"OpenVMS at 4.3", 43, kHostOpenVms, kMethodDeflate, 0, "", false,
       "entry: Ben\xF6tigte Version 4.3 wird nicht unterst\xFCtzt (h\xF6" "chstens 4.2)", 0, 8},
      {"Deflate at 6.2", 62, 0, kMethodDeflate, 0, "", false,
       "entry: Ben\xF6tigte Version 6.2 (Methode 8)", 0, 8},
      {"Deflate at 2.7 with patched data", 27, 0, kMethodDeflate, 0x20, "", false,
       "entry: Ben\xF6tigte Version 2.7", 0, 8},
      {"method 14", 20, 0, 14, 0, "", false, kUnknownMethod14, 0, 14},
      {"AES naming method 14", 51, 0, kMethodAes, kEnc, aes(2, 14), false,
       kUnknownMethod14, kEntryFlagAes | kEntryAe2, 14},
      {"an unknown 0x9901 vendor", 20, 0, kMethodAes, kEnc,
       block(kExtraVendorCrypt, u16(7) + "XY" + "zz"), false,
       "entry: Unbekanntes Verschl\xFCsselungsverfahren (Hersteller XY, Version 7)",
       kEntryUnknownVendor, 99},
      {"method 99 encrypted without a field", 20, 0, kMethodAes, kEnc, "", false,
       kUnknownMethod99, 0, 99},
      {"strong AES-256 with a password key at 5.1", 51, 0, kMethodDeflate, kStrong,
       block(kExtraStrongCrypt, u16(2) + u16(0x6610) + u16(256) + u16(1)), true, nullptr,
       kEntryFlagStrong, 8},
      {"strong 3DES", 51, 0, kMethodDeflate, kStrong,
       block(kExtraStrongCrypt, u16(2) + u16(0x6603) + u16(168) + u16(1)), false,
       "entry: Ben\xF6tigte Version 5.1", kEntryFlagStrong, 8},
      {"0x0017 without bit 6 is ignored", 20, 0, kMethodDeflate, kEnc,
       block(kExtraStrongCrypt, u16(2) + u16(0x6610) + u16(256) + u16(1)), true, nullptr, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With the log emptied for each row, a line found below can only come from this row, and an
    // accepted row can be held to printing nothing.
    host_.log.clear();
    prepare(c);
    EXPECT_EQ(add_central_entry(0), c.accepted);
    // Flags and real method are checked for refused rows too. The AES entry naming method 14 is
    // turned down, yet its record still carries the AES flags and the 14.
    EXPECT_EQ(unzip_shared.entry_info_record.flags, c.entry_flags);
    EXPECT_EQ(unzip_shared.entry_info_record.real_method, c.real_method);
    if (c.message != nullptr) {
      EXPECT_TRUE(printed(c.message)) << (host_.log.empty() ? "(none)" : host_.log[0]);
    } else {
      // The text behind << is evaluated only when the check fails, so log[0] is not touched while
      // the log is empty.
      EXPECT_TRUE(host_.log.empty()) << host_.log[0];
    }
  }
}

TEST_F(CentralEntriesTest, Zip64ValuesAreTakenOnlyForSaturatedFields) {
  Case c{"", 45, 0, kMethodDeflate, 0, "", true, nullptr, 0, 8};
  // Twenty bytes: two 64-bit values and a 32-bit one. Both large values exceed 32 bits, so a value
  // cut short on the way would show.
  c.extra = block(kExtraZip64, u64(5000000000ull) + u64(7000000000ull) + u32(3));
  prepare(c);
  // Only the compressed size and the offset were saturated: the field's
  // first value is the compressed size.
  unzip_shared.central_header.uncompressed_size = 10;
  unzip_shared.central_header.compressed_size = kZip64Marker;
  unzip_shared.central_header.local_header_offset = kZip64Marker;
  // The disk number holds no marker here and is still expected to become 3, from the four bytes
  // left after the two 64-bit values.
  unzip_shared.central_header.start_disk = 0;
  apply_central_extra_fields(unzip_shared.extra_field_length);
  EXPECT_EQ(unzip_shared.central_header.uncompressed_size, 10u);
  EXPECT_EQ(unzip_shared.central_header.compressed_size, 5000000000ull);
  EXPECT_EQ(unzip_shared.central_header.local_header_offset, 7000000000ull);
  EXPECT_EQ(unzip_shared.central_header.start_disk, 3u);
  EXPECT_TRUE(unzip_shared.entry_info_record.flags & kEntryZip64);

  // A field with fewer values than saturated fields leaves the rest.
  c.extra = block(kExtraZip64, u64(42));
  prepare(c);
  unzip_shared.central_header.uncompressed_size = kZip64Marker;
  unzip_shared.central_header.compressed_size = kZip64Marker;
  apply_central_extra_fields(unzip_shared.extra_field_length);
  EXPECT_EQ(unzip_shared.central_header.uncompressed_size, 42u);
  EXPECT_EQ(unzip_shared.central_header.compressed_size, kZip64Marker);
}

TEST_F(CentralEntriesTest, AttributesTextConversionAndTheRecordsCopy) {
  UnzipRequest request{};
  request.text_conversion = 1;
  // The argument of add_central_entry picks from this array: the entry added with 1 must come back
  // with prefix length 4, the one added with 0 with length 0.
  uint32_t prefixes[2] = {0, 4};
  request.strip_prefix_lengths = prefixes;
  unzip_shared.request = &request;
  Case c{"", 20, 0, kMethodDeflate, 0, "", true, nullptr, 0, 8};
  prepare(c);
  // All the bits set lie above the low 16, so the DOS attributes are empty and 0x20 is expected.
  // The second entry's 0x01 likewise comes back as 0x21.
  unzip_shared.central_header.external_attributes = 0100644u << 16;  // Unix mode only
  unzip_shared.central_header.internal_attributes = 1;
  unzip_shared.central_header.crc32 = 0x12345678;
  ASSERT_TRUE(add_central_entry(1));
  prepare(c);
  unzip_shared.central_header.external_attributes = 0x01;  // read-only, not text
  // The offset puts this entry behind the first, whose offset is 0. With equal keys the later one
  // would be visited first and the checks below would meet the entries the wrong way round.
  unzip_shared.central_header.local_header_offset = 1;
  ASSERT_TRUE(add_central_entry(0));
  // The request is a local variable and is taken out of the shared state before the walk, which
  // has to give prefix lengths and conversion flags from what was kept with the entries.
  unzip_shared.request = nullptr;

  rewind_central_entries();
  EntryInfo info{};
  ASSERT_TRUE(next_central_entry(&info));
  EXPECT_EQ(info.attributes, 0x20u);
  EXPECT_EQ(info.crc32, 0x12345678u);
  EXPECT_EQ(info.flags, kEntryText | kEntryConvertText);
  EXPECT_EQ(unzip_shared.central_name_prefix_length, 4u);
  EXPECT_EQ(unzip_shared.entry_name, "entry");
  ASSERT_TRUE(next_central_entry(&info));
  EXPECT_EQ(info.attributes, 0x21u);
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(unzip_shared.central_name_prefix_length, 0u);
  EXPECT_FALSE(next_central_entry(&info));
}

TEST_F(CentralEntriesTest, EntriesComeByDiskThenOffsetEqualKeysLaterFirst) {
  // (disk, offset, label) in directory order.
  const struct { uint32_t disk; uint64_t offset; const char* label; } added[] = {
      {2, 10, "d2-10"}, {1, 900, "d1-900"}, {1, 5, "d1-5-first"}, {0, 70000000000ull, "d0-big"},
      {1, 5, "d1-5-second"}, {2, 0, "d2-0"}, {1, 5000, "d1-5000"},
  };
  Case c{"", 20, 0, kMethodDeflate, 0, "", true, nullptr, 0, 8};
  for (const auto& a : added) {
    prepare(c);
    // The sort key is set after prepare, which zeroes the header, and before the entry is added.
    unzip_shared.central_header.start_disk = a.disk;
    unzip_shared.central_header.local_header_offset = a.offset;
    unzip_shared.output_name = FidString(a.label, CodePage::kAnsi);
    ASSERT_TRUE(add_central_entry(0));
  }
  std::vector<std::string> order;
  rewind_central_entries();
  EntryInfo info{};
  while (next_central_entry(&info)) order.push_back(unzip_shared.entry_name.GetAnsi());
  // The disk outranks the offset, so 70000000000 on disk 0 comes before 5 on disk 1. Offsets
  // compare as numbers, 900 before 5000, and of the two entries at offset 5 the one added second
  // leads.
  EXPECT_EQ(order, (std::vector<std::string>{"d0-big", "d1-5-second", "d1-5-first", "d1-900",
                                             "d1-5000", "d2-0", "d2-10"}));
}

// The accepted entries' names of an archive's directory, in list order.
std::vector<std::string> walk_directory(ReaderHost& host, const std::string& file) {
  std::vector<std::string> names;
  read_central_directory(host, file);
  EntryInfo info{};
  uint64_t last = 0;
  while (next_central_entry(&info)) {
    // Offsets may repeat but not fall. The disk is not looked at, so this holds only for archives
    // on a single disk.
    EXPECT_GE(info.local_header_offset, last);
    last = info.local_header_offset;
    names.push_back(unzip_shared.entry_name.GetAnsi());
  }
  return names;
}

// An empty result means the variable is not set, and the tests below then skip. Otherwise the
// folder comes back with its backslash, ready for a file name.
std::string archives() {
  const char* folder = getenv("TK_UNZIP_ARCHIVES");
  return folder != nullptr ? std::string(folder) + "\\" : std::string();
}

TEST_F(CentralEntriesTest, APythonDirectoryStoredBackwardsIsVisitedInLocalOrder) {
  if (archives().empty()) GTEST_SKIP() << "TK_UNZIP_ARCHIVES is not set";
  std::vector<std::string> names = walk_directory(host_, archives() + "reversed.zip");
  // The count is asserted first. The loop runs over the names found, so a short list would
  // otherwise pass unnoticed.
  ASSERT_EQ(names.size(), 40u);
  for (size_t i = 0; i < names.size(); i++) {
    char want[16];
    snprintf(want, sizeof want, "entry%02u.txt", unsigned(i));
    EXPECT_EQ(names[i], want);
  }
}

TEST_F(CentralEntriesTest, SevenZipPpmdAndAesEntriesAreTaken) {
  if (archives().empty()) GTEST_SKIP() << "TK_UNZIP_ARCHIVES is not set";
  std::vector<std::string> names = walk_directory(host_, archives() + "sevenzip.zip");
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

}  // namespace

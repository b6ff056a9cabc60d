// The builder's side of the file format over a stub image of this build:
// what refuses the section "_tarlok_", and the record as it is filled. The
// main road (section, record, check value) is compared with mksfx.py's
// files in text_block_test.py.
#include "build/build_settings.h"
#include "build/sfx_image.h"
#include "byte_order.h"

#include "recording_seam.h"

#include <windows.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads the stub relative to the folder of the running test program, so the current directory does
// not matter. A stub that cannot be opened gives an empty vector; the size check in the first test
// reports that case.
std::vector<uint8_t> stub_image() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string file(path);
  // Keeps the final backslash, so that "..\\" can be appended directly.
  file.resize(file.rfind('\\') + 1);
  std::ifstream in(file + "..\\sfxstub\\sfxstub-std-en.exe", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(SfxImage, TheRecordIsTheFirstEyeCatcher) {
  std::vector<uint8_t> image = stub_image();
  ASSERT_GT(image.size(), 4096u);
  // The result is an offset into the image, or -1 when no eye-catcher is found.
  const int64_t record = find_config_block(image.data(), uint32_t(image.size()));
  ASSERT_GT(record, 0);
  EXPECT_EQ(kSfxHeaderVersion,
            read_u16_le(image.data() + record + offsetof(SfxConfigBlock, header_version)));
  // An earlier copy is taken; one cut short by the end is not.
  memcpy(image.data() + 100, kSfxEyeCatcher, 8);
  EXPECT_EQ(100, find_config_block(image.data(), uint32_t(image.size())));
  // The copy covers bytes 100 to 107. A length of 107 lacks its last byte, 108 just includes it.
  EXPECT_EQ(-1, find_config_block(image.data(), 107));
  EXPECT_EQ(100, find_config_block(image.data(), 108));
  EXPECT_EQ(-1, find_config_block(image.data(), 0));
}

// Each case spoils one thing in a fresh copy of the stub, or passes sizes that cannot work. A
// refusal must leave both the headers and the caller's padding as they were, so a caller can go on
// with the unchanged image.
TEST(SfxImage, HeadersThatRefuseTheSectionStayUnchanged) {
  const std::vector<uint8_t> stub = stub_image();
  const uint32_t size = uint32_t(stub.size());
  const uint32_t pe = read_u32_le(stub.data() + 60);
  // The PE signature takes 4 bytes and the file header 20, hence 24.
  const uint32_t optional = pe + 24;
  // The check value starts at the section table; the assertion below confirms this with the
  // optional header's size, read at pe + 20.
  const uint32_t table = crc_start_offset(stub.data(), size);
  const uint16_t sections = read_u16_le(stub.data() + pe + 6);
  ASSERT_EQ(table, optional + read_u16_le(stub.data() + pe + 20));
  const bool pe32_plus = read_u16_le(stub.data() + optional) == 0x20B;
  // The data directories begin 112 bytes into a PE32+ optional header and 96 into a PE32 one.
  // Entries are 8 bytes each, and number 4 is the certificate table.
  const uint32_t certificate_entry = optional + (pe32_plus ? 112 : 96) + 4 * 8;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    // A section header takes 40 bytes. The case ending in + 39 therefore lacks one byte of the new
    // header.
    uint32_t headers_size;
    // 64 bits wide, so that 0x100000000, the first size a 32-bit field cannot hold, reaches the
    // function uncut.
    uint64_t file_size;
  } cases[] = {
      {"no MZ", [](std::vector<uint8_t>& h) { h[0] = 'X'; }, size, size + 100},
      {"no PE", [&](std::vector<uint8_t>& h) { h[pe] = 'X'; }, size, size + 100},
      {"e_lfanew beyond the headers", [](std::vector<uint8_t>& h) { write_u32_le(&h[60], 0xFFFFFFF0); },
       size, size + 100},
      {"no sections", [&](std::vector<uint8_t>& h) { write_u16_le(&h[pe + 6], 0); }, size,
       size + 100},
      {"17 sections", [&](std::vector<uint8_t>& h) { write_u16_le(&h[pe + 6], 17); }, size,
       size + 100},
      {"a certificate table",
       [&](std::vector<uint8_t>& h) { write_u32_le(&h[certificate_entry], 0x1000); }, size,
       size + 100},
      {"a section _tarlok_",
       [&](std::vector<uint8_t>& h) { memcpy(&h[table + 40], "_tarlok_", 8); }, size, size + 100},
      {"no zeroed room",
       [&](std::vector<uint8_t>& h) { h[table + 40 * sections + 39] = 1; }, size, size + 100},
      {"file alignment 0", [&](std::vector<uint8_t>& h) { write_u32_le(&h[optional + 36], 0); },
       size, size + 100},
      // Zero bytes are not room when a section's raw data begins there.
      {"the first section's data where the header would go",
       [&](std::vector<uint8_t>& h) {
         // Offset 20 of a section header is its raw data pointer. The value lies 20 bytes into the
         // 40 the new header would take, so the two would overlap.
         write_u32_le(&h[table + 20], table + 40 * sections + 20);
       },
       size, size + 100},
      {"headers cut before the new header", [](std::vector<uint8_t>&) {},
       table + 40 * sections + 39, size + 100},
      {"a file beyond 32 bits", [](std::vector<uint8_t>&) {}, size, 0x100000000ull},
      {"a file shorter than the stub", [](std::vector<uint8_t>&) {}, size, size - 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> headers = stub;
    c.change(headers);
    const std::vector<uint8_t> before = headers;
    // An arbitrary value that shows whether a refusal writes to the output.
    uint32_t padding = 77;
    EXPECT_FALSE(add_section_header(headers.data(), c.headers_size, size, c.file_size, &padding))
        << c.what;
    EXPECT_TRUE(headers == before) << c.what;
    EXPECT_EQ(77u, padding) << c.what;
  }

  // The untouched image takes the section once.
  std::vector<uint8_t> headers = stub;
  uint32_t padding = 0;
  ASSERT_TRUE(add_section_header(headers.data(), size, size, size + 100, &padding));
  EXPECT_EQ(sections + 1, read_u16_le(headers.data() + pe + 6));
  // The first call left its own section in the table, so the second is refused like the case "a
  // section _tarlok_".
  EXPECT_FALSE(add_section_header(headers.data(), size, size, size + 100, &padding));
}

TEST(SfxImage, StubsWithoutPeHeadersHaveNoEntryPointOrSectionTable) {
  const std::vector<uint8_t> junk(4096, 'S');
  EXPECT_EQ(0u, stub_entry_point(junk.data(), uint32_t(junk.size())));
  EXPECT_EQ(0u, crc_start_offset(junk.data(), uint32_t(junk.size())));
  std::vector<uint8_t> stub = stub_image();
  // The offset of the PE header occupies bytes 60 to 63, so 63 bytes are one too few to read it.
  EXPECT_EQ(0u, stub_entry_point(stub.data(), 63));
  EXPECT_NE(0u, stub_entry_point(stub.data(), uint32_t(stub.size())));
}

TEST_F(BuilderTest, TheRecordIsFilledFromTheValuesAndTheWaitName) {
  SfxConfigBlock record;
  // Prefilled so that fields the function skips can be told from those it sets to 0.
  memset(&record, 0xAB, sizeof record);
  const SfxRecordValues values = {1000, 1500, 2000, 3000, SFX_OVERWRITE | SFX_TITLE, 0x1234};
  struct Case {
    const wchar_t* wait_name;
    // Exactly eight bytes without a terminator. Missing letters are zero, so the comparison also
    // checks the padding behind "prog"; longer names are cut after the eighth letter.
    const char expected[8];
  } cases[] = {{nullptr, {}}, {L"prog", {'p', 'r', 'o', 'g'}},
               {L"ABCDEFGHIJ", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}}};
  for (const Case& c : cases) {
    build_settings.wait_name = c.wait_name ? FidString(c.wait_name) : FidString(0);
    fill_config_block(&record, values);
    EXPECT_EQ(0, memcmp(c.expected, record.wait_name, 8));
    // Must be 0 even when the name fills all eight bytes, as with "ABCDEFGH".
    EXPECT_EQ(0, record.wait_name_end);
  }
  // The settings are global, so the name must not stay behind.
  build_settings.wait_name = FidString(0);
  EXPECT_EQ(0u, record.crc);
  EXPECT_EQ(1500u, record.archive_offset);
  EXPECT_EQ(1000u, record.text_block_offset);
  EXPECT_EQ(2000u, record.end_record_offset);
  EXPECT_EQ(3000u, record.total_size);
  EXPECT_EQ(uint32_t(SFX_OVERWRITE | SFX_TITLE), record.flags);
  EXPECT_EQ(kSfxFilled, record.filled);
  EXPECT_EQ(0x1234u, record.entry_point);
  // What the build leaves: the eye-catcher, the version, the comment fields.
  EXPECT_EQ(0xABABu, record.header_version);
  EXPECT_EQ(0xABABABABu, record.comment_offset);
}

}  // namespace

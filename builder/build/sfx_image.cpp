/*
 * Reads and edits a stub image held in memory: finds its configuration record, fills that record,
 * and adds a section header covering the data appended behind the stub. The PE functions all start
 * from find_pe_layout, which checks the header offsets once so that later reads can rely on them.
 * The option flags and the record's text come from the global build settings, while offsets and
 * sizes are passed in by the caller. The check value depends on the section step, because its
 * starting point moves when a section was added.
 */
#include "build/sfx_image.h"

#include "build/build_settings.h"
#include "byte_order.h"
#include "crc32.h"

#include <windows.h>

#include <stddef.h>
#include <string.h>

namespace {

constexpr uint16_t kMaxSections = 16;
constexpr uint32_t kSectionHeaderSize = sizeof(IMAGE_SECTION_HEADER);

// The PE headers' places in an image, every one checked to lie within it.
struct PeLayout {
  uint32_t pe_offset;        // e_lfanew: the "PE" signature
  uint32_t optional_header;  // pe_offset + 24
  uint32_t optional_size;
  uint32_t section_table;
  uint16_t sections;
};

// An image without the DOS signature is tried with its PE headers at offset 0. Of the section
// table only the start is checked against size; a caller that reads section headers must check the
// table's end itself, as add_section_header does. On false, *out may be partly filled and must not
// be used.
bool find_pe_layout(const uint8_t* image, uint32_t size, PeLayout* out) {
  if (size < sizeof(IMAGE_DOS_HEADER))
    return false;
  const uint32_t pe_offset =
      read_u16_le(image) == IMAGE_DOS_SIGNATURE ? read_u32_le(image + kPeOffsetField) : 0;
  // The first test keeps size - pe_offset from wrapping, and both must pass before the signature
  // is read.
  if (pe_offset > size || size - pe_offset < kPeHeadersBeforeOptional ||
      read_u32_le(image + pe_offset) != IMAGE_NT_SIGNATURE)
    return false;
  out->pe_offset = pe_offset;
  out->optional_header = pe_offset + kPeHeadersBeforeOptional;
  out->optional_size = read_u16_le(image + pe_offset + kPeOptionalHeaderSizeOffset);
  out->sections =
      read_u16_le(image + pe_offset + 4 + offsetof(IMAGE_FILE_HEADER, NumberOfSections));
  out->section_table = out->optional_header + out->optional_size;
  // The fields read from the optional header all lie within its first 68
  // bytes, the same in PE32 and PE32+.
  return out->optional_size >= offsetof(IMAGE_OPTIONAL_HEADER32, CheckSum) + 4 &&
         out->section_table <= size;
}

// Works for any nonzero alignment, not just powers of two: 0x1201 at 0x200 gives 0x1400, and 0
// stays 0. The 64-bit sum lets callers compare the result with UINT32_MAX afterwards.
uint64_t round_up(uint64_t n, uint32_t alignment) {
  return (n + alignment - 1) / alignment * alignment;
}

// The certificate table's directory entry, when the optional header has it.
bool has_certificate_table(const uint8_t* optional, uint32_t optional_size) {
  const bool pe32_plus = read_u16_le(optional) == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  const uint32_t directories = pe32_plus ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                         : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
  // Entry 4 of 8 bytes each: offset 96 + 32 = 128 in PE32, 112 + 32 = 144 in PE32+. An optional
  // header too short to hold the entry counts as having no table.
  const uint32_t entry =
      directories + IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof(IMAGE_DATA_DIRECTORY);
  return entry + sizeof(IMAGE_DATA_DIRECTORY) <= optional_size &&
         read_u32_le(optional + entry + offsetof(IMAGE_DATA_DIRECTORY, VirtualAddress)) != 0;
}

}  // namespace

int64_t find_config_block(const uint8_t* image, uint32_t size) {
  // Testing size first keeps size - sizeof kSfxEyeCatcher from wrapping on a tiny image. memchr
  // jumps to the next possible first byte, which may lie too near the end, hence the second size
  // test before memcmp. After a mismatch the search resumes one byte further, so overlapping
  // candidates are not missed.
  for (uint32_t at = 0; size >= sizeof kSfxEyeCatcher && at <= size - sizeof kSfxEyeCatcher;
       ++at) {
    const void* found = memchr(image + at, kSfxEyeCatcher[0], size - at);
    if (found == nullptr)
      break;
    at = uint32_t(static_cast<const uint8_t*>(found) - image);
    if (size - at >= sizeof kSfxEyeCatcher &&
        memcmp(image + at, kSfxEyeCatcher, sizeof kSfxEyeCatcher) == 0)
      return at;
  }
  return -1;
}

uint32_t stub_entry_point(const uint8_t* image, uint32_t size) {
  PeLayout pe;
  if (!find_pe_layout(image, size, &pe))
    return 0;
  return read_u32_le(image + pe.pe_offset + kPeEntryPointOffset);
}

uint32_t crc_start_offset(const uint8_t* image, uint32_t size) {
  PeLayout pe;
  return find_pe_layout(image, size, &pe) ? pe.section_table : 0;
}

uint32_t sfx_flags(bool section_added) {
  const BuildSettings& s = build_settings;
  const BuildOptions& o = build_options;
  // The rows are independent and are ORed together, so their order does not matter. SFX_SPAN_EXE
  // also requires spanning: span_exe alone sets nothing.
  const struct {
    bool set;
    uint32_t flag;
  } bits[] = {
      {s.option_3_given != 0, SFX_OPTION_3},
      {s.overwrite != 0, SFX_OVERWRITE},
      {s.wait_name.HasText(), SFX_WAIT_FOR_PROGRAM},
      {o.long_names != 0, SFX_LONG_NAMES},
      {s.title_given != 0, SFX_TITLE},
      {o.manual_wait != 0, SFX_MANUAL_WAIT},
      {o.oem_names != 0, SFX_OEM},
      {s.encrypted != 0, SFX_ENCRYPTED},
      {s.auto_extract != 0, SFX_AUTO},
      {s.option_k_given != 0, SFX_OPTION_K},
      {section_added, SFX_SECTION_ADDED},
      {s.spanning != 0, SFX_SPANNED},
      {o.no_about != 0, SFX_NO_ABOUT},
      {s.spanning && s.span_exe, SFX_SPAN_EXE},
      {s.shell_execute != 0, SFX_SHELL_EXECUTE},
      {s.install_verb != 0, SFX_INSTALL_VERB},
      {s.window_title != 0, SFX_WINDOW_TITLE},
      {s.message_buttons != 0, SFX_MESSAGE_BUTTONS},
      {s.message_okcancel != 0, SFX_MESSAGE_OKCANCEL},
      {s.argv0 != 0, SFX_ARGV0},
      {s.silent != 0, SFX_SILENT},
  };
  uint32_t flags = 0;
  for (const auto& bit : bits)
    if (bit.set)
      flags |= bit.flag;
  return flags;
}

void fill_config_block(SfxConfigBlock* record, const SfxRecordValues& values) {
  // The check value is not computed here; it comes from sfx_check_value.
  record->crc = 0;
  record->archive_offset = values.archive_offset;
  record->text_block_offset = values.text_block_offset;
  record->end_record_offset = values.end_record_offset;
  record->total_size = values.total_size;
  record->flags = values.flags;
  memset(record->wait_name, 0, sizeof record->wait_name);
  if (build_settings.wait_name.HasText()) {
    const char* name = build_settings.wait_name.GetAnsi();
    // A name longer than the field is cut, and one that fills it leaves no NUL inside; that is why
    // wait_name_end is zeroed separately.
    memcpy(record->wait_name, name, strnlen(name, sizeof record->wait_name));
  }
  record->wait_name_end = 0;
  record->filled = kSfxFilled;
  record->entry_point = values.entry_point;
}

uint32_t sfx_check_value(const uint8_t* file, uint32_t archive_offset, bool section_added) {
  // With a section added, the sum starts at the section table and so skips the section count,
  // CheckSum and SizeOfImage that add_section_header changes. The new section header lies behind
  // that start, so it must be in place before the value is taken.
  const uint32_t start = section_added ? crc_start_offset(file, archive_offset) : 0;
  return update_crc32(0, file + start, archive_offset - start);
}

// Every refusal comes before the first write, so on false both the headers and *padding are
// unchanged.
bool add_section_header(uint8_t* headers, uint32_t headers_size, uint32_t stub_size,
                        uint64_t file_size, uint32_t* padding) {
  PeLayout pe;
  if (!find_pe_layout(headers, headers_size, &pe) || pe.sections == 0 ||
      pe.sections > kMaxSections || file_size > UINT32_MAX || file_size < stub_size)
    return false;
  uint8_t* optional = headers + pe.optional_header;
  const uint32_t section_alignment =
      read_u32_le(optional + offsetof(IMAGE_OPTIONAL_HEADER32, SectionAlignment));
  const uint32_t file_alignment =
      read_u32_le(optional + offsetof(IMAGE_OPTIONAL_HEADER32, FileAlignment));
  const uint32_t size_of_headers =
      read_u32_le(optional + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders));
  // A zero alignment would make round_up divide by zero. An image with a certificate table is
  // refused because changing its headers would break the signature.
  if (section_alignment == 0 || file_alignment == 0 ||
      has_certificate_table(optional, pe.optional_size))
    return false;

  // The new header goes behind the last one, into 40 zero bytes that the
  // loader still reads as headers: within SizeOfHeaders and before the
  // first section's raw data, which zero bytes alone do not prove (a
  // section may begin with zeros).
  const uint64_t new_header = pe.section_table + uint64_t(pe.sections) * kSectionHeaderSize;
  if (new_header + kSectionHeaderSize > headers_size ||
      new_header + kSectionHeaderSize > size_of_headers)
    return false;
  // The highest end is taken over all sections, so the new one lies above them whatever their
  // order in the table. A section that already bears the name ends the attempt, so a file cannot
  // get it twice.
  uint64_t highest_end = 0;
  for (uint16_t i = 0; i < pe.sections; ++i) {
    const uint8_t* section = headers + pe.section_table + i * kSectionHeaderSize;
    if (memcmp(section, kSfxSectionName, sizeof kSfxSectionName) == 0)
      return false;
    if (read_u32_le(section + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData)) != 0 &&
        new_header + kSectionHeaderSize >
            read_u32_le(section + offsetof(IMAGE_SECTION_HEADER, PointerToRawData)))
      return false;
    const uint64_t end =
        uint64_t(read_u32_le(section + offsetof(IMAGE_SECTION_HEADER, VirtualAddress))) +
        read_u32_le(section + offsetof(IMAGE_SECTION_HEADER, Misc.VirtualSize));
    if (end > highest_end)
      highest_end = end;
  }
  uint8_t* added = headers + new_header;
  for (uint32_t i = 0; i < kSectionHeaderSize; ++i)
    if (added[i] != 0)
      return false;

  // Example: stub 0x8000, file 0x9234, highest end 0xB800, alignments 0x1000 and 0x200. Then
  // appended is 0x1234, the address 0xC000, the virtual size 0x2000, the raw size 0x1400 and the
  // image size 0xE000; the padding is 0x1400 - 0x1234 = 0x1CC.
  const uint64_t appended = file_size - stub_size;
  const uint64_t virtual_address = round_up(highest_end, section_alignment);
  const uint64_t virtual_size = round_up(appended, section_alignment);
  const uint64_t raw_size = round_up(appended, file_alignment);
  const uint64_t raw_pointer = round_up(stub_size, file_alignment);
  const uint64_t image_size = virtual_address + virtual_size;
  if (image_size > UINT32_MAX || raw_pointer + raw_size > UINT32_MAX)
    return false;

  memcpy(added, kSfxSectionName, sizeof kSfxSectionName);
  write_u32_le(added + offsetof(IMAGE_SECTION_HEADER, Misc.VirtualSize), uint32_t(virtual_size));
  write_u32_le(added + offsetof(IMAGE_SECTION_HEADER, VirtualAddress), uint32_t(virtual_address));
  write_u32_le(added + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData), uint32_t(raw_size));
  write_u32_le(added + offsetof(IMAGE_SECTION_HEADER, PointerToRawData), uint32_t(raw_pointer));
  write_u32_le(added + offsetof(IMAGE_SECTION_HEADER, Characteristics),
               kSfxSectionCharacteristics);
  write_u16_le(headers + pe.pe_offset + 4 + offsetof(IMAGE_FILE_HEADER, NumberOfSections),
               uint16_t(pe.sections + 1));
  // The old sum no longer matches the changed headers, so it is cleared rather than recomputed.
  write_u32_le(optional + offsetof(IMAGE_OPTIONAL_HEADER32, CheckSum), 0);
  write_u32_le(optional + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage), uint32_t(image_size));
  *padding = uint32_t(raw_size - appended);
  return true;
}

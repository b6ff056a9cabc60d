// The builder's side of the self-extracting file's format (sfxformat.h):
// finding the stub's configuration record, filling it, the check value and
// its range, and the section "_tarlok_" over the appended data. Each works
// on bytes in memory, so that the build reads and writes the file around
// them.
//
// A stub image may come from a file of the author's (option "f"): every
// offset read from it is checked against the bytes at hand.
#pragma once

#include "sfxformat.h"

#include <stdint.h>

// Offset of the first eye-catcher in image[0, size), or -1: the record the
// builder fills is the first one.
int64_t find_config_block(const uint8_t* image, uint32_t size);

// AddressOfEntryPoint of the image (the 32-bit value at e_lfanew + 40, in
// PE32 and PE32+ alike); 0 when the image has no PE headers.
uint32_t stub_entry_point(const uint8_t* image, uint32_t size);

// Where the check range starts with the section added: the section table,
// e_lfanew + 24 + SizeOfOptionalHeader (e_lfanew + 248 in a PE32 stub);
// 0 when the image has no PE headers.
uint32_t crc_start_offset(const uint8_t* image, uint32_t size);

// The SfxFlags of the build from BuildSettings and the options beside it
// (with the scan's results); `section_added` when the section "_tarlok_"
// is written (add_section on, not spanning).
uint32_t sfx_flags(bool section_added);

// The values of one build that go into the record.
struct SfxRecordValues {
  uint32_t text_block_offset;  // the stub's size as written
  uint32_t archive_offset;     // text_block_offset + the text block's length
  uint32_t end_record_offset;
  uint32_t total_size;
  uint32_t flags;
  uint32_t entry_point;
};

// Fills the record from the values and BuildSettings.wait_name (its first 8
// ANSI bytes, zero-padded, byte 40 = 0): crc 0, filled 0xFFFF. The eye-catcher,
// the header version and the comment fields stay as they are.
void fill_config_block(SfxConfigBlock* record, const SfxRecordValues& values);

// The record's check value over file[check start, archive_offset) with the
// record's crc field 0 (as fill_config_block leaves it); the check start is
// crc_start_offset with the section, else 0.
uint32_t sfx_check_value(const uint8_t* file, uint32_t archive_offset, bool section_added);

// Adds the section header "_tarlok_" over the bytes appended behind a stub
// of stub_size bytes in a file of file_size bytes. `headers` holds the
// file's first headers_size bytes (at least the PE headers and the section
// table with room for one more header); on success they are changed in
// place (NumberOfSections + 1, CheckSum 0, SizeOfImage, the new header) and
// *padding is the count of zero bytes to append so that the appended data
// fills the section's raw size. False, with the headers unchanged, when
// the image refuses: no PE headers, 0 or more than 16 sections, a file size
// beyond 32 bits, a certificate table, a section "_tarlok_" already, or no
// zeroed room for another header within SizeOfHeaders and before the first
// section's raw data.
bool add_section_header(uint8_t* headers, uint32_t headers_size, uint32_t stub_size,
                        uint64_t file_size, uint32_t* padding);

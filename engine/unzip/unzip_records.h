// The Zip records as the unzip side holds them once read: the current
// central and local header and the end record, with sizes and offsets
// widened to 64 bits (the Zip64 values replace saturated ones later), and
// EntryInfo, the state of the entry being read that every decoder and
// decryptor of the engine consults. One of each for the process: one unzip
// run at a time.
//
// CentralHeaderRecord and EndRecordInfo reach the host through list_entry
// and report_end_record, so tkarc.h defines them.
#pragma once

#include "tkarc.h"

#include <stdint.h>

struct LocalHeaderRecord {
  uint8_t version_needed;
  uint8_t version_needed_host;
  uint16_t flags;
  uint16_t method;
  uint16_t dos_time;
  uint16_t dos_date;
  uint32_t crc32;
  uint64_t compressed_size;
  uint64_t uncompressed_size;
  uint16_t name_length;
  uint16_t extra_length;
};

// EntryInfo's flag word (the decryptors' share of it is in zipcrypt.h).
constexpr uint32_t kEntryText = 0x4;              // internal attributes bit 0
constexpr uint32_t kEntryConvertText = 0x8;       // line ends converted on output
constexpr uint32_t kEntryLowerCaseName = 0x10;
constexpr uint32_t kEntryVolumeLabel = 0x20;
constexpr uint32_t kEntryNotOem = 0x40;           // the stored name is read as ANSI text
constexpr uint32_t kEntryZip64 = 0x80;
constexpr uint32_t kEntryAe2 = 0x400;             // the stored CRC is not checked
constexpr uint32_t kEntryUnknownVendor = 0x800;   // a 0x9901 field the engine does not know
// The name is UTF-8 (general-purpose bit 11, or a Unix name that decodes
// as UTF-8); it is read and created as wide text.
constexpr uint32_t kEntryUtf8Name = 0x2000;

// Hosts beside zip_format.h's: OpenVMS, and the number every host above
// 14 is kept as.
constexpr uint8_t kHostOpenVms = 2;
constexpr uint32_t kHostOther = 15;

struct EntryInfo {
  uint64_t local_header_offset;  // from the start of the part that holds it
  uint64_t compressed_size;
  uint64_t uncompressed_size;
  uint32_t crc32;
  uint32_t disk;
  uint32_t host;        // the made-by host, kHostOther for every value above it
  uint32_t attributes;  // the DOS attribute byte with 0x20 always set
  uint32_t flags;       // kEntry... and zipcrypt.h's kEntryFlag...
  uint16_t real_method; // for method 99 the method of the encryption field
  uint16_t key_bits;
  uint32_t record_size_1;  // the CryptoAPI scheme's encrypted random data
  uint32_t record_size_2;  // and verification data
  uint16_t strong_algorithm;
  uint16_t strong_flags;
  uint16_t unknown_vendor_version;  // of a 0x9901 field the engine does not know
  char unknown_vendor_id[3];        // its two characters, "??" when unreadable
};

extern CentralHeaderRecord central_header;
extern LocalHeaderRecord local_header;
extern EndRecordInfo end_record;
extern EntryInfo entry_info_record;
// Points at entry_info_record while an unzip run, the unpacking of a gzip
// file or the test of a written entry reads an entry.
extern EntryInfo* entry_info;

// The Zip records as the unzip side holds them once read: the current
// central and local header and the end record, with sizes and offsets
// widened to 64 bits (the Zip64 values replace saturated ones later), and
// EntryInfo, the state of the entry being read that every decoder and
// decryptor of the engine consults. One of each, in the run's shared record
// (unzip_shared.central_header, .local_header, .end_record,
// .entry_info_record and .entry_info): one unzip run at a time.
//
// CentralHeaderRecord and EndRecordInfo reach the host through list_entry
// and report_end_record, so tkarc.h defines them; LocalHeaderRecord and
// EntryInfo are defined with the shared record
// (frame/unzip_run_shared.h); their vocabulary is here.
#pragma once

#include "frame/unzip_run_shared.h"

#include "tkarc.h"

#include <stdint.h>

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

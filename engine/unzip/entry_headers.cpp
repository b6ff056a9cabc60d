// The readers of an entry's headers (entry_headers.h).
#include "unzip/entry_headers.h"

#include "unzip/structure_report.h"

#include "io/archive_reader.h"
#include "unzip/unzip_input.h"
#include "unzip/unzip_records.h"

#include "byte_order.h"
#include "method_host.h"
#include "zip_format.h"

namespace {

// Turns the bytes of a central header, a local header or a data descriptor into the shared records
// that later steps read. The central reader builds unzip_shared.entry_info_record afresh for its
// entry; the local reader falls back on that record for the CRC-32, the sizes and the real method
// where the local header does not hold them. The four signature bytes must be taken from the input
// before a reader is called. In the local and descriptor readers a short read returns 51 before
// any field is changed.
constexpr uint32_t kLocalFixedSize = kLocalHeaderSize - kZipSignatureSize;
constexpr uint8_t kVersionMadeByNtfsOem = 50;
constexpr uint32_t kLabelAttribute = 0x08;

bool is_host(uint32_t host, std::initializer_list<uint32_t> hosts) {
  for (uint32_t h : hosts)
    if (h == host) return true;
  return false;
}

// Hosts whose names have no letter case of their own.
bool has_no_letter_case(uint32_t host) { return is_host(host, {0, 2, 4, 5, 9, 10}); }
bool keeps_volume_labels(uint32_t host) { return is_host(host, {0, 5, 6, 11}); }

// NTFS is the one host whose version matters: made-by version 50 counts as OEM, any other as ANSI.
bool names_in_oem(const CentralHeaderRecord& c, uint32_t host) {
  return host == kHostMsDos || host == kHostOs2Hpfs ||
         (host == kHostNtfs && c.version_made_by == kVersionMadeByNtfsOem);
}

void report_position(uint32_t length) {
  report_record_position(true, input_disk_number(), length, input_part_offset());
}

}  // namespace

int32_t process_central_header(const UnzipRun& run) {
  int32_t result = read_central_header();
  if (result != 0) return result;
  if (run.mode == kRunReport) {
    report_position(kCentralHeaderSize);
    // The report is still open on return: the name, extra field and comment are added by the entry
    // walk, which also ends it.
    begin_central_entry_report();
    report_central_entry();
  }
  const CentralHeaderRecord& c = unzip_shared.central_header;
  EntryInfo& e = unzip_shared.entry_info_record;
  e = EntryInfo{};
  e.host = c.made_by_host > kHostOther ? kHostOther : c.made_by_host;
  e.real_method = c.method;
  if (run.lower_case_names && has_no_letter_case(e.host)) e.flags |= kEntryLowerCaseName;
  // A label keeps its letter case. On host 0 with run.lower_case_names the lower-case flag has
  // just been set, and it is taken back here.
  if ((c.external_attributes & kLabelAttribute) && keeps_volume_labels(e.host)) {
    e.flags |= kEntryVolumeLabel;
    e.flags &= ~kEntryLowerCaseName;
  }
  if (!names_in_oem(c, e.host)) e.flags |= kEntryNotOem;
  if (c.version_needed == kVersionZip64) e.flags |= kEntryZip64;
  return 0;
}

int32_t process_local_header(const UnzipRun& run) {
  uint8_t fixed[kLocalFixedSize];
  if (read_input_bytes(fixed, kLocalFixedSize) != int32_t(kLocalFixedSize)) return 51;
  // Offsets below count from the header's signature.
  const uint8_t* h = fixed - kZipSignatureSize;
  LocalHeaderRecord& l = unzip_shared.local_header;
  l.version_needed = h[kLocalVersionNeeded];
  l.version_needed_host = h[kLocalVersionNeeded + 1];
  l.flags = read_u16_le(h + kLocalFlags);
  l.method = read_u16_le(h + kLocalMethod);
  l.dos_time = read_u16_le(h + kLocalDosTime);
  l.dos_date = read_u16_le(h + kLocalDosTime + 2);
  l.crc32 = read_u32_le(h + kLocalCrc32);
  l.compressed_size = read_u32_le(h + kLocalCompressedSize);
  l.uncompressed_size = read_u32_le(h + kLocalUncompressedSize);
  l.name_length = read_u16_le(h + kLocalNameLength);
  l.extra_length = read_u16_le(h + kLocalExtraLength);
  const EntryInfo& e = unzip_shared.entry_info_record;
  if (run.mode == kRunReport) {
    report_position(kLocalHeaderSize);
    begin_local_entry_report();
    report_local_entry();
  }
  // Bit set means that the real values follow the data and these fields may hold zeros, so the
  // central values take their place. The limits at the end of the function are then taken from the
  // directory.
  if (l.flags & kFlagDataDescriptor) {
    // The differences must be noted before the copy below, which removes them.
    if (run.mode == kRunReport) {
      if (l.crc32 != e.crc32)
        note_changed_number("lrec.crc32 (32-bit CRC value)", l.crc32, e.crc32);
      if (l.compressed_size != e.compressed_size)
        note_changed_number("lrec.csize (compressed size)", l.compressed_size,
                            e.compressed_size);
      if (l.uncompressed_size != e.uncompressed_size)
        note_changed_number("lrec.ucsize (uncompressed size)", l.uncompressed_size,
                            e.uncompressed_size);
    }
    l.crc32 = e.crc32;
    l.compressed_size = e.compressed_size;
    l.uncompressed_size = e.uncompressed_size;
  }
  // Method 99 says no more than that the data is AES-encrypted. With the real method here, the
  // later comparison with the central entry holds.
  if (l.method == kMethodAes) l.method = e.real_method;
  // entry_bytes_left is signed: a size above INT64_MAX would turn negative, so it is held at that
  // maximum.
  entry_bytes_left =
      l.compressed_size > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(l.compressed_size);
  decoder_entry.output_limit = l.uncompressed_size;
  return 0;
}

int32_t read_data_descriptor(UnzipRun& run, bool zip64_sizes) {
  uint8_t bytes[kZip64DataDescriptorSize - kZipSignatureSize];
  // After the signature come 12 bytes (CRC-32 at 0, sizes at 4 and 8) or, with 64-bit sizes, 20
  // (sizes at 4 and 12). The buffer has room for the larger form.
  uint32_t size = (zip64_sizes ? kZip64DataDescriptorSize : kDataDescriptorSize) -
                  kZipSignatureSize;
  if (read_input_bytes(bytes, size) != int32_t(size)) return 51;
  DataDescriptorInfo& d = run.data_descriptor;
  d.crc32 = read_u32_le(bytes);
  if (zip64_sizes) {
    d.compressed_size = read_u64_le(bytes + 4);
    d.uncompressed_size = read_u64_le(bytes + 12);
  } else {
    d.compressed_size = read_u32_le(bytes + 4);
    d.uncompressed_size = read_u32_le(bytes + 8);
  }
  return 0;
}

// The Zip records as they stand in an archive: signatures, fixed sizes and
// field offsets of every record, the extra-field blocks this system reads or
// writes, and the numbers its records carry (methods, versions, hosts,
// flags). One description for every program that reads or writes them: the
// stub walks the records, the engine reads and writes them, the builder
// scans them, the methods build the extra fields.
//
// All integers are little-endian (byte_order.h). Offsets count from the
// first byte of the record, its signature included. An archive as the
// engine writes it:
//
//   [spanning marker or one-part marker]   4 bytes, first part only
//   { local header, name, extra field,     per entry
//     entry data,
//     [data descriptor] }                  with flag bit 3
//   { central header, name, extra field,   per entry, in entry order
//     comment }
//   [digital-signature record]             read and skipped, never written
//   [Zip64 end record, Zip64 locator]      when a count, size or offset
//                                          does not fit the end record
//   end record, archive comment
//
// A field that does not fit its 32-bit (16-bit) slot holds kZip64Marker
// (kZip64Marker16) and its value stands in the Zip64 extra field of the
// header, or in the Zip64 end record.
//
// This header includes no Windows header: the stub, the engine, the builder
// and the tests share it.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// Signatures: "PK" and two more bytes, read as one 32-bit value.

constexpr uint32_t kZipSignatureSize = 4;
constexpr uint32_t kLocalHeaderSignature = 0x04034B50;      // "PK" 3 4
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;    // "PK" 1 2
constexpr uint32_t kDataDescriptorSignature = 0x08074B50;   // "PK" 7 8
constexpr uint32_t kEndRecordSignature = 0x06054B50;        // "PK" 5 6
constexpr uint32_t kZip64EndRecordSignature = 0x06064B50;   // "PK" 6 6
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;     // "PK" 6 7
constexpr uint32_t kDigitalSignatureSignature = 0x05054B50; // "PK" 5 5
// At offset 0 of the first part of a set split into parts or spanned over
// disks, before the first local header: the descriptor's four bytes alone.
constexpr uint32_t kSpanningMarker = kDataDescriptorSignature;
// "PK00": in place of the spanning marker when a set written to be split
// stayed in one piece. Readers take it as data in front of the archive.
constexpr uint32_t kOnePartMarker = 0x30304B50;

// The records a signature scan may stop at, as a mask: the directory reader
// looks for a "P" and compares the four bytes from there with the enabled
// signatures.
constexpr uint32_t kScanLocalHeader = 1u << 0;
constexpr uint32_t kScanCentralHeader = 1u << 1;
constexpr uint32_t kScanDataDescriptor = 1u << 2;
constexpr uint32_t kScanEndRecord = 1u << 3;
constexpr uint32_t kScanZip64EndRecord = 1u << 4;
constexpr uint32_t kScanZip64Locator = 1u << 5;

// A 32-bit (16-bit) field whose value stands in a Zip64 record instead.
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr uint16_t kZip64Marker16 = 0xFFFF;

// ---------------------------------------------------------------------------
// Local file header: 30 bytes, then the name and the extra field.

constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kLocalVersionNeeded = 4;     // 2: kVersion... | host << 8
constexpr uint32_t kLocalFlags = 6;             // 2: kFlag...
constexpr uint32_t kLocalMethod = 8;            // 2: kMethod...
constexpr uint32_t kLocalDosTime = 10;          // 4: DOS time, DOS date << 16
constexpr uint32_t kLocalCrc32 = 14;            // 4
constexpr uint32_t kLocalCompressedSize = 18;   // 4, or kZip64Marker
constexpr uint32_t kLocalUncompressedSize = 22; // 4, or kZip64Marker
constexpr uint32_t kLocalNameLength = 26;       // 2
constexpr uint32_t kLocalExtraLength = 28;      // 2

// Names, extra areas and comments have 16-bit lengths. The engine's readers
// take names of 1 to kMaxReadNameLength bytes (a longer one cannot become a
// Windows path); anything else is a damaged header.
constexpr uint32_t kMaxFieldLength = 0xFFFF;
constexpr uint32_t kMaxReadNameLength = 260;

// ---------------------------------------------------------------------------
// Data descriptor: behind the entry data when flag bit 3 is set. The engine
// writes it with its signature; readers accept it bare as well (every field
// 4 bytes earlier). The sizes are 64-bit for an entry that uses Zip64.

constexpr uint32_t kDataDescriptorSize = 16;
constexpr uint32_t kZip64DataDescriptorSize = 24;
constexpr uint32_t kBareDataDescriptorSize = 12;
constexpr uint32_t kBareZip64DataDescriptorSize = 20;
constexpr uint32_t kDescriptorCrc32 = 4;                   // 4
constexpr uint32_t kDescriptorCompressedSize = 8;          // 4, or 8 with Zip64
constexpr uint32_t kDescriptorUncompressedSize = 12;       // 4
constexpr uint32_t kZip64DescriptorUncompressedSize = 16;  // 8

// ---------------------------------------------------------------------------
// Central file header: 46 bytes, then the name, the extra field, the comment.

constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kCentralVersionMadeBy = 4;         // 2: version | host << 8
constexpr uint32_t kCentralVersionNeeded = 6;         // 2
constexpr uint32_t kCentralFlags = 8;                 // 2
constexpr uint32_t kCentralMethod = 10;               // 2
constexpr uint32_t kCentralDosTime = 12;              // 4
constexpr uint32_t kCentralCrc32 = 16;                // 4
constexpr uint32_t kCentralCompressedSize = 20;       // 4, or kZip64Marker
constexpr uint32_t kCentralUncompressedSize = 24;     // 4, or kZip64Marker
constexpr uint32_t kCentralNameLength = 28;           // 2
constexpr uint32_t kCentralExtraLength = 30;          // 2
constexpr uint32_t kCentralCommentLength = 32;        // 2
constexpr uint32_t kCentralDiskStart = 34;            // 2, or kZip64Marker16
constexpr uint32_t kCentralInternalAttributes = 36;   // 2
constexpr uint32_t kCentralExternalAttributes = 38;   // 4
constexpr uint32_t kCentralLocalHeaderOffset = 42;    // 4, or kZip64Marker

// The readers compare the local and the central flags in bits 0 to 6 only:
// the higher bits (UTF-8 names, masked headers) may be set in one and not
// the other.
constexpr uint16_t kComparedFlagsMask = 0x7F;

// ---------------------------------------------------------------------------
// Digital-signature record: the signature, a 16-bit length, that many bytes.

constexpr uint32_t kDigitalSignatureHeaderSize = 6;
constexpr uint32_t kDigitalSignatureLength = 4;  // 2

// ---------------------------------------------------------------------------
// Zip64 end-of-central-directory record: 56 bytes as the engine writes it;
// a larger size field announces extensible data behind them.

constexpr uint32_t kZip64EndRecordSize = 56;
constexpr uint32_t kZip64EndRestSize = 4;             // 8: bytes behind this field, 44
constexpr uint32_t kZip64EndVersionMadeBy = 12;       // 2
constexpr uint32_t kZip64EndVersionNeeded = 14;       // 2
constexpr uint32_t kZip64EndDisk = 16;                // 4: the disk of this record
constexpr uint32_t kZip64EndDirectoryDisk = 20;       // 4: where the directory starts
constexpr uint32_t kZip64EndEntriesOnDisk = 24;       // 8
constexpr uint32_t kZip64EndTotalEntries = 32;        // 8
constexpr uint32_t kZip64EndDirectorySize = 40;       // 8
constexpr uint32_t kZip64EndDirectoryOffset = 48;     // 8
// The value of the size field: the record less its signature and the field.
constexpr uint64_t kZip64EndRestValue = kZip64EndRecordSize - kZip64EndVersionMadeBy;

// ---------------------------------------------------------------------------
// Zip64 end-of-central-directory locator: 20 bytes, directly behind the
// Zip64 end record.

constexpr uint32_t kZip64LocatorSize = 20;
constexpr uint32_t kZip64LocatorEndDisk = 4;     // 4: the disk of the Zip64 end record
constexpr uint32_t kZip64LocatorEndOffset = 8;   // 8
constexpr uint32_t kZip64LocatorTotalDisks = 16; // 4

// ---------------------------------------------------------------------------
// End-of-central-directory record: 22 bytes, then the archive comment.

constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kEndDisk = 4;              // 2, or kZip64Marker16
constexpr uint32_t kEndDirectoryDisk = 6;     // 2, or kZip64Marker16
constexpr uint32_t kEndEntriesOnDisk = 8;     // 2, or kZip64Marker16
constexpr uint32_t kEndTotalEntries = 10;     // 2, or kZip64Marker16
constexpr uint32_t kEndDirectorySize = 12;    // 4, or kZip64Marker
constexpr uint32_t kEndDirectoryOffset = 16;  // 4, or kZip64Marker
constexpr uint32_t kEndCommentLength = 20;    // 2
// A reader takes an end record only when at most this many bytes follow it
// (its comment included): a record found further from the end is a stray
// copy inside data, not the archive's own.
constexpr uint64_t kEndRecordMaxTrailing = 66000;

// ---------------------------------------------------------------------------
// Extra-field blocks: a 16-bit id, a 16-bit data size, the data. Offsets of
// the data's fields count from the first data byte.

constexpr uint32_t kExtraHeaderSize = 4;
constexpr uint32_t kExtraId = 0;        // 2
constexpr uint32_t kExtraDataSize = 2;  // 2

// Zip64 extended information: the 64-bit values of the fields that the
// header marked, always in the order uncompressed size, compressed size,
// local-header offset; then the 32-bit disk number when that was marked.
constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint32_t kZip64ExtraValueSize = 8;
constexpr uint32_t kZip64ExtraDiskSize = 4;
constexpr uint32_t kZip64ExtraMaxSize = 3 * kZip64ExtraValueSize + kZip64ExtraDiskSize;
// In a local header the engine writes both sizes and nothing else, so that
// the header keeps its length when it is written again with the final
// sizes: 16 data bytes, 20 with the block header.
constexpr uint32_t kZip64LocalExtraDataSize = 2 * kZip64ExtraValueSize;

// NTFS file times: kept byte for byte, like every block without a class.
constexpr uint16_t kExtraNtfs = 0x000A;

// Strong encryption: format 2, algorithm id, bit length, flags, then
// certificate data.
constexpr uint16_t kExtraStrongCrypt = 0x0017;
constexpr uint32_t kStrongExtraFormat = 0;     // 2
constexpr uint32_t kStrongExtraAlgId = 2;      // 2
constexpr uint32_t kStrongExtraBitLength = 4;  // 2
constexpr uint32_t kStrongExtraFlags = 6;      // 2
constexpr uint32_t kStrongExtraMinSize = 8;
constexpr uint16_t kStrongCryptFormat = 2;
// The AES algorithm ids (128 to 256-bit keys, 0x660F between them) and the
// flag of a key derived from a password.
constexpr uint16_t kStrongAes128 = 0x660E;
constexpr uint16_t kStrongAes256 = 0x6610;
constexpr uint16_t kStrongPasswordKey = 0x1;

// Encryption vendor record, shared by AES (vendor "AE", AE-1 and AE-2) and
// this system's CryptoAPI scheme (vendor "TK", version 1). The actual
// method stands here; the headers say kMethodAes.
constexpr uint16_t kExtraVendorCrypt = 0x9901;
constexpr uint32_t kVendorExtraVersion = 0;  // 2
constexpr uint32_t kVendorExtraId = 2;       // 2: kVendorAes, kVendorCryptoApi
constexpr uint32_t kVendorExtraMinSize = 4;  // enough to tell the vendor
// Vendor ids as stored (first letter in the low byte).
constexpr uint16_t kVendorAes = 'A' | 'E' << 8;
constexpr uint16_t kVendorCryptoApi = 'T' | 'K' << 8;
// "AE": 7 bytes.
constexpr uint32_t kAesExtraSize = 7;
constexpr uint32_t kAesExtraStrength = 4;  // 1: 1, 2, 3 for 128, 192, 256-bit keys
constexpr uint32_t kAesExtraMethod = 5;    // 2
constexpr uint16_t kAesVendorVersion1 = 1;  // AE-1: the CRC-32 is stored and checked
constexpr uint16_t kAesVendorVersion2 = 2;  // AE-2: no CRC-32 (the authentication code stands)
// "TK": 12 bytes.
constexpr uint32_t kCryptoApiExtraSize = 12;
constexpr uint32_t kCryptoApiExtraKeyBits = 4;  // 2
constexpr uint32_t kCryptoApiExtraMethod = 6;   // 2
constexpr uint32_t kCryptoApiExtraErdSize = 8;  // 2
constexpr uint32_t kCryptoApiExtraVSize = 10;   // 2
constexpr uint16_t kCryptoApiVendorVersion = 1;

// Filler the engine writes to reserve room in a header (data bytes 0xAB).
constexpr uint16_t kExtraFiller = 0xAABB;

// ---------------------------------------------------------------------------
// Numbers the records carry.

// Compression methods.
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodShrink = 1;
constexpr uint16_t kMethodReduce1 = 2;  // to kMethodReduce4 = 5
constexpr uint16_t kMethodReduce4 = 5;
constexpr uint16_t kMethodImplode = 6;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kMethodDeflate64 = 9;
constexpr uint16_t kMethodDclImplode = 10;
constexpr uint16_t kMethodBzip2 = 12;
constexpr uint16_t kMethodPpmd = 98;
constexpr uint16_t kMethodAes = 99;  // the actual method stands in kExtraVendorCrypt

// Versions needed to extract (low byte of the version fields: major x 10 +
// minor), each the least a reader must know for what the entry uses.
constexpr uint8_t kVersionStored = 10;      // stored, not encrypted
constexpr uint8_t kVersionDeflate = 20;     // Deflate, traditional encryption, folders
constexpr uint8_t kVersionDeflate64 = 21;
constexpr uint8_t kVersionDclImplode = 25;  // kMethodDclImplode
constexpr uint8_t kVersionPatchData = 27;   // kFlagPatchData
constexpr uint8_t kVersionZip64 = 45;
constexpr uint8_t kVersionBzip2 = 46;
constexpr uint8_t kVersionAes = 51;         // also strong encryption
constexpr uint8_t kVersionPpmd = 63;
// A stored entry needs 10 to extract but is made by a writer of 20.
constexpr uint8_t kVersionMadeByStored = 20;
// Above this the engine leaves a version it did not make as it is, unless
// it recomputes every entry's versions (re-encryption, repair).
constexpr uint8_t kVersionHighestKnown = kVersionBzip2;

// A version field holds the version in its low byte and the host system
// in its high byte.
constexpr uint8_t version_byte(uint16_t field) { return uint8_t(field & 0xFF); }
constexpr uint8_t host_byte(uint16_t field) { return uint8_t(field >> 8); }
constexpr uint16_t version_field(uint8_t version, uint8_t host) {
  return uint16_t(version | host << 8);
}

// Host systems (high byte of the version fields): they decide the code page
// of the name and the meaning of the external attributes.
constexpr uint8_t kHostMsDos = 0;
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostOs2Hpfs = 6;
constexpr uint8_t kHostNtfs = 11;
constexpr uint8_t kHostVfat = 14;
constexpr uint8_t kHostOsX = 19;

// General-purpose flags.
constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagCompressionOption1 = 0x2;  // Implode: 8 KiB dictionary; Deflate: level
constexpr uint16_t kFlagCompressionOption2 = 0x4;  // Implode: literal tree; Deflate: level
constexpr uint16_t kFlagDataDescriptor = 0x8;
constexpr uint16_t kFlagPatchData = 0x20;
constexpr uint16_t kFlagStrongEncryption = 0x40;
constexpr uint16_t kFlagUtf8 = 0x800;

// Volume label of disk n (from 1) of a set spanned over removable disks;
// four-digit numbers give four digits.
constexpr char kSpanDiskLabelFormat[] = "PKBACK# %.3d";

// ---------------------------------------------------------------------------
// Each record's fields follow one another from the signature to its fixed
// size: a wrong offset above fails to compile.

namespace zip_format_layout {
struct Field {
  uint32_t offset;
  uint32_t width;
};
template <size_t N>
constexpr bool contiguous(const Field (&fields)[N], uint32_t size, uint32_t first = 4) {
  uint32_t at = first;
  for (const Field& field : fields) {
    if (field.offset != at)
      return false;
    at += field.width;
  }
  return at == size;
}
}  // namespace zip_format_layout

static_assert(zip_format_layout::contiguous(
                  {{kLocalVersionNeeded, 2}, {kLocalFlags, 2}, {kLocalMethod, 2},
                   {kLocalDosTime, 4}, {kLocalCrc32, 4}, {kLocalCompressedSize, 4},
                   {kLocalUncompressedSize, 4}, {kLocalNameLength, 2}, {kLocalExtraLength, 2}},
                  kLocalHeaderSize),
              "local header layout");
static_assert(zip_format_layout::contiguous({{kDescriptorCrc32, 4},
                                             {kDescriptorCompressedSize, 4},
                                             {kDescriptorUncompressedSize, 4}},
                                            kDataDescriptorSize),
              "data descriptor layout");
static_assert(zip_format_layout::contiguous({{kDescriptorCrc32, 4},
                                             {kDescriptorCompressedSize, 8},
                                             {kZip64DescriptorUncompressedSize, 8}},
                                            kZip64DataDescriptorSize),
              "Zip64 data descriptor layout");
static_assert(zip_format_layout::contiguous(
                  {{kCentralVersionMadeBy, 2}, {kCentralVersionNeeded, 2}, {kCentralFlags, 2},
                   {kCentralMethod, 2}, {kCentralDosTime, 4}, {kCentralCrc32, 4},
                   {kCentralCompressedSize, 4}, {kCentralUncompressedSize, 4},
                   {kCentralNameLength, 2}, {kCentralExtraLength, 2}, {kCentralCommentLength, 2},
                   {kCentralDiskStart, 2}, {kCentralInternalAttributes, 2},
                   {kCentralExternalAttributes, 4}, {kCentralLocalHeaderOffset, 4}},
                  kCentralHeaderSize),
              "central header layout");
static_assert(zip_format_layout::contiguous({{kDigitalSignatureLength, 2}},
                                            kDigitalSignatureHeaderSize),
              "digital-signature record layout");
static_assert(zip_format_layout::contiguous(
                  {{kZip64EndRestSize, 8}, {kZip64EndVersionMadeBy, 2},
                   {kZip64EndVersionNeeded, 2}, {kZip64EndDisk, 4}, {kZip64EndDirectoryDisk, 4},
                   {kZip64EndEntriesOnDisk, 8}, {kZip64EndTotalEntries, 8},
                   {kZip64EndDirectorySize, 8}, {kZip64EndDirectoryOffset, 8}},
                  kZip64EndRecordSize),
              "Zip64 end record layout");
static_assert(zip_format_layout::contiguous({{kZip64LocatorEndDisk, 4},
                                             {kZip64LocatorEndOffset, 8},
                                             {kZip64LocatorTotalDisks, 4}},
                                            kZip64LocatorSize),
              "Zip64 locator layout");
static_assert(zip_format_layout::contiguous(
                  {{kEndDisk, 2}, {kEndDirectoryDisk, 2}, {kEndEntriesOnDisk, 2},
                   {kEndTotalEntries, 2}, {kEndDirectorySize, 4}, {kEndDirectoryOffset, 4},
                   {kEndCommentLength, 2}},
                  kEndRecordSize),
              "end record layout");
static_assert(zip_format_layout::contiguous({{kExtraId, 2}, {kExtraDataSize, 2}},
                                            kExtraHeaderSize, 0),
              "extra block header layout");
static_assert(zip_format_layout::contiguous({{kVendorExtraVersion, 2}, {kVendorExtraId, 2},
                                             {kAesExtraStrength, 1}, {kAesExtraMethod, 2}},
                                            kAesExtraSize, 0),
              "AES extra layout");
static_assert(zip_format_layout::contiguous(
                  {{kVendorExtraVersion, 2}, {kVendorExtraId, 2}, {kCryptoApiExtraKeyBits, 2},
                   {kCryptoApiExtraMethod, 2}, {kCryptoApiExtraErdSize, 2},
                   {kCryptoApiExtraVSize, 2}},
                  kCryptoApiExtraSize, 0),
              "CryptoAPI-scheme extra layout");
static_assert(zip_format_layout::contiguous({{kStrongExtraFormat, 2}, {kStrongExtraAlgId, 2},
                                             {kStrongExtraBitLength, 2}, {kStrongExtraFlags, 2}},
                                            kStrongExtraMinSize, 0),
              "strong-encryption extra layout");

// The self-extracting file as the builder writes it and the stub reads it:
// the configuration record SfxConfigBlock, its flag word SfxFlags and the
// limits of the text block SfxTextBlock. All integers are little-endian and
// all offsets count from the first byte of the self-extracting file.
//
//   [0, text_block_offset)               stub image, record filled in place
//   [text_block_offset, archive_offset)  SfxTextBlock: raw Deflate, 8 strings
//   [archive_offset, ...)                Zip archive, offsets from file start
//   padding                              zeros up to the raw size of the
//                                        section "_tarlok_" (SFX_SECTION_ADDED)
//
// The builder writes this file and the stub reads it, so the format lives
// here, in neither program's folder (CMake target tk_sfx_format). It
// includes no Windows header: the tests share it too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
// 58 bytes inside the stub's initialised data. The running stub reads its
// fields from its own loaded image; the builder finds the record in the file
// by the first occurrence of the eye-catcher and patches it before the stub
// ever runs.
struct SfxConfigBlock {
  uint8_t eye_catcher[8];      // "QVX" 0x01 "sfx" 0x02
  uint32_t crc;                // CRC-32 of the check range with this field 0; 0 = no check
  uint32_t archive_offset;     // also the end of the text block and of the check range
  uint32_t text_block_offset;  // = size of the stub image; 0 = no text block
  uint32_t end_record_offset;  // end record ("PK" 5 6) or signature ("PK" 5 5); 0 = no test
  uint32_t total_size;         // sum of uncompressed sizes, the progress divisor
  uint32_t flags;              // SfxFlags
  char wait_name[8];           // installation edition: program to wait for, no extension
  uint8_t wait_name_end;       // always 0
  uint8_t reserved_41;
  uint16_t filled;             // kSfxFilled once the builder has filled the record
  uint16_t header_version;     // kSfxHeaderVersion in every stub
  uint32_t comment_offset;     // written for other readers; no stub reads it
  uint8_t comment_width;
  uint8_t comment_lines;
  uint16_t reserved_52;
  uint32_t entry_point;        // AddressOfEntryPoint of the stub image as written
};
#pragma pack(pop)

static_assert(sizeof(SfxConfigBlock) == 58, "SfxConfigBlock is a file format");
static_assert(offsetof(SfxConfigBlock, crc) == 8, "layout");
static_assert(offsetof(SfxConfigBlock, archive_offset) == 12, "layout");
static_assert(offsetof(SfxConfigBlock, text_block_offset) == 16, "layout");
static_assert(offsetof(SfxConfigBlock, end_record_offset) == 20, "layout");
static_assert(offsetof(SfxConfigBlock, total_size) == 24, "layout");
static_assert(offsetof(SfxConfigBlock, flags) == 28, "layout");
static_assert(offsetof(SfxConfigBlock, wait_name) == 32, "layout");
static_assert(offsetof(SfxConfigBlock, filled) == 42, "layout");
static_assert(offsetof(SfxConfigBlock, header_version) == 44, "layout");
static_assert(offsetof(SfxConfigBlock, comment_offset) == 46, "layout");
static_assert(offsetof(SfxConfigBlock, comment_width) == 50, "layout");
static_assert(offsetof(SfxConfigBlock, entry_point) == 54, "layout");

// The record's first eight bytes. The builder searches for them; the stub
// never uses this constant, since a second copy of the bytes in its image
// could come before the record and be taken for it.
constexpr uint8_t kSfxEyeCatcher[8] = {'Q', 'V', 'X', 0x01, 's', 'f', 'x', 0x02};

constexpr uint16_t kSfxFilled = 0xFFFF;
constexpr uint16_t kSfxHeaderVersion = 8;

// SfxFlags. Bits not named here (0x20, 0x4000, above 0x400000) are never set.
enum SfxFlags : uint32_t {
  SFX_OPTION_3 = 0x1,
  SFX_OVERWRITE = 0x2,
  SFX_WAIT_FOR_PROGRAM = 0x4,
  SFX_LONG_NAMES = 0x8,
  SFX_TITLE = 0x10,
  SFX_MANUAL_WAIT = 0x40,
  SFX_OEM = 0x80,
  SFX_ENCRYPTED = 0x100,
  SFX_AUTO = 0x200,
  SFX_OPTION_K = 0x400,
  SFX_SECTION_ADDED = 0x800,
  SFX_SPANNED = 0x1000,
  SFX_NO_ABOUT = 0x2000,
  SFX_SPAN_EXE = 0x8000,
  SFX_SHELL_EXECUTE = 0x10000,
  SFX_INSTALL_VERB = 0x20000,
  SFX_WINDOW_TITLE = 0x40000,
  SFX_MESSAGE_BUTTONS = 0x80000,
  SFX_MESSAGE_OKCANCEL = 0x100000,
  SFX_ARGV0 = 0x200000,
  SFX_SILENT = 0x400000,
};

// SfxTextBlock limits. The compressed stream and its inflated form (all eight
// strings with their terminators) are bounded per edition; each slot's limit
// counts its terminator. The slot order differs between the editions:
//   slot  installation edition     standard edition
//   1     About text          516  default folder        261
//   2     setup command       257  file to open          257
//   3     its parameters      257  its parameters        257
//   4     reserved            100  reserved              100
//   5     main dialog text    257  opening message       514
//   6     title                65  title                  65
//   7     opening message     514  About text            516
//   8     SfxOptionString     512  SfxOptionString       512
constexpr uint32_t kSfxTextSlots = 8;
constexpr uint32_t kInstCompressedLimit = 2012;
constexpr uint32_t kInstInflatedLimit = 2304;
constexpr uint32_t kStdCompressedLimit = 1256;
constexpr uint32_t kStdInflatedLimit = 4100;

constexpr uint32_t kAboutTextSize = 516;
constexpr uint32_t kDefaultFolderSize = 261;
constexpr uint32_t kCommandSize = 257;
constexpr uint32_t kParametersSize = 257;
constexpr uint32_t kReservedSize = 100;
constexpr uint32_t kDialogTextSize = 257;
constexpr uint32_t kTitleSize = 65;
constexpr uint32_t kOpeningMessageSize = 514;
constexpr uint32_t kOptionStringSize = 512;

// The slots of each edition in block order, and the room each slot has.
enum SfxInstallSlot : uint32_t {
  kInstAboutSlot,
  kInstCommandSlot,
  kInstParametersSlot,
  kInstReservedSlot,
  kInstDialogTextSlot,
  kInstTitleSlot,
  kInstOpeningMessageSlot,
  kInstOptionStringSlot,
};
enum SfxStandardSlot : uint32_t {
  kStdDefaultFolderSlot,
  kStdCommandSlot,
  kStdParametersSlot,
  kStdReservedSlot,
  kStdOpeningMessageSlot,
  kStdTitleSlot,
  kStdAboutSlot,
  kStdOptionStringSlot,
};
constexpr uint32_t kInstSlotSizes[kSfxTextSlots] = {
    kAboutTextSize,  kCommandSize, kParametersSize,     kReservedSize,
    kDialogTextSize, kTitleSize,   kOpeningMessageSize, kOptionStringSize};
constexpr uint32_t kStdSlotSizes[kSfxTextSlots] = {
    kDefaultFolderSize,  kCommandSize, kParametersSize, kReservedSize,
    kOpeningMessageSize, kTitleSize,   kAboutTextSize,  kOptionStringSize};

// The section header the builder adds behind the stub's section table when
// it sets SFX_SECTION_ADDED, covering the text block, the archive and the
// padding. The name fills the header's 8-byte field without a terminator.
constexpr char kSfxSectionName[8] = {'_', 't', 'a', 'r', 'l', 'o', 'k', '_'};
constexpr uint32_t kSfxSectionCharacteristics = 0x42000040;  // data, discardable, readable

// The PE headers the stub reads: e_lfanew at offset 60 of the DOS header;
// AddressOfEntryPoint at offset 40 from e_lfanew (signature 4, file header
// 20, offset 16 of the optional header), the same in PE32 and PE32+. The
// section table follows the optional header, whose size the file header
// states (224 in PE32, so e_lfanew + 248 in every deliverable stub).
constexpr uint32_t kPeOffsetField = 60;
constexpr uint32_t kPeEntryPointOffset = 40;
constexpr uint32_t kPeOptionalHeaderSizeOffset = 20;
constexpr uint32_t kPeHeadersBeforeOptional = 24;
constexpr uint32_t kPeHeadersRead = 248;

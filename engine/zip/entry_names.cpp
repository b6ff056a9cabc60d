// Entry names: code pages by host and the repair scan's usable names
// (entry_names.h).
#include "zip/entry_names.h"

#include "frame/messages.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/zip_errors.h"
#include "zip_format.h"
#include "zip_name.h"

#include "fileid.h"

#include <windows.h>

#include <string.h>
#include <wctype.h>

#include <algorithm>
#include <memory>

namespace {

// Works out whether a stored entry name is UTF-8, OEM or ANSI text, and rewrites or rebuilds names
// to match. decode_stored_name tests for UTF-8 first and otherwise runs the host rule on a copy,
// so the stored bytes stay untouched; convert_entry_names_to_ansi runs the same rule on the stored
// bytes themselves. The host rule converts either outright or through a plausibility test built
// from the two letter checks. make_usable_entry_name rewrites name_bytes first and decodes them
// afterwards, so the wide name follows from the bytes.
constexpr const char* kSourceName = kReportZipRecords;
constexpr wchar_t kEuroSign = 0x20AC;
constexpr uint8_t kVersionOemNtfs = 50;
constexpr size_t kDisplayedName = 260;

// The euro sign needs its own test because iswalnum does not count a currency sign as a letter.
bool plain_character(wchar_t c) { return c <= 0x7F || iswalnum(c) || c == kEuroSign; }

// The ANSI reading of a narrow text.
FidString ansi_text(const char* text) { return FidString(text, CodePage::kAnsi); }

bool host_writes_oem(uint16_t version) {
  uint8_t host = host_byte(version);
  return host == kHostMsDos || host == kHostOs2Hpfs ||
         (host == kHostNtfs && version_byte(version) == kVersionOemNtfs);
}

// The old array is freed before the new text is stored, so text must not point into name_bytes.
// The length field has 16 bits, which bounds the text at 65535 bytes.
void set_name_bytes(ZipEntry* entry, const char* text) {
  size_t length = strlen(text);
  delete[] entry->name_bytes;
  entry->name_bytes = entry_bytes(text, length);
  entry->name_length = uint16_t(length);
}

// The precision pads to two digits: 7 gives "!!file07.dat", 123 gives "!!file123.dat".
FidString invented_name(uint64_t number) {
  char text[40];
  format_bounded(kSourceName, text, sizeof text, "!!file%.2I64i.dat", int64_t(number));
  return FidString(text, CodePage::kAnsi);
}

// The directory (with its separator) and the file name of a parsed path;
// null when the text is no path.
FidString without_drive(const FidString& text) {
  FileId path(text);
  if (!path.IsValid()) return FidString();
  FidString directory = path.GetDirectory();
  if (directory.HasText()) directory.EnsureTrailingSeparator();
  return directory + path.GetFileName();
}

}  // namespace

FidString utf8_text(const char* bytes, int length) {
  // The first call only measures. As the length is passed explicitly, no terminator is counted; a
  // length of 0 makes the call return 0 and the result is empty.
  int count = MultiByteToWideChar(CP_UTF8, 0, bytes, length, nullptr, 0);
  std::unique_ptr<wchar_t[]> wide(new wchar_t[count + 1]);
  MultiByteToWideChar(CP_UTF8, 0, bytes, length, wide.get(), count);
  return FidString(wide.get(), count);
}

// Under code page 1252 the byte 0x84 reads as a low quotation mark and fails, which hints at OEM
// text. An empty name passes.
bool name_looks_ansi(const char* text) {
  FidString wide = ansi_text(text);
  for (int i = 0; i < wide.GetLength(); ++i)
    if (!plain_character(wide[i])) return false;
  return true;
}

bool oem_conversion_keeps_letters(const char* first, const char* converted) {
  FidString before = ansi_text(first);
  FidString after = ansi_text(converted);
  for (int i = 0; i < before.GetLength(); ++i) {
    // A converted text that is shorter yields 0 here, which counts as a lost character.
    wchar_t c = i < after.GetLength() ? after[i] : 0;
    if (c != before[i] && !iswalnum(c) && c != kEuroSign) return false;
  }
  return true;
}

void oem_to_ansi_if_plausible(char* name) {
  if (name_looks_ansi(name)) return;
  size_t length = strlen(name);
  // The conversion runs on a copy so that a rejected result leaves the name as it was. The buffer
  // call is given no terminator, hence the one set by hand.
  std::unique_ptr<char[]> copy(new char[length + 1]);
  OemToCharBuffA(name, copy.get(), DWORD(length));
  copy[length] = '\0';
  if (name_looks_ansi(copy.get()) && oem_conversion_keeps_letters(name, copy.get()))
    memcpy(name, copy.get(), length);
}

void convert_name_by_host(char* name, uint16_t version) {
  if (host_writes_oem(version))
    OemToCharBuffA(name, name, DWORD(strlen(name)));
  else if (host_byte(version) == kHostNtfs)
    oem_to_ansi_if_plausible(name);
}

// Both names must end in a NUL, since the host rule measures them with strlen. Conversion is byte
// for byte, so name_length still holds afterwards.
void convert_entry_names_to_ansi(ZipEntry* entry, char* other) {
  uint16_t version = entry->version_made_by;
  if ((entry->flags & kFlagUtf8) != 0) return;
  if (!host_writes_oem(version) && host_byte(version) != kHostNtfs) return;
  convert_name_by_host(other, version);
  convert_name_by_host(reinterpret_cast<char*>(entry->name_bytes), version);
  entry->version_made_by = version_field(version_byte(version), kHostNtfs);
}

FidString decode_stored_name(const uint8_t* bytes, uint16_t length, uint16_t version,
                             uint16_t flags) {
  const char* text = reinterpret_cast<const char*>(bytes);
  if (zip_name_is_utf8(text, flags, host_byte(version))) return utf8_text(text, length);
  std::unique_ptr<char[]> copy(new char[length + 1]);
  memcpy(copy.get(), text, length);
  copy[length] = '\0';
  convert_name_by_host(copy.get(), version);
  return ansi_text(copy.get());
}

void make_usable_entry_name(uint32_t message, ZipEntry* entry, uint64_t number) {
  // With message 0 the stored name itself goes through the cleaning below; otherwise the invented
  // one replaces it first and takes the same path.
  if (message != 0) {
    char detail[32];
    format_bounded(kSourceName, detail, sizeof detail, "#%I64d", int64_t(number));
    report_warning_line(message_text(message), detail);
    FidString invented = invented_name(number);
    set_name_bytes(entry, invented.GetAnsi());
    report_warning_line(message_text(kMessageInventedName), invented.GetAnsi());
  }
  // The stored bytes travel as ANSI text so that each byte survives; the
  // wide name is decoded from the result by the entry's own rule.
  FidString text =
      without_drive(FidString(reinterpret_cast<const char*>(entry->name_bytes), CodePage::kAnsi));
  if (text.HasText() && IsPathSeparator(text.GetFirstChar())) text.DropFirstChar();
  for (int i = 0; i < text.GetLength(); ++i)
    if (text[i] < 0x20 || wcschr(L"<>\"|*?", text[i]) != nullptr) text.SetAt(i, L'_');
  // Tested after the replacements, because only the cleaned text decides whether a path is left.
  if (!text.HasText() || !FileId(text).IsValid()) text = invented_name(number);
  text.ToForwardSlashes();
  set_name_bytes(entry, text.GetAnsi());
  // Decoded by version_needed, the field that speaks for a local header.
  entry->name = decode_stored_name(entry->name_bytes, entry->name_length, entry->version_needed,
                                   entry->flags);
  entry->name.SlashesToBackslashes();
  entry->file_path = entry->name;
}

std::string entry_display_name(const ZipEntry* entry) {
  const char* text = entry->name.IsValid() ? entry->name.GetAnsi() : "";
  return std::string(text, std::min<size_t>(strlen(text), kDisplayedName));
}

std::string entry_short_name(const ZipEntry* entry) {
  FidString name = entry->name;
  // Without this a folder "a\b\" would show an empty last component instead of "b".
  RemoveTrailingSeparator(name);
  const char* text = name.IsValid() ? name.GetAnsi() : "";
  const char* slash = strrchr(text, '\\');
  return slash != nullptr ? slash + 1 : text;
}

// The zip side's name and buffer utilities (zip_utilities.h).
#include "zip/zip_utilities.h"

#include "frame/report_sources.h"
#include "frame/zip_run_state.h"

#include "crc32.h"
#include "failure.h"
#include "method_host.h"

#include <wchar.h>

namespace {
// Holds the running CRC, the name order and the pattern test. update_zip_crc keeps its state in
// zip_side.crc between calls, so a caller starts a new sum with a null buffer and then feeds the
// pieces in order.
constexpr const char* kSourceName = kReportZipUtilities;

bool has_wildcards(const FidString& text) {
  return text.IsValid() && wcspbrk(text.GetData(), L"*?") != nullptr;
}

bool ends_with_dot(const FidString& text) {
  int length = text.GetLength();
  return length > 0 && text.GetData()[length - 1] == L'.';
}

bool matches_everything(const FidString& pattern) {
  return PathTextCompare(pattern.GetData(), L"*.*") == 0 ||
         PathTextCompare(pattern.GetData(), L"*") == 0;
}
}  // namespace

uint32_t update_zip_crc(const uint8_t* buffer, uint64_t size) {
  if (buffer == nullptr) {
    zip_side.crc = 0;
    return zip_side.crc;
  }
  // The callers feed buffers of at most a few megabytes; a larger size is
  // a caller's mistake, not data.
  if (size > UINT32_MAX) report_assert_failure(kSourceName, kLineCrcSize);
  zip_side.crc = update_crc32(zip_side.crc, buffer, uint32_t(size));
  return zip_side.crc;
}

int compare_names(const FidString& a, const FidString& b) { return CompareFidStrings(a, b); }

bool name_matches_pattern(const FidString& pattern, const FidString& name) {
  // A final dot on either side also leads to the wildcard rule, although neither text need hold a
  // wildcard.
  if (!has_wildcards(pattern) && !ends_with_dot(pattern) && !ends_with_dot(name))
    return CompareFidStrings(pattern, name) == 0;
  if (matches_everything(pattern)) return true;
  // The added dot gives the pattern's dot something to match: "a*.*" is tried against "abc." when
  // the name is "abc".
  if (last_component_has_dot(pattern) && !last_component_has_dot(name))
    return util_wildcard_match(pattern, name + L".") == kWildcardMatch;
  return util_wildcard_match(pattern, name) == kWildcardMatch;
}

bool last_component_has_dot(const FidString& name) {
  if (!name.IsValid()) return false;
  const wchar_t* text = name.GetData();
  const wchar_t* separator = wcsrchr(text, L'\\');
  // Looks behind the last "\" so that a dot in a folder name does not count: "v1.2\readme" gives
  // false, "v1\readme.txt" true.
  return wcschr(separator != nullptr ? separator + 1 : text, L'.') != nullptr;
}

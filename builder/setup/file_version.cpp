/*
 * Turns a file path into a version packed in two 32-bit values. A non-empty settings entry named
 * by the path wins, and the file is then not looked at; otherwise the fixed part of its version
 * resource supplies the numbers. DllVersion keeps the path and the result together.
 */
#include "setup/file_version.h"

#include "check.h"
#include "setup/settings.h"
#include "ui/boxes.h"

#include <stdlib.h>

namespace {

const char kSourceName[] = "file_version";

// The override: up to four decimal numbers separated by points; missing
// ones are 0.
void parse_version_text(const char* text, uint32_t* high, uint32_t* low) {
  uint32_t numbers[4] = {};
  const char* at = text;
  for (int i = 0; i < 4 && *at != 0; ++i) {
    char* end;
    // Each number is masked to fit its 16-bit half: "5.81" gives 5, 81, 0, 0, hence high
    // 0x00050051 and low 0.
    numbers[i] = static_cast<uint32_t>(strtoul(at, &end, 10)) & 0xFFFF;
    at = *end == '.' ? end + 1 : end;
    if (*end != '.')
      break;
  }
  *high = numbers[0] << 16 | numbers[1];
  *low = numbers[2] << 16 | numbers[3];
}

}  // namespace

HRESULT read_file_version(const FidString& path, uint32_t* high, uint32_t* low,
                          bool skip_override, bool quiet) {
  *high = 0;
  *low = 0;
  if (!skip_override) {
    char text[15];
    if (read_builder_profile_string("Tarlok Self-Extractor", path.GetAnsi(), "", text,
                                    sizeof text) > 0) {
      parse_version_text(text, high, low);
      return S_OK;
    }
  }
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.GetData(), &handle);
  if (size == 0) {
    if (!quiet)
      show_last_error();
    return E_FAIL;
  }
  void* block = calloc(size, 1);
  TK_ASSERT(block != nullptr);
  HRESULT result = E_FAIL;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  if (!GetFileVersionInfoW(path.GetData(), 0, size, block)) {
    if (!quiet)
      show_last_error();
  } else if (VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) &&
             fixed != nullptr && fixed_size >= sizeof *fixed) {
    *high = fixed->dwFileVersionMS;
    *low = fixed->dwFileVersionLS;
    result = S_OK;
  }
  // The pointer fixed leads into this block, so the numbers must be copied out before it is freed.
  free(block);
  return result;
}

DllVersion::~DllVersion() = default;

bool DllVersion::Read(const FidString& file, bool use_override) {
  TK_ASSERT(file.HasText());
  path = file;
  // The flag is inverted to become skip_override; quiet is false, so a failed read also shows the
  // system's error.
  return read_file_version(path, &high, &low, !use_override, false) == S_OK;
}

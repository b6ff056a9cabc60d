// "-dump": the maker's registry tree under HKCU as text, for a user to send
// in. Keys come as "[name]" lines and values as "name=value" lines, indented
// by one tab per level, with an empty line after each key's values. The
// dump is bounded like the builder's other registry reads: 256 sub keys per
// key, 256 values per key and 11 levels, each overrun said in an "error="
// line; a name of 32 characters or more ends its list, a value of more
// than 128 bytes ends its key's values, both without a word.
#include "setup/settings.h"

#include "fileid.h"
#include "setup/registry.h"
#include "support/bounded_text.h"

#include <stdio.h>
#include <string.h>

namespace {

const char kSourceName[] = "settings_dump";

constexpr int kMaxLevels = 11;
constexpr DWORD kMaxEntries = 256;
// Every line fits: ten tabs, a 31-character name, "=" and 127 bytes.
constexpr size_t kLineSize = 175;

void dump_registry_key(FILE* file, HKEY key, DWORD first_index, int level) {
  if (level >= kMaxLevels) {
    fputs("error=Maximum Number of levels exceeded\n", file);
    return;
  }
  char indent[kMaxLevels + 1];
  memset(indent, '\t', level);
  indent[level] = 0;
  char line[kLineSize];
  DWORD index = first_index;
  for (; index < kMaxEntries; ++index) {
    char name[32];
    DWORD name_size = sizeof name;
    if (RegEnumKeyExA(key, index, name, &name_size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      return;
    TK_PRINT(line, sizeof line, "%s[%s]\n", indent, name);
    fputs(line, file);
    HKEY sub_key;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub_key) != ERROR_SUCCESS)
      continue;
    DWORD value = 0;
    for (; value < kMaxEntries; ++value) {
      char value_name[32];
      BYTE data[128];
      DWORD value_name_size = sizeof value_name;
      DWORD data_size = sizeof data;
      DWORD type = REG_NONE;
      if (enum_registry_value(sub_key, value, value_name, &value_name_size, &type, data,
                              &data_size) != ERROR_SUCCESS)
        break;
      // Data of any type is written as text up to its first zero; binary
      // data may have none.
      const void* end = memchr(data, 0, data_size);
      const int length = end != nullptr ? static_cast<int>(static_cast<const BYTE*>(end) - data)
                                        : static_cast<int>(data_size);
      TK_PRINT(line, sizeof line, "%s%s=%.*s\n", indent, value_name, length,
               reinterpret_cast<const char*>(data));
      fputs(line, file);
    }
    if (value == kMaxEntries)
      fputs("error=Maximum Number of values exceeded\n", file);
    fputs("\n", file);
    dump_registry_key(file, sub_key, 0, level + 1);
    RegCloseKey(sub_key);
  }
  fputs("error=Maximum Number of keys exceeded\n", file);
}

}  // namespace

void dump_settings(const FidString& path) {
  FileId target(path);
  TK_ASSERT(target.IsValid());
  target.SetExtension("txt", CodePage::kAnsi);
  const FidString text_path = target.GetPathText();
  DeleteFileW(text_path.GetData());
  FILE* file = _wfopen(text_path.GetData(), L"wt");
  if (file == nullptr)
    return;
  HKEY maker;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kMakerKey, 0, KEY_READ, &maker) == ERROR_SUCCESS) {
    dump_registry_key(file, maker, 0, 0);
    RegCloseKey(maker);
  }
  fclose(file);
}

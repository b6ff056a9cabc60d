// Settings of "tarlok32.ini", redirected to the registry (see regint.h).
#include "frame/regint.h"

#include "failure.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strsafe.h>

#include <memory>

namespace {

// Reads settings as text or integers, from the registry or from a profile file, as the file name
// decides. On the registry branch profile_string builds the section's key, puts the default in the
// buffer, and lets read_settings_value overwrite it. profile_int passes its default through
// profile_string as text and converts whatever comes back.
const char kSourceName[] = "regint";
constexpr size_t kSubkeySize = 260;
constexpr uint32_t kIntTextSize = 100;
constexpr DWORD kValueNameSize = 300;

void check_copy(HRESULT hr, int line) {
  // Strsafe reports a cut-off text as a failure too, so truncation ends up here; the line is the
  // caller's.
  if (FAILED(hr)) report_counted_copy_failure(kSourceName, line);
}

// Whether the file name, upper-cased, begins with "TARLOK".
bool goes_to_registry(const char* ini_file) {
  size_t length = strlen(ini_file);
  std::unique_ptr<char[]> copy(new char[length + 1]);
  check_copy(StringCchCopyA(copy.get(), length + 1, ini_file), __LINE__);
  for (char* p = copy.get(); *p != '\0'; p++) *p = char(toupper(static_cast<unsigned char>(*p)));
  // Only the start counts: "Tarlok32.ini" matches, "C:\tarlok32.ini" does not. A shorter name
  // fails at its NUL.
  return strncmp(copy.get(), "TARLOK", 6) == 0;
}

}  // namespace

HKEY open_settings_key(const char* subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

bool close_settings_key(HKEY key) { return key == nullptr || RegCloseKey(key) == ERROR_SUCCESS; }

char* read_settings_value(HKEY key, const char* name, char* buffer, uint32_t size) {
  if (name != nullptr) {
    DWORD type = 0;
    DWORD count = size;
    // count comes back as the bytes stored, normally with the NUL. With size 100, 98 characters
    // give 99 and pass, while 99 give 100 and are refused; this keeps the write to buffer[count]
    // inside the buffer.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &count) !=
            ERROR_SUCCESS ||
        type != REG_SZ || count >= size)
      return nullptr;
    // Data stored without its NUL would leave the text open.
    buffer[count] = '\0';
    return buffer;
  }
  uint32_t fill = 0;
  for (DWORD index = 0;; index++) {
    char value_name[kValueNameSize];
    DWORD name_size = kValueNameSize;
    DWORD type = 0;
    DWORD count = size - fill;
    if (RegEnumValueA(key, index, value_name, &name_size, nullptr, &type,
                      reinterpret_cast<BYTE*>(buffer + fill), &count) != ERROR_SUCCESS) {
      // No more values, or the next one does not fit: the list ends here.
      buffer[fill] = '\0';
      return buffer;
    }
    // Each value lands behind the last one's NUL: "ab" and "c" move fill to 3, then 5, and the
    // closing NUL goes to buffer[5]. Refusing fill >= size keeps a byte free for that NUL.
    fill += count;
    if (type != REG_SZ || fill >= size) return nullptr;
  }
}

uint32_t profile_string(const char* section, const char* key, const char* default_text,
                        char* buffer, uint32_t size, const char* ini_file) {
  if (!goes_to_registry(ini_file))
    return GetPrivateProfileStringA(section, key, default_text, buffer, size, ini_file);

  char subkey[kSubkeySize];
  check_copy(StringCchCopyA(subkey, kSubkeySize, kEngineSettingsKey), __LINE__);
  check_copy(StringCchCatA(subkey, kSubkeySize, "\\"), __LINE__);
  check_copy(StringCchCatA(subkey, kSubkeySize, section), __LINE__);
  // Copied before the key is opened, so a missing section already has its answer.
  check_copy(StringCbCopyA(buffer, size, default_text), __LINE__);

  HKEY handle = open_settings_key(subkey);
  if (handle == nullptr) return uint32_t(strlen(buffer));
  // A refused read may already have written over the buffer, so the default is copied again.
  if (read_settings_value(handle, key, buffer, size) == nullptr)
    check_copy(StringCbCopyA(buffer, size, default_text), __LINE__);
  close_settings_key(handle);
  return uint32_t(strlen(buffer));
}

int32_t profile_int(const char* section, const char* key, int32_t default_value,
                    const char* ini_file) {
  if (!goes_to_registry(ini_file))
    return int32_t(GetPrivateProfileIntA(section, key, default_value, ini_file));
  // The longest text, "-2147483648", takes 12 bytes with its NUL.
  char default_text[16];
  check_copy(StringCchPrintfA(default_text, sizeof default_text, "%ld", long(default_value)),
             __LINE__);
  char text[kIntTextSize];
  profile_string(section, key, default_text, text, kIntTextSize, ini_file);
  // Conversion stops at the first non-digit: "12abc" gives 12, and a stored text without a leading
  // number gives 0, not the default.
  return int32_t(strtol(text, nullptr, 10));
}

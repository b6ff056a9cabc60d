/*
 * Keeps the builder's settings as registry values under HKCU and HKLM. Section reads and writes
 * build a key path from kBuilderKey and go through the typed query and the text writer. The stamp
 * step acts only while the user has no builder key, so it has to run before anything creates that
 * key. The migration compares the version recorded in both hives and copies machine values to the
 * user when only the machine's matches.
 */
#include "setup/settings.h"

#include "setup/registry.h"
#include "support/bounded_text.h"

#include <string.h>

namespace {

const char kSourceName[] = "settings";

const char kStampKey[] = "SOFTWARE\\Korvane\\Tarlok Self-Extractor\\Ver.";
const char kWinIniSection[] = "WinIni";
const char kVersionValue[] = "win32_version";

// The builder key and a section: the section's key path (520 characters
// at most).
void section_path(const char* section, char* path, size_t size) {
  TK_PRINT(path, size, "%s\\%s", kBuilderKey, section);
}

// The file `name` beside the program (261 characters at most).
void beside_program(const char* name, char* path, DWORD size) {
  const DWORD length = GetModuleFileNameA(nullptr, path, size);
  // GetModuleFileNameA returns the buffer size when it truncates, so a length equal to size is
  // refused along with 0.
  TK_ASSERT(length > 0 && length < size);
  char* slash = strrchr(path, '\\');
  char* file = slash != nullptr ? slash + 1 : path;
  // The room left after the folder: with size 261 and a folder part of 20 characters, backslash
  // included, 241 bytes.
  TK_COPY(file, size - (file - path), name);
}

// "win32_version" of the "WinIni" key `root` into `value` (260 bytes);
// false when it cannot be read.
bool read_recorded_version(HKEY root, char* value) {
  HKEY key;
  char path[521];
  section_path(kWinIniSection, path, sizeof path);
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  const bool read = read_profile_value(key, kVersionValue, value, 260) != nullptr;
  RegCloseKey(key);
  return read;
}

// Copies the values of `path` under HKLM to the same path under HKCU.
void copy_machine_values(const char* path) {
  HKEY machine;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &machine) != ERROR_SUCCESS)
    return;
  for (DWORD index = 0; index < 256; ++index) {
    char name[32];
    BYTE data[128];
    // Both sizes are in and out, so they are set again for each value; name_size counts the zero
    // on the way in.
    DWORD name_size = sizeof name;
    DWORD data_size = sizeof data;
    DWORD type = REG_NONE;
    if (enum_registry_value(machine, index, name, &name_size, &type, data, &data_size) !=
        ERROR_SUCCESS)
      break;
    write_registry_text(HKEY_CURRENT_USER, path, name, data, data_size);
  }
  RegCloseKey(machine);
}

}  // namespace

const char kMakerKey[] = "SOFTWARE\\Korvane";
const char kBuilderKey[] = "SOFTWARE\\Korvane\\Tarlok Self-Extractor";

bool builder_key_exists() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kBuilderKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

int read_version_stamp(char* buffer) {
  buffer[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStampKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return 0;
  DWORD size = 260;
  // A failed query may leave part of a value in the buffer, hence the clearing afterwards.
  if (query_registry_value_typed(key, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size,
                                 kAcceptTexts) != ERROR_SUCCESS)
    buffer[0] = 0;
  RegCloseKey(key);
  return static_cast<int>(strlen(buffer));
}

bool write_version_stamp(const char* text) {
  return write_registry_text(HKEY_LOCAL_MACHINE, kStampKey, nullptr,
                             reinterpret_cast<const BYTE*>(text),
                             static_cast<DWORD>(strlen(text) + 1));
}

void stamp_version_at_start() {
  if (builder_key_exists())
    return;
  char ini[MAX_PATH + 1];
  // A full path is needed: the profile call looks for a bare file name in the Windows folder.
  beside_program("tarlokse.ini", ini, sizeof ini);
  char version[300];
  GetPrivateProfileStringA("TarlokSE", "Version", "", version, sizeof version, ini);
  HKEY key;
  // Creating the key first ends the step here for a user without the right to write under HKLM.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kStampKey, 0, const_cast<char*>(kBuilderKeyClass),
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  RegCloseKey(key);
  write_version_stamp(version);
}

// size counts the zero and must stay below capacity: with 260, a text of 258 characters (size 259)
// is returned and one of 259 (size 260) gives null. On null the buffer may already be overwritten.
char* read_profile_value(HKEY key, const char* name, char* buffer, int capacity) {
  DWORD size = static_cast<DWORD>(capacity);
  if (query_registry_value_typed(key, name, nullptr, reinterpret_cast<BYTE*>(buffer), &size,
                                 kAcceptText) != ERROR_SUCCESS ||
      size >= static_cast<DWORD>(capacity))
    return nullptr;
  return buffer;
}

int read_builder_profile_string(const char* section, const char* key, const char* default_text,
                                char* buffer, int capacity) {
  char path[521];
  section_path(section, path, sizeof path);
  // The default goes in first for a key that does not open, and again after a failed read, which
  // may have changed the buffer. default_text must therefore not lie inside buffer.
  TK_COPY(buffer, capacity, default_text);
  HKEY opened;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &opened) == ERROR_SUCCESS) {
    if (read_profile_value(opened, key, buffer, capacity) == nullptr)
      TK_COPY(buffer, capacity, default_text);
    RegCloseKey(opened);
  }
  return static_cast<int>(strlen(buffer));
}

bool write_builder_profile_string(const char* section, const char* key, const char* value) {
  TK_ASSERT(section != nullptr && key != nullptr && value != nullptr);
  char path[521];
  section_path(section, path, sizeof path);
  const BYTE* bytes = reinterpret_cast<const BYTE*>(value);
  const DWORD count = static_cast<DWORD>(strlen(value) + 1);
  if (!write_registry_text(HKEY_CURRENT_USER, path, key, bytes, count))
    return false;
  // Case is ignored, as in registry key names, so "winini" is mirrored too. The result under HKLM
  // does not affect the answer.
  if (lstrcmpiA(section, kWinIniSection) == 0)
    write_registry_text(HKEY_LOCAL_MACHINE, path, key, bytes, count);
  return true;
}

void write_builder_winini_string(const char* key, const char* value) {
  write_builder_profile_string(kWinIniSection, key, value);
}

bool migrate_machine_settings() {
  char machine_version[260];
  if (!read_recorded_version(HKEY_LOCAL_MACHINE, machine_version) ||
      strcmp(machine_version, builder_version) != 0)
    return false;
  char user_version[260];
  // Decided before the write below, which makes HKCU's version match; compared after a successful
  // write, it would always say no copy is due.
  const bool copy =
      !read_recorded_version(HKEY_CURRENT_USER, user_version) ||
      strcmp(user_version, builder_version) != 0;
  char path[521];
  section_path(kWinIniSection, path, sizeof path);
  write_registry_text(HKEY_CURRENT_USER, path, kVersionValue,
                      reinterpret_cast<const BYTE*>(machine_version),
                      static_cast<DWORD>(strlen(machine_version)));
  // Only values directly in the builder key are copied, not those of its sections.
  if (copy)
    copy_machine_values(kBuilderKey);
  return copy;
}

/*
 * Finds out how the main archiver is installed and directs its settings to the matching store:
 * registry, profile file or win.ini. The kind is worked out at the first question and kept in
 * cached_kind, on which later reads and writes depend, so a changed installation goes unnoticed
 * until forget_main_archiver_settings_kind runs. The version and zip2exe functions are thin users
 * of the general read and write pair.
 */
#include "setup/main_archiver.h"

#include "setup/registry.h"
#include "support/bounded_text.h"

#include <string.h>

namespace {

const char kSourceName[] = "main_archiver";

const char kMainArchiverKey[] = "SOFTWARE\\Korvane\\Tarlok";

// 0 is not an enumerator: here it means not determined yet, and from kind_of_command that the
// program is unknown.
MainArchiverKind cached_kind = MainArchiverKind(0);

// The kind named by an open command: its text up to the first blank, from
// its last backslash on. (A quoted path with blanks is cut inside the
// quotes and names no kind.)
MainArchiverKind kind_of_command(char* command) {
  // The cut is made in the caller's buffer: "C:\Tarlok\tarlok32.exe %1" becomes
  // "C:\Tarlok\tarlok32.exe" and gives kind 3. A command without a backslash gives 0.
  char* blank = strchr(command, ' ');
  if (blank != nullptr)
    *blank = 0;
  const char* slash = strrchr(command, '\\');
  if (slash == nullptr)
    return MainArchiverKind(0);
  if (lstrcmpiA(slash + 1, "tarlok32.exe") == 0)
    return kMainArchiver32;
  if (lstrcmpiA(slash + 1, "tarlok.exe") == 0)
    return kMainArchiver16;
  return MainArchiverKind(0);
}

bool read_open_command(char* command, DWORD size) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "tarlok\\shell\\open\\command", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  // The null name reads the key's default value, where the shell keeps the command.
  const bool read = query_registry_value_typed(key, nullptr, nullptr,
                                               reinterpret_cast<BYTE*>(command), &size,
                                               kAcceptTexts) == ERROR_SUCCESS;
  RegCloseKey(key);
  return read;
}

bool profile_has_options(const char* file) {
  char options[MAX_PATH + 1];
  return GetPrivateProfileStringA("tarlok", "opts", "", options, sizeof options, file) > 0;
}

MainArchiverKind determine_kind() {
  HKEY key;
  // A key that refuses full access counts as absent, and the search goes on.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kMainArchiverKey, 0, KEY_ALL_ACCESS, &key) ==
      ERROR_SUCCESS) {
    RegCloseKey(key);
    return kMainArchiverRegistry;
  }
  char command[MAX_PATH + 1];
  // The win.ini entry is consulted only when the open command cannot be read. A command naming
  // some other program does not end the search: the profile files below are still tried.
  bool found = read_open_command(command, sizeof command);
  if (!found)
    found = GetProfileStringA("extensions", "zip", "", command, sizeof command) > 0;
  if (found) {
    const MainArchiverKind kind = kind_of_command(command);
    if (kind != 0)
      return kind;
  }
  if (profile_has_options("tarlok32.ini"))
    return kMainArchiver32;
  if (profile_has_options("tarlok.ini"))
    return kMainArchiver16;
  return kNoMainArchiver;
}

const char* profile_file(MainArchiverKind kind) {
  return kind == kMainArchiver16 ? "tarlok.ini" : "tarlok32.ini";
}

// The main archiver's own key for `section`, or its win.ini mirror; opened,
// never created: the main archiver makes its own keys.
bool open_registry_section(const char* section, bool own_file, HKEY* opened) {
  char path[301];
  TK_PRINT(path, sizeof path, "%s\\%s", kMainArchiverKey, own_file ? section : "winini");
  return RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, opened) == ERROR_SUCCESS;
}

}  // namespace

MainArchiverKind get_main_archiver_settings_kind() {
  if (cached_kind == 0)
    cached_kind = determine_kind();
  return cached_kind;
}

void forget_main_archiver_settings_kind() { cached_kind = MainArchiverKind(0); }

bool main_archiver_is_32bit() {
  const MainArchiverKind kind = get_main_archiver_settings_kind();
  return kind == kMainArchiver32 || kind == kMainArchiverRegistry;
}

int read_main_archiver_setting(const char* section, const char* key, char* buffer, int capacity,
                               bool own_file) {
  buffer[0] = 0;
  const MainArchiverKind kind = get_main_archiver_settings_kind();
  if (kind == kMainArchiverRegistry) {
    HKEY opened;
    if (!open_registry_section(section, own_file, &opened))
      return 0;
    // The size goes in as the capacity and comes back as the byte count. A text that does not fit
    // with its terminator fails the query and leaves an empty buffer, whereas the profile calls
    // below cut it.
    DWORD size = static_cast<DWORD>(capacity);
    const bool read = query_registry_value_typed(opened, key, nullptr,
                                                 reinterpret_cast<BYTE*>(buffer), &size,
                                                 kAcceptTexts) == ERROR_SUCCESS;
    RegCloseKey(opened);
    if (!read)
      buffer[0] = 0;
    // 1 only says that a value was read, possibly an empty one, while the profile branches return
    // a length. The callers below therefore measure the buffer with strlen.
    return read ? 1 : 0;
  }
  // This comes before the test for kind 1, so win.ini is read even when no main archiver was
  // found; writing stops for that kind either way.
  if (!own_file)
    return static_cast<int>(GetProfileStringA(section, key, "", buffer, capacity));
  if (kind == kNoMainArchiver)
    return 0;
  return static_cast<int>(
      GetPrivateProfileStringA(section, key, "", buffer, capacity, profile_file(kind)));
}

void write_main_archiver_setting(const char* section, const char* key, const char* value,
                                 bool own_file) {
  const MainArchiverKind kind = get_main_archiver_settings_kind();
  if (kind == kMainArchiverRegistry) {
    HKEY opened;
    if (!open_registry_section(section, own_file, &opened))
      return;
    RegSetValueExA(opened, key, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>(strlen(value)));
    RegCloseKey(opened);
    return;
  }
  if (kind == kNoMainArchiver)
    return;
  if (own_file)
    WritePrivateProfileStringA(section, key, value, profile_file(kind));
  else
    WriteProfileStringA(section, key, value);
}

int read_main_archiver_version(char* buffer) {
  const char* key =
      get_main_archiver_settings_kind() == kMainArchiver16 ? "version" : "win32_version";
  // The capacity is fixed here, so the caller's buffer must hold at least 300 bytes.
  read_main_archiver_setting("tarlok", key, buffer, 300, false);
  return static_cast<int>(strlen(buffer));
}

int read_zip2exe_entry(char* buffer, int capacity) {
  char entry[300];
  read_main_archiver_setting("programs", "zip2exe", entry, sizeof entry, true);
  memset(buffer, 0, capacity);
  // The terminator counts towards the capacity: with 8 bytes, 7 characters of the entry are kept.
  lstrcpynA(buffer, entry, capacity);
  return static_cast<int>(strlen(buffer));
}

void write_zip2exe_entry(const FidString& path) {
  write_main_archiver_setting("programs", "zip2exe", path.IsValid() ? path.GetAnsi() : "", true);
}

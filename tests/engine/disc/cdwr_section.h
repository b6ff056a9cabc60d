// The engine's settings section "CDWR" in the registry, removed when the
// object is made and again when it goes (tests that use it take the lock
// engine_settings), with the means to set and read back its values.
#pragma once

#include <windows.h>

#include <string>

class CdwrSection {
 public:
  CdwrSection() { remove(); }
  ~CdwrSection() { remove(); }
  CdwrSection(const CdwrSection&) = delete;
  CdwrSection& operator=(const CdwrSection&) = delete;

  static bool exists() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  static void set(const char* name, const char* text) {
    HKEY key;
    RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   DWORD(strlen(text) + 1));
    RegCloseKey(key);
  }
  // The value as text, "(type N)" for a value that is not text, "" when
  // absent.
  static std::string get(const char* name) {
    char text[64] = "";
    DWORD type = 0;
    DWORD size = sizeof text - 1;
    if (RegGetValueA(HKEY_CURRENT_USER, kKey, name, RRF_RT_ANY, &type, text, &size) !=
        ERROR_SUCCESS)
      return "";
    if (type != REG_SZ) return "(type " + std::to_string(type) + ")";
    return text;
  }

 private:
  static void remove() { RegDeleteKeyA(HKEY_CURRENT_USER, kKey); }
  static constexpr const char* kKey = "SOFTWARE\\Korvane\\Tarlok\\CDWR";
};

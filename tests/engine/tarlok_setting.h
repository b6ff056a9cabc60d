// One setting of the engine's section "Tarlok" for the lifetime of the
// object (tests that use it take the lock engine_settings); a null value
// removes the setting.
#pragma once

#include <windows.h>

#include <string.h>

class TarlokSetting {
 public:
  TarlokSetting(const char* name, const char* value) : name_(name) {
    HKEY key;
    RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    if (value != nullptr)
      RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                     DWORD(strlen(value) + 1));
    else
      RegDeleteValueA(key, name);
    RegCloseKey(key);
  }
  ~TarlokSetting() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, name_);
    RegCloseKey(key);
  }

 private:
  static constexpr const char* kKey = "SOFTWARE\\Korvane\\Tarlok\\Tarlok";
  const char* name_;
};

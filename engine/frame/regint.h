// regint (registry interface): the engine's settings reader. Every setting
// is read as if from the private profile file "tarlok32.ini"; a file name
// that begins with "TARLOK" (any letter case, no folder in front) is
// redirected to the registry: the section becomes the key
// "SOFTWARE\Korvane\Tarlok\<section>" of HKEY_CURRENT_USER and each setting
// a REG_SZ value named like it (integers as decimal text). Any other file
// name goes to the Windows profile functions unchanged. Nothing here writes a
// setting.
#pragma once

#include <windows.h>

#include <stdint.h>

// The key of HKEY_CURRENT_USER whose subkeys hold the sections.
constexpr char kEngineSettingsKey[] = "SOFTWARE\\Korvane\\Tarlok";

// The setting as a signed integer, or default_value when it is absent, not
// a REG_SZ value, or 99 characters or longer.
int32_t profile_int(const char* section, const char* key, int32_t default_value,
                    const char* ini_file);

// Copies the setting into buffer (size bytes) and returns the length of the
// text there (the value, or default_text). A value counts only when it fits
// with its NUL in fewer than size bytes. With a null key the registry branch
// lists the data of all of the section's values, each with its NUL, closed
// by one more NUL (the default when a value is not REG_SZ or the list does
// not fit).
uint32_t profile_string(const char* section, const char* key, const char* default_text,
                        char* buffer, uint32_t size, const char* ini_file);

// One value of an open key (or, with a null name, the list above) into the
// buffer; the buffer, or null on failure.
char* read_settings_value(HKEY key, const char* name, char* buffer, uint32_t size);

// The subkey of HKEY_CURRENT_USER with full access, or null.
HKEY open_settings_key(const char* subkey);
// True for a null key or when closing succeeds.
bool close_settings_key(HKEY key);

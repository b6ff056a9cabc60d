// The builder's own settings in the registry, below the builder key
// "SOFTWARE\Korvane\Tarlok Self-Extractor" of HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE:
//
//   HKLM  builder key\Ver.            (default)      version stamp: "3.0" once
//                                                    the first run was taken,
//                                                    empty until then
//   HKCU  builder key                 (the key)      the builder ran for this user
//   HKCU, HKLM  builder key\WinIni    win32_version  the version that last ran
//   HKCU  builder key\<section>       <key>          profile sections (below)
//
// A profile section is the builder key's sub key named after the section;
// its keys are REG_SZ values. Registry failures are not reported: reads fall
// back to their defaults and writes answer false.
#pragma once

#include "fidstring.h"

#include <windows.h>

// The builder's version as its settings record it.
inline constexpr char builder_version[] = "3.0";

extern const char kMakerKey[];    // "SOFTWARE\Korvane"
extern const char kBuilderKey[];  // "SOFTWARE\Korvane\Tarlok Self-Extractor"

// True when the builder key opens under HKCU.
bool builder_key_exists();

// The version stamp into `buffer` (260 bytes); its length. Empty when it
// cannot be read.
int read_version_stamp(char* buffer);

// Sets the stamp (the key created when missing); true on success.
bool write_version_stamp(const char* text);

// The first step of every start: for a user without the builder key, the
// stamp becomes the "Version" of section "TarlokSE" of "tarlokse.ini"
// beside the program (empty without it).
void stamp_version_at_start();

// The profile string `key` of `section` into `buffer` (capacity bytes), or
// `default_text` when it is missing, not a REG_SZ or does not fit; its
// length.
int read_builder_profile_string(const char* section, const char* key, const char* default_text,
                                char* buffer, int capacity);

// Writes the profile string under HKCU, and for the section "WinIni" also
// under HKLM (where a user without the right keeps only the first); true
// when the first write succeeded.
bool write_builder_profile_string(const char* section, const char* key, const char* value);
void write_builder_winini_string(const char* key, const char* value);

// The REG_SZ value `name` of the open key into `buffer`; null when it is
// missing, of another type or does not fit with its zero.
char* read_profile_value(HKEY key, const char* name, char* buffer, int capacity);

// Copies the values of the builder key under HKLM into HKCU (at most 256,
// each as REG_SZ, the first one too long for a 32-byte name or 128 bytes of
// data ending the copy) when HKLM's "WinIni" records this version and
// HKCU's does not; true when it copied. Every start runs it right after
// writing "win32_version", so it copies only for a user whose own write
// failed.
bool migrate_machine_settings();

// "-dump": writes the maker's registry tree under HKCU as text beside
// `path` (the help file's path), with the extension "txt".
void dump_settings(const FidString& path);

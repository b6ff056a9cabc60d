// The main archiver's settings as the builder reads and writes them. Where
// they live depends on which main archiver is installed (its settings
// kind): its key "SOFTWARE\Korvane\Tarlok" under HKCU (sub key "programs"
// for its own settings, "winini" for those it mirrors from win.ini), or the
// profile files "tarlok32.ini" / "tarlok.ini" in the Windows folder, and
// "win.ini".
#pragma once

#include "fidstring.h"

#include <stdint.h>

enum MainArchiverKind : uint32_t {
  kNoMainArchiver = 1,
  kMainArchiver16 = 2,        // "tarlok.exe" or its "tarlok.ini"
  kMainArchiver32 = 3,        // "tarlok32.exe" or its "tarlok32.ini"
  kMainArchiverRegistry = 4,  // its key under HKCU
};

// The kind, determined once per process: its key under HKCU (opened with
// full access) gives 4; else the program of its open command (HKCR
// "tarlok\shell\open\command", or win.ini's "zip" extension), cut at the
// first blank: "tarlok32.exe" 3, "tarlok.exe" 2; else a non-empty "opts"
// of section "tarlok" in "tarlok32.ini" 3, in "tarlok.ini" 2; else 1.
MainArchiverKind get_main_archiver_settings_kind();

// The next question determines the kind again (a process asks once; the
// tests change the installation between their cases).
void forget_main_archiver_settings_kind();

// Kind 3 or 4.
bool main_archiver_is_32bit();

// Reads `key` of `section` into `buffer`: with `own_file`, from the main
// archiver's own settings (kind 4: its key's sub key `section`; kinds 2
// and 3: its profile file; kind 1: nothing), else from the settings it
// keeps in win.ini (kind 4: its sub key "winini"). Non-zero when something
// was read; the buffer always holds a terminated text.
int read_main_archiver_setting(const char* section, const char* key, char* buffer, int capacity,
                               bool own_file);

// Writes to the same place; kind 4 writes only into an existing key, kind
// 1 nowhere.
void write_main_archiver_setting(const char* section, const char* key, const char* value,
                                 bool own_file);

// The main archiver's version text (at most 300 bytes): "version" of
// section "tarlok" for kind 2, "win32_version" otherwise; its length.
int read_main_archiver_version(char* buffer);

// Its "zip2exe" entry of section "programs": the builder program that it
// starts with an archive. The reader fills `buffer` with zeros and copies
// the entry cut to `capacity` bytes; its length.
int read_zip2exe_entry(char* buffer, int capacity);
void write_zip2exe_entry(const FidString& path);

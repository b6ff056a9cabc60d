// Entry names as the zip side reads them: which code page a stored name is
// in, and how a name the repair scan cannot use becomes a usable one.
//
// A stored name keeps its bytes (name_bytes); its wide form (name, the
// sort and search key) is decoded by these rules, first that applies:
// - UTF-8 by the one rule of zip_name.h: general-purpose bit 11, or host 3
//   (Unix) or 19 (OS X) and bytes that are valid UTF-8 with at least one
//   multi-byte sequence (Info-ZIP's zip there sets no flag);
// - the host rule: OEM text for host 0 (MS-DOS) and 6 (OS/2 HPFS), and for
//   host 11 (NTFS) with version byte 50; host 11 with another version byte
//   only when the OEM reading is plausible (oem_to_ansi_if_plausible);
//   ANSI text for every other host.
#pragma once

#include "zip/zip_entry.h"

#include "fidstring.h"

#include <stdint.h>

#include <string>

// The wide text of length bytes of UTF-8.
FidString utf8_text(const char* bytes, int length);
// True when every character above U+007F of the ANSI reading is a letter,
// a digit or the euro sign: the text reads as plain ANSI.
bool name_looks_ansi(const char* text);
// True when, position by position, the OEM-to-ANSI conversion kept the
// character or made a letter, a digit or the euro sign of it.
bool oem_conversion_keeps_letters(const char* first, const char* converted);
// Converts the name from OEM to ANSI in place, unless it already looks like
// ANSI or the converted text would not.
void oem_to_ansi_if_plausible(char* name);
// The host rule on narrow text, in place; version is a version field
// (version byte and host byte).
void convert_name_by_host(char* name, uint16_t version);

// The copied names of a split run that converts them: other (a local
// header's name, NUL-terminated) and the entry's name_bytes, by the host rule
// of version_made_by, whose host byte then says NTFS. A name with bit 11 is
// UTF-8, and a host whose names the rule leaves alone (Unix, OS X ...) has
// its own attribute bits: both stay as they are, host byte included.
void convert_entry_names_to_ansi(ZipEntry* entry, char* other);

// The wide form of a stored name by the rules above; version is the field
// whose host byte speaks for the header (version made by for a central
// header, version needed for a local one); the bytes end in a NUL.
FidString decode_stored_name(const uint8_t* bytes, uint16_t length, uint16_t version,
                             uint16_t flags);

// The repair scan's name for an entry whose stored name cannot be used.
// With a message (744 empty, 966 too long, 761 incomplete) the warning
// names the entry by number (its place in the list, from 1) and the entry
// is given the invented name "!!file<number>.dat" first. Then the name
// loses its drive and one leading separator, the characters < > " | * ?
// and controls become "_", and name_bytes take "/" separators; a name that
// then is no path takes the invented name.
void make_usable_entry_name(uint32_t message, ZipEntry* entry, uint64_t number);

// What the status lines show of an entry: its stored name cut to 260
// characters (the long line), and the last component of it (the short
// line).
std::string entry_display_name(const ZipEntry* entry);
std::string entry_short_name(const ZipEntry* entry);

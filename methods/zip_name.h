// Whether an entry's stored name reads as UTF-8: the one rule for the stub,
// the engine and the builder's scan.
//
// A name flagged UTF-8 (general-purpose bit 11) is UTF-8. Info-ZIP's zip on
// Unix and OS X stores the bytes of the system's names as they are, which
// are UTF-8 there, without the flag: a name from those hosts (version made
// by, central record) whose bytes are valid UTF-8 and hold at least one
// multi-byte sequence is read as UTF-8 too. A name in a single-byte code
// page hardly ever forms such a sequence: each of its letters from 0x80 up
// would have to be followed by one to three of the symbols and controls
// from 0x80 to 0xBF. Every other name is in the ANSI code page, as the
// Windows tools that write no flag store it.
//
// The check is our own rather than the system's strict conversion: Windows
// before Vista lets overlong forms and surrogate halves through it.
#pragma once

#include <stdint.h>

#include "zip_format.h"

// Whether name is valid UTF-8 (shortest forms, no surrogate halves, nothing
// above U+10FFFF) holding at least one multi-byte sequence.
inline bool zip_utf8_with_sequence(const char* name) {
  bool sequence = false;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); *p;) {
    uint32_t c = *p++;
    if (c < 0x80)
      continue;
    // The lead byte gives the count of continuation bytes and the least
    // value a sequence of that length may carry.
    int more;
    uint32_t least;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1, least = 0x80, c &= 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, least = 0x800, c &= 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, least = 0x10000, c &= 0x07;
    } else {
      return false;
    }
    for (; more; --more, ++p) {
      if ((*p & 0xC0) != 0x80)  // the terminator included
        return false;
      c = c << 6 | (*p & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    sequence = true;
  }
  return sequence;
}

// Whether the stored name reads as UTF-8; host is the upper byte of the
// central record's version made by.
inline bool zip_name_is_utf8(const char* name, uint16_t flags, uint8_t host) {
  return (flags & kFlagUtf8) ||
         ((host == kHostUnix || host == kHostOsX) && zip_utf8_with_sequence(name));
}

// The host byte of a version-made-by field.
inline uint8_t zip_host_of(uint16_t version_made_by) {
  return uint8_t(version_made_by >> 8);
}

// How an entry's stored name becomes the name of its file (the rule of
// which names read as UTF-8 is zip_name.h).
#pragma once

#include <windows.h>
#include <stdint.h>

#include "zip_name.h"

// Whether how the stored name reads depends on the host that made the entry
// (which costs a look into the central directory).
inline bool sfx_name_needs_host(const char* name, uint16_t flags) {
  return !(flags & kFlagUtf8) && zip_utf8_with_sequence(name);
}

// The stored name in out (MAX_PATH + 1 characters); empty when it cannot be
// converted.
inline void sfx_decode_name(const char* name, bool utf8, wchar_t* out) {
  if (!MultiByteToWideChar(utf8 ? CP_UTF8 : CP_ACP, 0, name, -1, out, MAX_PATH + 1))
    out[0] = 0;
}

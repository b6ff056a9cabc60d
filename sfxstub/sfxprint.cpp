// Bounded copy, append and formatted print into fixed buffers, through the
// counted Windows string functions with the buffer's full size. They report
// truncation as failure; the SFX_PRINT family turns that into an internal
// error.
#include "sfxstub.h"

#include <stdarg.h>
#include <strsafe.h>

bool sfx_vprint(char* dest, size_t room, const char* format, va_list args) {
  return SUCCEEDED(StringCchVPrintfA(dest, room, format, args));
}

bool sfx_print(char* dest, size_t room, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = sfx_vprint(dest, room, format, args);
  va_end(args);
  return ok;
}

bool sfx_copy(char* dest, size_t room, const char* src) {
  return SUCCEEDED(StringCchCopyA(dest, room, src));
}

bool sfx_append(char* dest, size_t room, const char* src) {
  return SUCCEEDED(StringCchCatA(dest, room, src));
}

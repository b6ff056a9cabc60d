// Message texts (texts.h).
#include "frame/texts.h"

#include "frame/host_output.h"

#include "check.h"
#include "fidstring.h"

#include <string.h>
#include <strsafe.h>

HMODULE resource_module;
LookupStringFn string_lookup_hook;

namespace {

const char kSourceName[] = "texts.cpp";

constexpr int kRotatingSize = 513;
constexpr int kPlainSize = 512;
// One more than a rotating buffer: a stored text longer than 512 characters
// arrives as 513 and is recognised as too long.
constexpr int kWorkSize = 514;
// The longest text a rotating buffer takes.
constexpr size_t kMaxText = kRotatingSize - 1;

char rotating[3][kRotatingSize];
int rotation;
char plain[3][kPlainSize];
int plain_rotation;

// The internal-error box of a missing or too long entry; the caller goes on
// with what it has.
void show_entry_box(const char* format, uint32_t number) {
  char text[kWorkSize];
  TK_COPY_CHECK(SUCCEEDED(StringCchPrintfA(text, kWorkSize, format, int(number))));
  show_host_box(nullptr, text, nullptr, MB_ICONSTOP);
}

}  // namespace

const char* message_text(uint32_t number) {
  char* buffer = rotating[rotation];
  rotation = (rotation + 1) % 3;
  buffer[0] = '\0';
  if (string_lookup_hook(number, buffer, kRotatingSize) != 0) {
    buffer[kRotatingSize - 1] = '\0';
    return buffer;
  }
  for (;;) {
    char entry[kWorkSize];
    int stored = LoadStringA(resource_module, number, entry, kWorkSize);
    if (stored <= 0) {
      show_entry_box("Internal error: string resource not found: %d", number);
      return buffer;
    }
    size_t assembled = strlen(buffer);
    if (assembled + size_t(stored) > kMaxText) {
      show_entry_box("Internal error: string resource too long: %d", number);
      return buffer;
    }
    bool continued = entry[0] == '!';
    memcpy(buffer + assembled, entry + (continued ? 1 : 0),
           size_t(stored) - (continued ? 1 : 0) + 1);
    if (!continued) return buffer;
    number++;
  }
}

const char* plain_message_text(uint32_t number) {
  char* buffer = plain[plain_rotation];
  plain_rotation = (plain_rotation + 1) % 3;
  buffer[0] = '\0';
  if (string_lookup_hook(number, buffer, kPlainSize) == 0 &&
      LoadStringA(resource_module, number, buffer, kPlainSize) == 0)
    buffer[0] = '\0';
  // A host text must end inside the buffer.
  TK_FITS_CHECK(strnlen(buffer, kPlainSize) < size_t(kPlainSize));
  return buffer;
}

const char* fixed_text(const wchar_t* text) { return FidString(text).GetAnsi(); }

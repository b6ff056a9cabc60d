// How the stub reads an entry's stored name: UTF-8 with bit 11, UTF-8 from
// Unix and OS X hosts when the bytes are valid UTF-8 with a multi-byte
// sequence, the ANSI code page otherwise (Wine's is 1252 here, as on a
// western Windows).
#include <gtest/gtest.h>

#include <string>

#include "sfxname.h"

namespace {

struct NameCase {
  const char* why;
  const char* stored;
  uint16_t flags;
  uint8_t host;
  const wchar_t* expected;
};

const NameCase kNames[] = {
    {"UTF-8 from Unix without the flag", "caf\xC3\xA9.txt", 0, kHostUnix, L"caf\u00E9.txt"},
    {"three-byte sequences", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", 0, kHostUnix,
     L"\u65E5\u672C\u8A9E.txt"},
    {"folders of a path", "Fotos/Gr\xC3\xB6\xC3\x9F" "e/\xC3\x9C" "bersicht.txt", 0, kHostUnix,
     L"Fotos/Gr\u00F6\u00DFe/\u00DCbersicht.txt"},
    {"UTF-8 from OS X", "Cr\xC3\xA8me.txt", 0, kHostOsX, L"Cr\u00E8me.txt"},
    {"a four-byte sequence", "\xF0\x9F\x93\x81.txt", 0, kHostUnix, L"\U0001F4C1.txt"},
    {"the flag, whatever the host", "caf\xC3\xA9.txt", kFlagUtf8, kHostMsDos, L"caf\u00E9.txt"},
    // The same bytes from hosts that write their code page keep it.
    {"UTF-8 bytes from DOS", "caf\xC3\xA9.txt", 0, kHostMsDos, L"caf\u00C3\u00A9.txt"},
    {"UTF-8 bytes from NTFS", "caf\xC3\xA9.txt", 0, kHostNtfs, L"caf\u00C3\u00A9.txt"},
    // Bytes from Unix that are not UTF-8 keep the code page too.
    {"Latin-1", "caf\xE9.txt", 0, kHostUnix, L"caf\u00E9.txt"},
    {"a lead byte without its continuation", "caf\xC3.txt", 0, kHostUnix, L"caf\u00C3.txt"},
    {"a sequence cut by the end", "caf\xE6\x97", 0, kHostUnix, L"caf\u00E6\u2014"},
    {"a continuation byte alone", "x\xA9y", 0, kHostUnix, L"x\u00A9y"},
    {"an overlong form", "x\xC1\x81y", 0, kHostUnix, L"x\u00C1\u0081y"},
    {"an overlong three-byte form", "x\xE0\x81\x81y", 0, kHostUnix, L"x\u00E0\u0081\u0081y"},
    {"a surrogate half", "x\xED\xA0\x80y", 0, kHostUnix, L"x\u00ED\u00A0\u20ACy"},
    {"beyond U+10FFFF", "x\xF4\x90\x80\x80y", 0, kHostUnix, L"x\u00F4\u0090\u20AC\u20ACy"},
    {"ASCII alone", "plain/name.txt", 0, kHostUnix, L"plain/name.txt"},
};

TEST(SfxName, StoredNamesBecomeFileNames) {
  ASSERT_EQ(GetACP(), 1252u) << "the expectations hold for code page 1252";
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.why);
    wchar_t name[MAX_PATH + 1];
    sfx_decode_name(c.stored, zip_name_is_utf8(c.stored, c.flags, c.host), name);
    EXPECT_EQ(std::wstring(name), c.expected);
  }
}

// The host costs a look into the central directory: the walk asks for it
// only when the name reads as UTF-8 without the flag.
TEST(SfxName, HostNeededOnlyWhenItDecides) {
  const struct {
    const char* stored;
    uint16_t flags;
    bool needed;
  } cases[] = {
      {"plain.txt", 0, false},
      {"caf\xE9.txt", 0, false},
      {"caf\xC3\xA9.txt", kFlagUtf8, false},
      {"caf\xC3\xA9.txt", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(sfx_name_needs_host(c.stored, c.flags), c.needed);
  }
}

}  // namespace

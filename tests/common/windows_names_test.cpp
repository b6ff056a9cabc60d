// The rule of what Windows refuses in a file name, which the stub and the
// engine share: characters that become "_", and components that name a
// device.
#include <gtest/gtest.h>

#include <string>

#include "windows_names.h"

namespace {

TEST(WindowsNames, RefusedCharactersBecomeUnderscores) {
  const struct {
    const wchar_t* name;
    const wchar_t* expected;
  } cases[] = {
      {L"12:30 notes.txt", L"12_30 notes.txt"},
      {L"a\"b*c<d>e?f|g.txt", L"a_b_c_d_e_f_g.txt"},
      {L"dir:x/file:stream", L"dir_x/file_stream"},
      {L"tab\there\x1f.txt", L"tab_here_.txt"},
      {L"C:/x.txt", L"C:/x.txt"},
      {L"c:x:y", L"c:x_y"},
      {L"1:/x", L"1_/x"},
      {L":", L"_"},
      {L"Gr\u00fc\u00dfe/\u65e5.txt", L"Gr\u00fc\u00dfe/\u65e5.txt"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    std::wstring name = c.name;
    replace_refused_characters(&name[0], name.size());
    EXPECT_EQ(name, c.expected);
  }
}

// Only the first length characters are the path's.
TEST(WindowsNames, ReplacementStopsAtTheLength) {
  wchar_t name[] = L"a?b?c";
  replace_refused_characters(name, 2);
  EXPECT_EQ(std::wstring(name), L"a_b?c");
}

TEST(WindowsNames, DeviceComponents) {
  const struct {
    const wchar_t* path;
    bool device;
  } cases[] = {
      {L"CON", true},
      {L"con.txt", true},
      {L"Nul.tar.gz", true},  // up to the first dot
      {L"aux ", true},
      {L"prn .log", true},
      {L"nul:", true},
      {L"CONIN$", true},
      {L"conout$.log", true},
      {L"com1", true},
      {L"LPT9.dat", true},
      {L"com\u00b9", true},
      {L"lpt\u00b3.txt", true},
      {L"a/aux/b.txt", true},
      {L"a\\b\\CONOUT$", true},
      {L"com0", false},
      {L"com10", false},
      {L"lpt", false},
      {L"com\u00b4", false},
      {L"conin", false},
      {L"console", false},
      {L"nul_", false},
      {L"xcon", false},
      {L".con", false},
      {L"a.con/b", false},
      {L"connect/nullity.txt", false},
      {L"", false},
      {L"/", false},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    std::wstring path = cases[i].path;
    EXPECT_EQ(has_device_component(path.c_str(), path.size()), cases[i].device) << "case " << i;
  }
}

}  // namespace

// The builder's build of the library: the same code, but failed bounded
// copies and overruns are plain assertion failures.
#include "datetime.h"
#include "fidstring.h"

#include "failure_double.h"

#include <windows.h>

namespace {

TEST(BuilderBuild, BufferFailuresAreAssertionFailures) {
  FidString too_long(L'x', 5001);
  EXPECT_INTERNAL_FAILURE(too_long.GetAnsi(), "assert", "fidstring");
  DateTimeValue v(2006, 7, 15, 13, 45, 30, 0);
  char out[8];
  EXPECT_INTERNAL_FAILURE(v.Format(out, sizeof(out), 1, DATE_SHORTDATE, 0), "assert",
                          "datetime");
  EXPECT_INTERNAL_FAILURE(v.FormatDate(out, 2, DATE_SHORTDATE), "assert", "datetime");
}

TEST(BuilderBuild, BehavesLikeTheEngineBuildOtherwise) {
  FidString s(L"caf\u00e9");
  EXPECT_STREQ("caf\x82", s.GetOem());
  EXPECT_INTERNAL_FAILURE(s[9], "assert", "fidstring.h");
  EXPECT_INTERNAL_FAILURE(DateTimeValue(uint32_t(0), uint32_t(0x80000000u)), "api", "datetime");
}

}  // namespace

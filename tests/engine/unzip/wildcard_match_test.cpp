// The wildcard matcher: the unzip side's match_name and the bare recursion
// that the zip side calls with folding on.
#include "unzip/wildcard_match.h"

#include "failure_double.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const wchar_t* pattern;
  const wchar_t* name;
  bool fold;
  bool matches;
};

const NameCase kNameCases[] = {
    {L"*.*", L"readme", false, true},
    {L"*.*", L"a.b.c", false, true},
    {L"*.*", L"dir\\file.txt", false, true},
    {L"*.*", L"", false, true},
    {L"*.", L"readme", false, true},
    {L"*.", L"Makefile", false, true},
    {L"*.", L"readme.txt", false, false},
    {L"abc*.", L"abcdef", false, true},
    {L"abc*.", L"abc.d", false, false},
    {L"*.txt", L"a.txt.bak", false, false},
    {L"*.txt", L"dir\\a.txt", false, true},
    {L"a?c", L"abc", false, true},
    {L"a?c", L"a\\c", false, true},
    {L"a?c", L"ac", false, false},
    {L"*x", L"", false, false},
    {L"*x", L"abc", false, false},
    {L"*", L"", false, true},
    {L"*.TXT", L"Readme.txt", true, true},
    {L"*.TXT", L"Readme.txt", false, false},
    {L"dir\\*", L"dir/a", false, false},
    {L"", L"", false, true},
    {L"", L"a", false, false},
    {L"*\u00C4*", L"x\u00E4y", true, true},
    {L"a*b*c", L"aXbYbZc", false, true},
};

TEST(WildcardMatch, MatchNameTable) {
  for (const NameCase& c : kNameCases)
    EXPECT_EQ(c.matches, match_name(FidString(c.name), FidString(c.pattern), c.fold))
        << "pattern [" << FidString(c.pattern).GetData() << "] name ["
        << FidString(c.name).GetData() << "] fold " << c.fold;
}

TEST(WildcardMatch, RecursionResults) {
  EXPECT_EQ(kWildcardGiveUp, util_wildcard_match(FidString(L"*x"), FidString(L"")));
  EXPECT_EQ(kWildcardMatch, util_wildcard_match(FidString(L"a?c"), FidString(L"abc")));
  EXPECT_EQ(kWildcardMatch, util_wildcard_match(FidString(L"A?C"), FidString(L"abc")));
  // The inner star's give-up ends the outer star's loop too.
  EXPECT_EQ(kWildcardGiveUp, match_wildcards(FidString(L"*a*z"), FidString(L"aaaa"), false));
}

// Stars that cannot match would take exponential time without the give-up
// answer; a name as long as a path can be is matched without deep recursion.
TEST(WildcardMatch, LongNamesAndManyStars) {
  FidString name(L'a', 32000);
  EXPECT_EQ(kWildcardGiveUp,
            match_wildcards(FidString(L"*a*a*a*a*a*a*a*a*a*a*b"), name, false));
  EXPECT_EQ(kWildcardMatch, match_wildcards(FidString(L'?', 32000), name, false));
}

TEST(WildcardMatch, InvalidTextsAreInternalFailures) {
  EXPECT_INTERNAL_FAILURE(match_wildcards(FidString(0), FidString(L"a"), false), "assert", "match");
  EXPECT_INTERNAL_FAILURE(match_wildcards(FidString(L"a"), FidString(0), false), "assert", "match");
}

}  // namespace

// The zip side's name and buffer utilities.
#include "zip/zip_utilities.h"

#include "frame/zip_run_state.h"

#include "method_host.h"

#include "failure_double.h"
#include "zip_host_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ZipUtilities, TheRunningCrcOfTheCheckText) {
  // A leftover value shows that a call with null data restarts the running CRC at 0; the pieces
  // below rely on that start.
  zip_side.crc = 0x12345678;
  EXPECT_EQ(update_zip_crc(nullptr, 0), 0u);
  EXPECT_EQ(zip_side.crc, 0u);
  const uint8_t text[] = "123456789";
  // Four bytes and then five make up the nine digits; the array's terminating null is left out.
  // The sum must equal the well-known CRC-32 check value of that text.
  update_zip_crc(text, 4);
  EXPECT_EQ(update_zip_crc(text + 4, 5), 0xCBF43926u) << "continued over two pieces";
  EXPECT_EQ(zip_side.crc, 0xCBF43926u);
  // 0x100000000 is the first length that no longer fits in 32 bits. It has to be refused before
  // any reading, since the array holds only ten bytes.
  EXPECT_INTERNAL_FAILURE(update_zip_crc(text, 0x100000000), "assert", "util");
}

int compare_int(const int& key, const int* element) { return key - *element; }

TEST(ZipUtilities, SortedSearch) {
  int values[] = {1, 3, 5, 7, 9, 11};
  int* slots[6];
  for (int i = 0; i < 6; i++) slots[i] = &values[i];
  for (int i = 0; i < 6; i++) {
    // The result is the address of the matching slot in the pointer array, not the element itself,
    // hence the comparison with &slots[i].
    int** found = sorted_search(values[i], slots, 6, compare_int);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &slots[i]);
  }
  // One key below the first value, one in a gap and one above the last, so the search runs out at
  // either end and in the middle.
  for (int absent : {0, 4, 12}) EXPECT_EQ(sorted_search(absent, slots, 6, compare_int), nullptr);
  static int calls;
  calls = 0;
  // The plus sign below turns the lambda into a plain function pointer, which works only without
  // captures; that is why calls is static. It is set to 0 separately because a static keeps its
  // value when the test is repeated.
  auto counting = [](const int&, const int*) { return ++calls, 0; };
  EXPECT_EQ(sorted_search(1, slots, 0, +counting), nullptr);
  EXPECT_EQ(calls, 0) << "an empty array calls nothing";
}

TEST(ZipUtilities, NameOrder) {
  EXPECT_EQ(compare_names(FidString(L"Dir\\File.TXT"), FidString(L"dir/file.txt")), 0);
  // Holds only with case folded: by raw character codes B (0x42) would come before a (0x61).
  EXPECT_LT(compare_names(FidString(L"a"), FidString(L"B")), 0);
  EXPECT_LT(compare_names(FidString(), FidString(L"a")), 0) << "null before every name";
  EXPECT_EQ(compare_names(FidString(), FidString()), 0);
}

TEST(ZipUtilities, NamesMatchPatterns) {
  // A pattern ending in a dot asks for a name without an extension, so a*. takes abc but not
  // abc.txt, while *.* also takes names with no dot. The last row shows that a dot in a folder
  // name does not count as the file's extension.
  const struct {
    const wchar_t* pattern;
    const wchar_t* name;
    bool matches;
  } cases[] = {
      {L"*.*", L"readme", true},
      {L"*.*", L"dir\\file.txt", true},
      {L"*", L"x.y", true},
      {L"a*.", L"abc", true},
      {L"a*.", L"abc.txt", false},
      {L"*.txt", L"readme", false},
      {L"*.txt", L"README.TXT", true},
      {L"readme.txt", L"README.TXT", true},
      {L"dir/readme.txt", L"dir\\readme.txt", true},
      {L"readme.txt", L"readme.txt2", false},
      {L"readme.", L"readme", true},
      {L"r?adme", L"README", true},
      {L"sub\\*.c", L"sub.d\\main", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_matches_pattern(FidString(c.pattern), FidString(c.name)), c.matches)
        << wide_to_utf8(c.pattern) << " " << wide_to_utf8(c.name);
}

TEST(ZipUtilities, TheWildcardMatcher) {
  // Giving up differs from no match: in these rows it comes back when a star is still looking for
  // its next character as the name ends, as with the d in *b*d against abc. Without a star, a name
  // that is too short is a plain no match.
  const struct {
    const wchar_t* pattern;
    const wchar_t* name;
    int result;
  } cases[] = {
      {L"*x", L"", kWildcardGiveUp},
      {L"a?c", L"abc", kWildcardMatch},
      {L"A?C", L"abc", kWildcardMatch},
      {L"a?c", L"ac", kWildcardNoMatch},
      {L"*b*d", L"abc", kWildcardGiveUp},
      {L"", L"", kWildcardMatch},
      {L"", L"a", kWildcardNoMatch},
  };
  for (const auto& c : cases)
    EXPECT_EQ(util_wildcard_match(FidString(c.pattern), FidString(c.name)), c.result)
        << wide_to_utf8(c.pattern) << " " << wide_to_utf8(c.name);
}

TEST(ZipUtilities, DotsInTheLastComponent) {
  EXPECT_TRUE(last_component_has_dot(FidString(L"dir\\a.b")));
  // The dot belongs to the folder, so it must not count; in the next case a dot at the very end
  // does.
  EXPECT_FALSE(last_component_has_dot(FidString(L"dir.d\\ab")));
  EXPECT_TRUE(last_component_has_dot(FidString(L"a.")));
  EXPECT_FALSE(last_component_has_dot(FidString(L"")));
}

}  // namespace

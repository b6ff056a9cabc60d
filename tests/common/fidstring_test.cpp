/*
 * Checks FidString from the outside: its text, its null state, and where the text is stored. Up to
 * twelve characters lie inside the object; longer texts lie in counted blocks that copies share
 * until one of them is edited. Most edits are checked twice, by a table of fixed cases and by a
 * long random run against std::wstring. Misuse is expected to end in a failure service, which the
 * test double turns into an exception. The code-page cases hold for ANSI 1252 and OEM 437 and
 * check for that setup first.
 */
#include "fidstring.h"

#include "failure_double.h"

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Gives a null string a visible text of its own, so a comparison tells null from empty and a
// failed check prints which one it met.
std::wstring text_of(const FidString& s) {
  return s.IsValid() ? std::wstring(s.GetData(), size_t(s.GetLength())) : L"<null>";
}

// The code-page cases below assume the prefix's Western European setup.
TEST(CodePages, PrefixUsesAnsi1252AndOem437) {
  EXPECT_EQ(1252u, GetACP());
  EXPECT_EQ(437u, GetOEMCP());
}

TEST(FidString, NullAndEmptyDiffer) {
  FidString null_string(0), empty;
  EXPECT_FALSE(null_string.IsValid());
  EXPECT_TRUE(empty.IsValid());
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(null_string.IsEmpty());
  EXPECT_FALSE(null_string == empty);
  // Null is a state of its own that sorts before the empty string; neither equals the other.
  EXPECT_TRUE(null_string < empty);
  EXPECT_FALSE(empty < null_string);
  EXPECT_TRUE(null_string == FidString(0));
  EXPECT_FALSE(FidString(static_cast<const char*>(nullptr), CodePage::kAnsi).IsValid());
  EXPECT_FALSE(FidString(static_cast<const wchar_t*>(nullptr)).IsValid());
  EXPECT_TRUE(FidString("", CodePage::kAnsi).IsEmpty());
  EXPECT_TRUE(FidString(L"").IsEmpty());
  // A repeat count of zero or less gives a null string, not an empty one.
  EXPECT_FALSE(FidString(L'x', 0).IsValid());
  EXPECT_FALSE(FidString('x', -1, CodePage::kAnsi).IsValid());
  EXPECT_EQ(L"xxx", text_of(FidString('x', 3, CodePage::kAnsi)));
  EXPECT_EQ(L"ab", text_of(FidString("abcdef", 2, CodePage::kAnsi)));
  // Null strings compare by the null-pointer rules of the text operators.
  EXPECT_TRUE(null_string == static_cast<const wchar_t*>(nullptr));
  // The two pointer types follow different rules: a null wide pointer equals the null string and
  // not the empty one, while a null narrow pointer equals the empty string.
  EXPECT_FALSE(empty == static_cast<const wchar_t*>(nullptr));
  EXPECT_TRUE(empty == static_cast<const char*>(nullptr));
  EXPECT_FALSE(null_string == "");
}

TEST(FidString, ShortTextsStayInsideTheObject) {
  // Twelve characters is the longest text that stays inline; the thirteenth forces a block.
  FidString twelve(L"abcdefghijkl"), thirteen(L"abcdefghijklm");
  EXPECT_TRUE(twelve.IsInline());
  EXPECT_FALSE(twelve.HasBlock());
  EXPECT_TRUE(thirteen.HasBlock());
  // Storage follows the length in both directions: 13 characters less one is 12, so the text moves
  // back inside the object, and the two appended below make 14 and need a block again.
  thirteen.DropLastChar();
  EXPECT_TRUE(thirteen.IsInline());
  EXPECT_EQ(L"abcdefghijkl", text_of(thirteen));
  thirteen.Append(L"mn");
  EXPECT_TRUE(thirteen.HasBlock());
  EXPECT_EQ(L"abcdefghijklmn", text_of(thirteen));

  FidString padded(L"  abcdefghijkl  ");
  // The padded text has 2 + 12 + 2 = 16 characters and so starts in a block; after both trims the
  // 12 that remain must be inline.
  padded.TrimLeft().TrimRight();
  EXPECT_TRUE(padded.IsInline());
  EXPECT_EQ(L"abcdefghijkl", text_of(padded));

  // Appending to a null string gives a text of its own.
  FidString grown(0);
  grown.Append(L"abcdefghijklmnopqrst");
  EXPECT_EQ(20, grown.GetLength());
  EXPECT_TRUE(grown.HasBlock());
  EXPECT_EQ(1, grown.GetRefCount());
  for (const FidString* s : {&twelve, &thirteen, &padded, &grown})
    EXPECT_TRUE(s->IsConsistent());
}

TEST(FidString, CopiesShareBlocksUntilTheCountIsFull) {
  FidString original(L"a text long enough for a block");
  // The original holds one reference and the vector the other kMaxRefCount - 1, which fills the
  // count exactly.
  std::vector<FidString> copies(FidString::kMaxRefCount - 1, original);
  EXPECT_EQ(FidString::kMaxRefCount, original.GetRefCount());
  EXPECT_EQ(original.GetData(), copies.back().GetData());
  // With the count full, a further copy gets a block of its own with a count of 1, and the
  // original's count does not move. Assignment below takes the same way out.
  FidString one_more(original);
  EXPECT_NE(original.GetData(), one_more.GetData());
  EXPECT_EQ(1, one_more.GetRefCount());
  EXPECT_EQ(FidString::kMaxRefCount, original.GetRefCount());
  FidString assigned;
  assigned = original;
  EXPECT_NE(original.GetData(), assigned.GetData());
  EXPECT_TRUE(assigned == original);
  copies.clear();
  // Neither one_more nor assigned shares the original's block, so clearing the vector leaves the
  // original as its one holder.
  EXPECT_EQ(1, original.GetRefCount());
}

// Each edit applied to one of two strings sharing a block.
TEST(FidString, EditingOneCopyNeverChangesTheOther) {
  // The edits are lambdas without captures, so they convert to plain function pointers and fit in
  // a table.
  struct Edit {
    const char* name;
    void (*apply)(FidString&);
    const wchar_t* expected;
  };
  // Each expected text differs from the starting one except in the ToForwardSlashes row. That row
  // turns the slash into a backslash first, because the starting text has no backslash to convert.
  const Edit edits[] = {
      {"SetAt", [](FidString& s) { s.SetAt(0, L'X'); }, L"Xixed Case Text/Path"},
      {"MakeUpper", [](FidString& s) { s.MakeUpper(); }, L"MIXED CASE TEXT/PATH"},
      {"MakeLower", [](FidString& s) { s.MakeLower(); }, L"mixed case text/path"},
      {"FoldCase", [](FidString& s) { s.FoldCase(true, false, true); }, L"Mixed case text/path"},
      {"ReplaceChar", [](FidString& s) { s.ReplaceChar(L'e', L'3'); }, L"Mix3d Cas3 T3xt/Path"},
      {"SlashesToBackslashes", [](FidString& s) { s.SlashesToBackslashes(); },
       L"Mixed Case Text\\Path"},
      {"ToForwardSlashes", [](FidString& s) { s.SlashesToBackslashes().ToForwardSlashes(); },
       L"Mixed Case Text/Path"},
      {"DropFirstChar", [](FidString& s) { s.DropFirstChar(); }, L"ixed Case Text/Path"},
      {"Append", [](FidString& s) { s.Append(L"!"); }, L"Mixed Case Text/Path!"},
      {"Resize", [](FidString& s) { s.Resize(15); }, L"Mixed Case Text"},
      {"TranslateChars", [](FidString& s) { s.TranslateChars(L"ie", L"IE"); },
       L"MIxEd CasE TExt/Path"},
  };
  for (const Edit& e : edits) {
    FidString a(L"Mixed Case Text/Path");
    FidString b(a);
    // The text has 20 characters, so both strings must point at one block here. If they did not,
    // the checks below would pass without testing copy on write, so the test stops.
    ASSERT_EQ(a.GetData(), b.GetData());
    e.apply(b);
    EXPECT_EQ(L"Mixed Case Text/Path", text_of(a)) << e.name;
    EXPECT_EQ(e.expected, text_of(b)) << e.name;
    EXPECT_TRUE(a.IsConsistent() && b.IsConsistent()) << e.name;
  }
}

// Random edits on a pool of strings that share blocks, against std::wstring
// as the model: every string keeps its own text and its invariants through
// moves between inline and block storage, sharing and copy on write.
TEST(FidString, RandomEditsMatchAModel) {
  const int kPool = 8;
  std::vector<FidString> strings(kPool);
  std::vector<std::wstring> model(kPool);
  // A fixed seed makes a failing step number meaningful on the next run. The shift drops the low
  // bits, which repeat in short cycles in a generator of this kind. The argument n must not be
  // zero; the callers pass at least 2 or, for SetAt, the length of a text known not to be empty.
  uint32_t x = 2024;
  auto next = [&x](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % n;
  };
  for (int step = 0; step < 20000; step++) {
    // i and j may be equal, so assigning a string to itself and appending it to itself are part of
    // the run.
    const size_t i = next(kPool), j = next(kPool);
    FidString& s = strings[i];
    std::wstring& m = model[i];
    switch (next(9)) {
      case 0: {  // share another string's text
        s = strings[j];
        m = model[j];
        break;
      }
      case 1: {
        // The length runs from 0 to 19, so empty pieces occur and one append can cross the inline
        // limit of 12.
        std::wstring piece(next(20), wchar_t(L'a' + next(26)));
        s.Append(piece.c_str());
        m += piece;
        break;
      }
      case 2:
        s.DropFirstChar();
        if (!m.empty())
          m.erase(0, 1);
        break;
      case 3:
        s.DropLastChar();
        if (!m.empty())
          m.pop_back();
        break;
      case 4: {
        // The start runs from 0 to one past the length: for a text of 3 it is 0 to 4. MidFrom
        // gives an empty text for a start at or beyond the end, but substr throws for 4, hence the
        // test on the model's side.
        const int start = int(next(uint32_t(m.size()) + 2));
        s = s.MidFrom(start);
        m = size_t(start) >= m.size() ? std::wstring() : m.substr(size_t(start));
        break;
      }
      case 5:
        if (!m.empty()) {
          const int at = int(next(uint32_t(m.size())));
          s.SetAt(at, L'#');
          m[size_t(at)] = L'#';
        }
        break;
      case 6: {
        s.Append(strings[j]);
        m += model[j];
        break;
      }
      case 7: {
        const int n = int(next(30));
        s.Resize(n);
        // Growing leaves positions whose content the model cannot know, so each is written before
        // the comparison. From length 3 to n = 5 the loop sets 3 and 4; when the text shrinks it
        // does not run.
        for (int k = int(m.size()); k < n; k++)
          s.SetAt(k, L'-');
        m.resize(size_t(n), L'-');
        break;
      }
      case 8:
        s.ReplaceChar(L'#', L'+');
        std::replace(m.begin(), m.end(), L'#', L'+');
        break;
    }
    // The whole pool is checked after each step, not just the edited string, because a missing
    // copy on write would show up in another string that shares the block.
    for (int k = 0; k < kPool; k++) {
      ASSERT_EQ(model[size_t(k)], std::wstring(strings[size_t(k)].GetData(),
                                               size_t(strings[size_t(k)].GetLength())))
          << "step " << step << " string " << k;
      ASSERT_TRUE(strings[size_t(k)].IsConsistent()) << "step " << step;
      // Storage must depend on the length alone: a text that shrank to 12 or fewer has to have
      // left its block, whatever edit shortened it.
      ASSERT_EQ(model[size_t(k)].size() <= 12, strings[size_t(k)].IsInline());
    }
  }
}

TEST(FidString, AssignmentAndAppendWithThemselves) {
  FidString s(L"0123456789abcdef");
  s = s;
  EXPECT_EQ(L"0123456789abcdef", text_of(s));
  // The source is the string being changed: growing from 16 to 32 characters must not lose the old
  // text before it has been copied.
  s.Append(s);
  EXPECT_EQ(L"0123456789abcdef0123456789abcdef", text_of(s));
  // Here too the source pointer lies in the string's own storage, four characters in, so the three
  // characters 456 must survive the replacement of the text that holds them.
  s.AssignChars(s.GetData() + 4, 3);
  EXPECT_EQ(L"456", text_of(s));
  FidString empty, null_string(0);
  empty.Append(null_string);
  // Adding null to an empty string gives null, while adding null to a string with text leaves that
  // text as it was, as the sum with "a" shows.
  EXPECT_FALSE(empty.IsValid());
  EXPECT_FALSE((FidString() + FidString(0)).IsValid());
  EXPECT_EQ(L"ab", text_of(FidString(L"a") + FidString(0) + L"b"));
  EXPECT_EQ(L"x\\y", text_of(L"x" + FidString(L"\\") + 'y'));
  // Byte 0x82 is é in code page 437, so Plus gives "aé", MidFrom(1) leaves "é" and the last sum
  // makes "éa".
  EXPECT_EQ(L"éa", text_of(FidString(L"a").Plus('\x82', CodePage::kOem).MidFrom(1) + L"a"));
}

// Equality, and an ordering that is a strict weak order consistent with it,
// over every text of up to three characters from an alphabet that holds both
// separators, the characters whose codes lie between them, both cases and a
// digit.
TEST(FidString, OrderingIsAStrictWeakOrderConsistentWithEquality) {
  // Comparison ignores case and treats the two separators as one character, and the ordering has
  // to agree with that.
  EXPECT_TRUE(FidString(L"C:\\Dir/File") == FidString(L"c:/dir\\file"));
  EXPECT_TRUE(FidString(L"abc") < FidString(L"ABD"));
  EXPECT_TRUE(FidString(L"ab") < FidString(L"abc"));
  EXPECT_TRUE(FidString(L"ab") < "abc");
  EXPECT_TRUE("ABC" > FidString(L"ab"));
  EXPECT_TRUE(L"ab/" >= FidString(L"AB\\"));
  EXPECT_TRUE(FidString(0) < static_cast<const char*>(""));

  // The set holds 2 texts without characters, 7 of one, 49 of two and 7 * 7 * 4 = 196 of three,
  // 254 in all. The third character comes from four of the seven, which keeps the triple loop
  // below affordable.
  const wchar_t alphabet[] = L"aA/\\[_0";
  std::vector<FidString> all{FidString(0), FidString()};
  for (wchar_t c1 : std::wstring(alphabet)) {
    all.push_back(FidString(c1, 1));
    for (wchar_t c2 : std::wstring(alphabet)) {
      all.push_back(FidString(c1, 1) + c2);
      for (wchar_t c3 : std::wstring(L"a/\\["))
        all.push_back(FidString(c1, 1) + c2 + c3);
    }
  }
  const size_t n = all.size();
  // Holds the sign of each comparison, so the roughly 16 million triples below read a table filled
  // by some 64,500 comparisons.
  std::vector<int> cmp(n * n);
  for (size_t i = 0; i < n; i++)
    for (size_t j = 0; j < n; j++) {
      int c = CompareFidStrings(all[i], all[j]);
      cmp[i * n + j] = c < 0 ? -1 : c > 0 ? 1 : 0;
      ASSERT_EQ(c == 0, all[i] == all[j]) << i << " " << j;
      ASSERT_EQ(c < 0, all[i] < all[j]);
      // Swapping the two sides must reverse the sign, or give equality both ways.
      ASSERT_EQ(-cmp[i * n + j], c == 0 ? 0 : (CompareFidStrings(all[j], all[i]) < 0 ? -1 : 1));
    }
  for (size_t i = 0; i < n; i++)
    for (size_t j = 0; j < n; j++)
      for (size_t k = 0; k < n; k++) {
        int ij = cmp[i * n + j], jk = cmp[j * n + k], ik = cmp[i * n + k];
        if (ij <= 0 && jk <= 0) {
          ASSERT_LE(ik, 0) << text_of(all[i]) << " " << text_of(all[j]) << " "
                           << text_of(all[k]);
        }
        // Equality must carry over as well. The check above would accept a = b and b = c with a <
        // c, which breaks sorting and searching by this order.
        if (ij == 0 && jk == 0) {
          ASSERT_EQ(0, ik);
        }
      }
}

TEST(FidString, ContainsPartUsesThePathRule) {
  struct Case {
    const wchar_t* text;
    const wchar_t* part;
    PartPosition position;
    bool expected;
  };
  const PartPosition start = PartPosition::kStart, end = PartPosition::kEnd,
                     anywhere = PartPosition::kAnywhere;
  // A match ignores case and the kind of separator, so "R/F" is found in "C:\dir\f". An empty or
  // null part is contained in the texts tried with it, even null in null, but a null text does not
  // contain "abc".
  const Case cases[] = {
      {L"xyzabc", L"abc", end, true},        {L"xyzabc", L"ABC", end, true},
      {L"xyzabc", L"xyz", end, false},       {L"C:\\dir\\f", L"c:/DIR", start, true},
      {L"C:\\dir\\f", L"dir", start, false}, {L"C:\\dir\\f", L"R/F", anywhere, true},
      {L"abc", L"abcd", start, false},       {L"abc", L"", start, true},
      {nullptr, L"abc", end, false},         {L"abc", nullptr, end, true},
      {nullptr, nullptr, anywhere, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, FidString(c.text).ContainsPart(FidString(c.part), c.position))
        << (c.text ? c.text : L"<null>") << " / " << (c.part ? c.part : L"<null>");
  // A position cast from 3 must be reported, not answered with true or false.
  EXPECT_INTERNAL_FAILURE(FidString(L"abc").ContainsPart(FidString(L"b"), PartPosition(3)),
                          "assert", "fidstring");
}

TEST(FidString, Search) {
  // The characters stand at 0 to 6: a, /, b, \, c, /, b. Find compares them exactly, unlike the
  // comparison operators, so "B" is not found and a slash does not match the backslash at 3.
  FidString s(L"a/b\\c/b");
  EXPECT_EQ(2, s.Find(FidString(L"b"), 0));
  EXPECT_EQ(6, s.Find(L"b", 3));
  EXPECT_EQ(-1, s.Find(L"B", 0));  // exact characters
  // An empty part is found at the start position itself, here 4, but not when the start equals the
  // length, 7. A null part is not found at all.
  EXPECT_EQ(4, s.Find(FidString(), 4));
  EXPECT_EQ(-1, s.Find(FidString(0), 0));
  EXPECT_EQ(-1, s.Find(L"", 7));
  EXPECT_EQ(1, s.Find("/b", 0, CodePage::kAnsi));
  EXPECT_EQ(5, s.FindChar(L'/', 2));
  // A start beyond the end counts as the end, so the search back from 100 finds the slash at 5;
  // from 4 it finds the one at 1.
  EXPECT_EQ(5, s.ReverseFindChar(L'/', 100));
  EXPECT_EQ(1, s.ReverseFindChar(L'/', 4));
  EXPECT_EQ(-1, s.ReverseFindChar(L'/', 0));
  EXPECT_EQ(-1, FidString(0).ReverseFindChar(L'/', 3));
  EXPECT_TRUE(s.ContainsAnyOf(L"x\\"));
  EXPECT_FALSE(s.ContainsAnyOfNarrow("xyz", CodePage::kAnsi));
  // The terminating zero does not count as a character of the text.
  EXPECT_FALSE(FidString().ContainsChar(0));
  EXPECT_INTERNAL_FAILURE(s.Find(L"b", -1), "assert", "fidstring");
  EXPECT_INTERNAL_FAILURE(s.ReverseFindChar(L'b', -1), "assert", "fidstring");
}

TEST(FidString, EditsThatRebuildTheText) {
  // The edits here take no arguments and return the string, so one member pointer type covers the
  // table. A null input starts from a null string, and a null result is written as "<null>".
  struct Case {
    const char* name;
    const wchar_t* input;
    FidString& (FidString::*edit)();
    const wchar_t* expected;
  };
  // The trims remove spaces but stop at a tab. StripQuotes needs a full pair, so a lone quote
  // stays, and AddQuotes leaves a text that is already quoted inside its blanks. ToForwardSlashes
  // keeps backslashes in the leading server and share part, even turning "\\server/share" back to
  // them, and changes the rest.
  const Case cases[] = {
      {"EnsureTrailingSeparator", L"", &FidString::EnsureTrailingSeparator, L"\\"},
      {"EnsureTrailingSeparator", L"C:", &FidString::EnsureTrailingSeparator, L"C:\\"},
      {"EnsureTrailingSeparator", L"C:/", &FidString::EnsureTrailingSeparator, L"C:/"},
      {"EnsureTrailingSeparator", nullptr, &FidString::EnsureTrailingSeparator, L"\\"},
      {"EnsureTrailingDot", L"", &FidString::EnsureTrailingDot, L"."},
      {"EnsureTrailingDot", L"a.", &FidString::EnsureTrailingDot, L"a."},
      {"RemoveTrailingDot", L"a..", &FidString::RemoveTrailingDot, L"a."},
      {"TrimLeft", L" \t x ", &FidString::TrimLeft, L"\t x "},
      {"TrimRight", L" x\t  ", &FidString::TrimRight, L" x\t"},
      {"TrimRight", L"    ", &FidString::TrimRight, L""},
      {"StripQuotes", L"  \"a b\" ", &FidString::StripQuotes, L"a b"},
      {"StripQuotes", L"\"a b", &FidString::StripQuotes, L"\"a b"},
      {"StripQuotes", L"\"", &FidString::StripQuotes, L"\""},
      {"AddQuotes", L"", &FidString::AddQuotes, L"\"\""},
      {"AddQuotes", nullptr, &FidString::AddQuotes, L"\"\""},
      {"AddQuotes", L"a b", &FidString::AddQuotes, L"\"a b\""},
      {"AddQuotes", L" \"a\" ", &FidString::AddQuotes, L" \"a\" "},
      {"DropFirstChar", L"", &FidString::DropFirstChar, L""},
      {"DropLastChar", nullptr, &FidString::DropLastChar, L"<null>"},
      {"ToForwardSlashes", L"\\\\server\\share\\dir\\file", &FidString::ToForwardSlashes,
       L"\\\\server\\share/dir/file"},
      {"ToForwardSlashes", L"\\\\server/share", &FidString::ToForwardSlashes,
       L"\\\\server\\share"},
      {"ToForwardSlashes", L"c:\\dir/file", &FidString::ToForwardSlashes, L"c:/dir/file"},
      {"ToForwardSlashes", L"c:/dir/file", &FidString::ToForwardSlashes, L"c:/dir/file"},
  };
  for (const Case& c : cases) {
    FidString s(c.input);
    (s.*c.edit)();
    EXPECT_EQ(c.expected, text_of(s)) << c.name << " of " << (c.input ? c.input : L"<null>");
    EXPECT_TRUE(s.IsConsistent());
  }
}

TEST(FidString, CharacterEdits) {
  FidString s(L"abba");
  // The pairs are applied one after the other over the whole text: a to b gives "bbbb", then b to
  // a gives "aaaa". A single pass would have given "baab".
  s.TranslateChars(L"ab", L"ba");
  EXPECT_EQ(L"aaaa", text_of(s));
  // The two character lists must have the same length.
  EXPECT_INTERNAL_FAILURE(s.TranslateChars(L"ab", L"b"), "assert", "fidstring");
  FidString narrow(L"a-b_c");
  narrow.TranslateNarrowChars("-_", "..", CodePage::kAnsi);
  EXPECT_EQ(L"a.b.c", text_of(narrow));

  // The result has exactly the length asked for: from 3, one character is left and four fillers
  // make up 5. A start beyond the end gives fillers alone.
  EXPECT_EQ(L"d****", text_of(FidString(L"abcd").MidPadded(3, 5, '*', CodePage::kAnsi)));
  EXPECT_EQ(L"***", text_of(FidString(L"abcd").MidPadded(7, 3, '*', CodePage::kAnsi)));
  EXPECT_EQ(L"bc", text_of(FidString(L"abcd").MidPadded(1, 2, '*', CodePage::kAnsi)));
  EXPECT_EQ(L"cd", text_of(FidString(L"abcd").MidFrom(2)));
  // A start equal to the length is allowed and gives an empty text; a negative start is reported.
  EXPECT_TRUE(FidString(L"abcd").MidFrom(4).IsEmpty());
  EXPECT_INTERNAL_FAILURE(FidString(L"abcd").MidFrom(-1), "assert", "fidstring");

  // Case edits follow the locale's classification (the programs set it from
  // the system locale: Western European here).
  ASSERT_EQ(1252u, GetACP());
  FidString accented(L"\u00e9t\u00e9 MIT \u00c4");
  accented.MakeUpper();
  EXPECT_EQ(L"\u00c9T\u00c9 MIT \u00c4", text_of(accented));
  // With all three flags set, the first character stays a capital and the rest goes to lower case,
  // Ä and MIT included.
  accented.FoldCase(true, true, true);
  EXPECT_EQ(L"\u00c9t\u00e9 mit \u00e4", text_of(accented));
  FidString mixed(L"Mixed");
  mixed.FoldCase(true, true, false);
  EXPECT_EQ(L"Mixed", text_of(mixed));
  mixed.FoldCase(false, false, false);
  EXPECT_EQ(L"Mixed", text_of(mixed));
}

TEST(FidString, Predicates) {
  EXPECT_TRUE(FidString(L"..").IsDotOrDotDot());
  EXPECT_FALSE(FidString(L"...").IsDotOrDotDot());
  EXPECT_TRUE(FidString(L"/").IsSeparator());
  EXPECT_TRUE(FidString(L"z:").IsDriveSpec());
  EXPECT_FALSE(FidString(L"1:").IsDriveSpec());
  // A root is the server and share alone: a trailing separator, a further folder or a missing
  // share rules it out.
  EXPECT_TRUE(FidString(L"\\\\srv\\share").IsUncRoot());
  EXPECT_FALSE(FidString(L"\\\\srv\\share\\").IsUncRoot());
  EXPECT_FALSE(FidString(L"\\\\srv\\share\\d").IsUncRoot());
  EXPECT_FALSE(FidString(L"\\\\srv").IsUncRoot());
  EXPECT_TRUE(FidString(L" \"x\"  ").IsQuoted());
  EXPECT_FALSE(FidString(L"\"").IsQuoted());
  EXPECT_TRUE(FidString(L"a b").ContainsBlank());
  EXPECT_FALSE(FidString(L"a\tb").ContainsBlank());
  EXPECT_TRUE(FidString(L"C:\\Dir.x").IsAlphaPath());
  EXPECT_FALSE(FidString(L"C:\\Dir1").IsAlphaPath());
  EXPECT_TRUE(FidString(L"C:\\Dir1").IsAlnumPath());
  EXPECT_FALSE(FidString(L"C:\\Dir 1").IsAlnumPath());
  EXPECT_FALSE(FidString().IsAlnumPath());
  // Digits and hyphens do not count against either case, so "123" below passes both the no-upper
  // and the no-lower test; an empty string fails HasNoLowerCase.
  EXPECT_TRUE(FidString(L"abc1-\u00e9").IsAllLowerCase());
  EXPECT_FALSE(FidString(L"abC").IsAllLowerCase());
  EXPECT_TRUE(FidString(L"AB1-\u00c9").IsAllUpperCase());
  EXPECT_TRUE(FidString(L"123").HasNoUpperCase());
  EXPECT_TRUE(FidString(L"123").HasNoLowerCase());
  EXPECT_FALSE(FidString().HasNoLowerCase());
}

TEST(FidString, CharacterAccessChecksItsIndex) {
  FidString s(L"abc");
  EXPECT_EQ(L'c', s[2]);
  // Reading at the length gives the terminating zero; one further, or a negative index, is
  // reported. These reports name fidstring.h, not fidstring as SetAt's does.
  EXPECT_EQ(0, s[3]);
  EXPECT_EQ(L'a', s.GetFirstChar());
  EXPECT_EQ('c', s.GetLastCharNarrow(CodePage::kAnsi));
  EXPECT_EQ(0, FidString().GetLastChar());
  EXPECT_INTERNAL_FAILURE(s[4], "assert", "fidstring.h");
  EXPECT_INTERNAL_FAILURE(s[-1], "assert", "fidstring.h");
  EXPECT_INTERNAL_FAILURE(FidString(0)[0], "assert", "fidstring.h");
  // Writing is stricter than reading: index 3 is the terminator's place and must not be
  // overwritten.
  EXPECT_INTERNAL_FAILURE(s.SetAt(3, L'x'), "assert", "fidstring");
  EXPECT_INTERNAL_FAILURE(s.Resize(-1), "assert", "fidstring");
  EXPECT_INTERNAL_FAILURE(s.AppendWideN(nullptr, 2), "assert", "fidstring");
  EXPECT_INTERNAL_FAILURE(s.Append(static_cast<const char*>(nullptr)), "assert", "fidstring");
  // A size whose byte count would wrap around is refused before allocation.
  EXPECT_INTERNAL_FAILURE(s.Resize(0x7FFFFFFF), "assert", "fidstring");
  EXPECT_INTERNAL_FAILURE(FidString::AllocateBlock(0x7FFFFFFE), "assert", "fidstring");
  s.Resize(1);
  EXPECT_EQ(L"a", text_of(s));
  // A caller that wrote into the buffer.
  FidString buffer(L"long enough for a block");
  // GetData gives direct access to the characters, so the block must belong to this string alone
  // before a write, or each string sharing it would change too.
  buffer.MakeUnique();
  buffer.GetData()[4] = 0;
  // The zero at index 4 ends the text early, but the stored length knows nothing of it. SyncLength
  // measures again, finds 4 and moves the short text inside the object.
  buffer.SyncLength();
  EXPECT_EQ(L"long", text_of(buffer));
  EXPECT_TRUE(buffer.IsInline());
}

TEST(FidString, NarrowViewsComeFromARingOfSix) {
  FidString s(L"first");
  const char* first = s.GetAnsi();
  EXPECT_STREQ("first", first);
  // A view stays readable after its string is gone, but not forever: views 0 to 4 take the other
  // five buffers and view 5 comes back to the first, turning "first" into "f".
  const char* views[6];
  for (int i = 0; i < 6; i++)
    views[i] = FidString(L'a' + wchar_t(i), 1).GetAnsi();
  EXPECT_EQ(first, views[5]);
  EXPECT_STREQ("f", first);
  for (int i = 0; i < 5; i++)
    EXPECT_NE(first, views[i]);
  EXPECT_STREQ("", FidString(0).GetAnsi());
}

TEST(FidString, NarrowViewsHoldAtMost5000Characters) {
  // The limit counts characters without the terminator: 5000 fit, and 5001 must be reported, not
  // cut short.
  FidString fits(L'x', 5000), too_long(L'x', 5001);
  EXPECT_EQ(5000u, strlen(fits.GetAnsi()));
  EXPECT_EQ(5000, fits.GetAnsiLength());
  EXPECT_INTERNAL_FAILURE(too_long.GetAnsi(), "overrun", "fidstring");
  EXPECT_INTERNAL_FAILURE(too_long.GetOem(), "overrun", "fidstring");
}

TEST(FidString, CodePageConversions) {
  ASSERT_EQ(1252u, GetACP()) << "the cases below are written for code page 1252";
  ASSERT_EQ(437u, GetOEMCP()) << "the cases below are written for code page 437";
  // U+00E9 is 0xE9 in code page 1252 and 0x82 in code page 437.
  FidString e(L"caf\u00e9");
  EXPECT_STREQ("caf\xe9", e.GetAnsi());
  EXPECT_STREQ("caf\x82", e.GetOem());
  EXPECT_EQ(L"caf\u00e9", text_of(FidString("caf\x82", CodePage::kOem)));
  EXPECT_EQ(L"caf\u00e9", text_of(FidString("caf\xe9", CodePage::kAnsi)));
  EXPECT_EQ(L'\u00e9', NarrowCharToWide('\x82', CodePage::kOem));
  EXPECT_EQ('\xe9', WideCharToNarrow(L'\u00e9', CodePage::kAnsi));
  EXPECT_EQ('\x82', e.GetLastCharNarrow(CodePage::kOem));
  EXPECT_TRUE(e.ContainsNarrowChar('\x82', CodePage::kOem));
  // Byte 0xC9 is É in code page 1252, so equality ignores case for accented letters too, and a
  // narrow text without a code page is read as ANSI.
  EXPECT_TRUE(e == "CAF\xc9");
  e.SetAtNarrow(0, '\x80', CodePage::kAnsi);  // the euro sign in 1252
  EXPECT_EQ(L'\u20ac', e[0]);
  wchar_t out[8];
  // A length of -1 means up to and including the terminator, so "ab" and one more character give
  // 4.
  EXPECT_EQ(4, FidString::ConvertNarrow(out, "ab\x82", -1, CodePage::kOem));
  EXPECT_EQ(L'\u00e9', out[2]);

  NarrowToWideBuffer wide("x\x82", CodePage::kOem);
  EXPECT_EQ(2, wide.GetLength());
  EXPECT_EQ(L'\u00e9', wide[1]);
  // The copy has its own characters. Its length is 2, so index 2 reads the terminator and index 3
  // is reported.
  NarrowToWideBuffer copy(wide);
  EXPECT_NE(wide.GetData(), copy.GetData());
  EXPECT_EQ(0, copy[2]);
  EXPECT_INTERNAL_FAILURE(copy[3], "assert", "fidstring");
  copy.Free();
  EXPECT_EQ(nullptr, copy.GetData());

  NarrowTextCopy oem(FidString(L"\u00e9"), CodePage::kOem),
      ansi(FidString(L"\u00e9"), CodePage::kAnsi);
  EXPECT_STREQ("\x82", oem.GetData());
  EXPECT_STREQ("\xe9", ansi.GetData());
  // A null pointer stays null here, unlike the narrow view of a null string, which is an empty
  // text.
  EXPECT_EQ(nullptr, NarrowTextCopy(static_cast<const char*>(nullptr)).GetData());
}

}  // namespace

/*
 * Tests the splitting of a command line into tokens and the helpers for heap text. The tokenizer
 * reads its first token in the constructor, so callers fetch that one with GetToken and the later
 * ones with Next, as tokens_of does. A quote that is not closed is reported by a thrown int.
 */
#include "heaptext.h"
#include "tkcmdl.h"

#include "failure_double.h"

#include <string>
#include <vector>

namespace {

std::wstring text_of(const FidString& s) {
  return s.IsValid() ? std::wstring(s.GetData(), size_t(s.GetLength())) : L"<null>";
}

// Every token of a line: the first from the constructor, then Next.
std::vector<std::wstring> tokens_of(const wchar_t* line) {
  CommandLineTokenizer tokenizer{FidString(line)};
  std::vector<std::wstring> tokens;
  FidString token;
  tokenizer.GetToken(&token);
  // A blank line leaves the first token without text, and it must not count as a token.
  if (token.HasText())
    tokens.push_back(text_of(token));
  while (tokenizer.Next(&token))
    tokens.push_back(text_of(token));
  return tokens;
}

TEST(CommandLineTokenizer, Tokens) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> tokens;
  };
  // Quotes stay in the token, and a closing quote ends it even without a blank. A quote inside a
  // token has no such effect, so -o"C:\a b" splits at the blank. In a network path blanks belong
  // to the server and share names but end the token after that. A tab does not separate.
  const Case cases[] = {
      {L"   a  \"b c\"  \\\\srv\\sh are\\x y   ", {L"a", L"\"b c\"", L"\\\\srv\\sh are\\x", L"y"}},
      {L"    ", {}},
      {L"", {}},
      {L"\"x\"y", {L"\"x\"", L"y"}},
      {L"a\tb c", {L"a\tb", L"c"}},
      {L"\\\\my server\\my share\\dir x", {L"\\\\my server\\my share\\dir", L"x"}},
      {L"\\\\srv/share\\d", {L"\\\\srv/share\\d"}},
      {L"\\\\", {L"\\\\"}},
      {L"-o\"C:\\a b\" @list", {L"-o\"C:\\a", L"b\"", L"@list"}},
      {L"\"\" next", {L"\"\"", L"next"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.tokens, tokens_of(c.line)) << c.line;
}

TEST(CommandLineTokenizer, TheFirstTokenComesFromTheConstructor) {
  CommandLineTokenizer tokenizer{FidString(L"first second")};
  FidString token;
  tokenizer.GetToken(&token);
  EXPECT_EQ(L"first", text_of(token));
  EXPECT_TRUE(tokenizer.RestLongerThanToken());
  EXPECT_TRUE(tokenizer.Next(&token));
  EXPECT_EQ(L"second", text_of(token));
  // The rest still begins with the current token, so at the last one it is no longer than the
  // token yet not empty; only the failing Next empties it.
  EXPECT_FALSE(tokenizer.RestLongerThanToken());
  EXPECT_FALSE(tokenizer.RestIsEmpty());
  EXPECT_FALSE(tokenizer.Next(&token));
  EXPECT_TRUE(token.IsEmpty());
  EXPECT_TRUE(tokenizer.RestIsEmpty());
  EXPECT_TRUE(tokenizer.Reset(FidString(L" again")));
  tokenizer.GetToken(&token);
  EXPECT_EQ(L"again", text_of(token));
  tokenizer.Clear();
  EXPECT_TRUE(tokenizer.RestIsEmpty());
  EXPECT_FALSE(tokenizer.Reset(FidString(L"   ")));
}

TEST(CommandLineTokenizer, ValuesAttachedToOptions) {
  CommandLineTokenizer attached{FidString(L"-xVALUE rest")};
  FidString value;
  // Skips the two characters of -x and reads on from there. In -x VALUE a blank follows at once,
  // so there is no attached value.
  EXPECT_TRUE(attached.NextAfter(2, &value));
  EXPECT_EQ(L"VALUE", text_of(value));
  EXPECT_TRUE(attached.Next(&value));
  EXPECT_EQ(L"rest", text_of(value));

  CommandLineTokenizer detached{FidString(L"-x VALUE")};
  EXPECT_FALSE(detached.NextAfter(2, &value));
  CommandLineTokenizer quoted{FidString(L"-t\"a b\" z")};
  EXPECT_TRUE(quoted.NextAfter(2, &value));
  EXPECT_EQ(L"\"a b\"", text_of(value));
  FidString rest;
  quoted.GetRest(&rest);
  EXPECT_EQ(L"\"a b\" z", text_of(rest));
  CommandLineTokenizer at_end{FidString(L"-x")};
  EXPECT_FALSE(at_end.NextAfter(2, &value));
}

TEST(CommandLineTokenizer, MissingClosingQuoteThrows998) {
  EXPECT_THROW(
      {
        try {
          CommandLineTokenizer first{FidString(L"\"open")};
        } catch (int code) {
          EXPECT_EQ(998, code);
          // Thrown on because EXPECT_THROW checks only the type, while the catch checks the value.
          throw;
        }
      },
      int);
  // The constructor reads only ok, so the open quote is met in Next.
  CommandLineTokenizer later{FidString(L"ok \"open")};
  FidString token;
  EXPECT_THROW(later.Next(&token), int);
}

TEST(HeapText, DuplicateAndFree) {
  EXPECT_EQ(nullptr, DuplicateText(nullptr));
  char* empty = DuplicateText("");
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0, empty[0]);
  char* copy = DuplicateText("text");
  EXPECT_STREQ("text", copy);
  FreeText(&copy);
  EXPECT_EQ(nullptr, copy);
  // The first call set the pointer to null, so this one passes a null pointer.
  FreeText(&copy);
  FreeText(&empty);
}

}  // namespace

// Command-line tokenizer (see tkcmdl.h).
#include "tkcmdl.h"

#include "check.h"

namespace {

const char kSourceName[] = "tkcmdl";

// Index of the first of `stops` at or after `from` in `s`, or its length.
int scan_to(const FidString& s, int from, const wchar_t* stops) {
  const wchar_t* d = s.GetData();
  const int n = s.GetLength();
  int i = from;
  // wcschr also finds the terminator of `stops`, so a zero character inside the line ends the scan
  // too.
  while (i < n && wcschr(stops, d[i]) == nullptr)
    i++;
  return i;
}

// Index of the first character at or after `from` that is not a blank.
int scan_past_blanks(const FidString& s, int from) {
  const wchar_t* d = s.GetData();
  const int n = s.GetLength();
  while (from < n && d[from] == L' ')
    from++;
  return from;
}

}  // namespace

CommandLineTokenizer::CommandLineTokenizer(const FidString& line) { Reset(line); }

// The first token is read but not consumed: start_ stays at its front until Next or NextAfter
// moves on. A missing closing quote throws from here, and so from the constructor.
bool CommandLineTokenizer::Reset(const FidString& line) {
  line_ = line;
  line_.TrimLeft().TrimRight();
  start_ = 0;
  token_.MakeEmpty();
  return ReadToken();
}

void CommandLineTokenizer::GetToken(FidString* out) const {
  TK_ASSERT(out != nullptr);
  *out = token_;
}

void CommandLineTokenizer::GetRest(FidString* out) const {
  TK_ASSERT(out != nullptr);
  *out = line_.MidFrom(start_);
}

// Steps over the current token, then reads the one behind it. For "-a  b", Reset leaves "-a" at
// start_ 0; Next moves start_ to 4 and gives "b". At the end of the line out is empty.
bool CommandLineTokenizer::Next(FidString* out) {
  TK_ASSERT(out != nullptr);
  out->MakeEmpty();
  ConsumeToken();
  if (RestIsEmpty() || !ReadToken())
    return false;
  *out = token_;
  return token_.HasText();
}

bool CommandLineTokenizer::NextAfter(int skip, FidString* out) {
  TK_ASSERT(out != nullptr && skip >= 0);
  token_.MakeEmpty();
  // skip counts from the front of the current token, and one past the end is clamped. For "-ofoo",
  // skip 2 reads "foo"; for "-o foo" it lands on the blank, so the result is false and out keeps
  // its old value.
  start_ = skip < RestLength() ? start_ + skip : line_.GetLength();
  if (RestIsEmpty() || !ReadToken())
    return false;
  *out = token_;
  return token_.HasText();
}

bool CommandLineTokenizer::RestIsEmpty() const { return RestLength() <= 0; }

bool CommandLineTokenizer::RestLongerThanToken() const {
  return RestLength() > token_.GetLength();
}

void CommandLineTokenizer::Clear() {
  line_.MakeEmpty();
  start_ = 0;
  token_.MakeEmpty();
}

void CommandLineTokenizer::ConsumeToken() {
  if (!token_.HasText())
    return;
  TK_ASSERT(RestLength() >= token_.GetLength());
  // This relies on token_ being an exact slice of line_ from start_, quotes included; a reader
  // that altered the text would make start_ land in the wrong place.
  start_ = scan_past_blanks(line_, start_ + token_.GetLength());
  token_.MakeEmpty();
}

bool CommandLineTokenizer::ReadToken() {
  if (RestIsEmpty())
    return false;
  const wchar_t* rest = line_.GetData() + start_;
  if (rest[0] == L'"')
    return ReadQuoted();
  // Two backslashes with nothing behind them are read as a plain token.
  if (RestLength() > 2 && rest[0] == L'\\' && rest[1] == L'\\')
    return ReadUnc();
  return ReadPlain();
}

bool CommandLineTokenizer::ReadQuoted() {
  int close = line_.FindChar(L'"', start_ + 1);
  if (close < 0)
    throw int(kMissingQuote);
  // The token ends right at the closing quote, blank or not: "a b"c gives the quoted text first
  // and then c.
  token_ = FidString(line_.GetData() + start_, close + 1 - start_);
  return true;
}

bool CommandLineTokenizer::ReadUnc() {
  int i = scan_to(line_, start_ + 2, L"\\");  // the server name
  if (i < line_.GetLength())
    i++;
  i = scan_to(line_, i, L"\\/");  // the share name
  // Blanks end the token only from here on, so \\my server\my share\a b yields \\my server\my
  // share\a. Without a separator after the share name, the token runs to the end of the line.
  i = scan_to(line_, i, L" ");    // the rest of the path
  token_ = FidString(line_.GetData() + start_, i - start_);
  return true;
}

bool CommandLineTokenizer::ReadPlain() {
  token_ = FidString(line_.GetData() + start_, scan_to(line_, start_, L" ") - start_);
  // Empty only when start_ is on a blank, which NextAfter can cause.
  return token_.HasText();
}

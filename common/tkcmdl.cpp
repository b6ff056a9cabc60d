// Command-line tokenizer (see tkcmdl.h).
#include "tkcmdl.h"

#include "check.h"

namespace {

const char kSourceName[] = "TkCmdl";

// Index of the first of `stops` at or after `from` in `s`, or its length.
int scan_to(const FidString& s, int from, const wchar_t* stops) {
  const wchar_t* d = s.GetData();
  const int n = s.GetLength();
  int i = from;
  while (i < n && wcschr(stops, d[i]) == nullptr)
    i++;
  return i;
}

}  // namespace

CommandLineTokenizer::CommandLineTokenizer(const FidString& line) { Reset(line); }

bool CommandLineTokenizer::Reset(const FidString& line) {
  rest_ = line;
  rest_.TrimLeft().TrimRight();
  token_.MakeEmpty();
  return ReadToken();
}

void CommandLineTokenizer::GetToken(FidString* out) const {
  TK_ASSERT(out != nullptr);
  *out = token_;
}

void CommandLineTokenizer::GetRest(FidString* out) const {
  TK_ASSERT(out != nullptr);
  *out = rest_;
}

bool CommandLineTokenizer::Next(FidString* out) {
  TK_ASSERT(out != nullptr);
  out->MakeEmpty();
  ConsumeToken();
  if (!rest_.HasText() || !ReadToken())
    return false;
  *out = token_;
  return token_.HasText();
}

bool CommandLineTokenizer::NextAfter(int skip, FidString* out) {
  TK_ASSERT(out != nullptr);
  token_.MakeEmpty();
  rest_ = rest_.MidFrom(skip);
  if (!rest_.HasText() || !ReadToken())
    return false;
  *out = token_;
  return token_.HasText();
}

bool CommandLineTokenizer::RestIsEmpty() const { return !rest_.HasText(); }

bool CommandLineTokenizer::RestLongerThanToken() const {
  return rest_.GetLength() > token_.GetLength();
}

void CommandLineTokenizer::Clear() {
  rest_.MakeEmpty();
  token_.MakeEmpty();
}

void CommandLineTokenizer::ConsumeToken() {
  if (!token_.HasText())
    return;
  TK_ASSERT(rest_.GetLength() >= token_.GetLength());
  TK_ASSERT(rest_.ContainsPart(token_, 0));
  rest_ = rest_.MidFrom(token_.GetLength());
  rest_.TrimLeft();
  token_.MakeEmpty();
}

bool CommandLineTokenizer::ReadToken() {
  if (!rest_.HasText())
    return false;
  if (rest_[0] == L'"')
    return ReadQuoted();
  if (rest_.GetLength() > 2 && rest_[0] == L'\\' && rest_[1] == L'\\')
    return ReadUnc();
  return ReadPlain();
}

bool CommandLineTokenizer::ReadQuoted() {
  int close = rest_.FindChar(L'"', 1);
  if (close < 0)
    throw int(kMissingQuote);
  token_ = FidString(rest_.GetData(), close + 1);
  return true;
}

bool CommandLineTokenizer::ReadUnc() {
  int i = scan_to(rest_, 2, L"\\");  // the server name
  if (i < rest_.GetLength())
    i++;
  i = scan_to(rest_, i, L"\\/");  // the share name
  i = scan_to(rest_, i, L" ");    // the rest of the path
  token_ = FidString(rest_.GetData(), i);
  return true;
}

bool CommandLineTokenizer::ReadPlain() {
  token_ = FidString(rest_.GetData(), scan_to(rest_, 0, L" "));
  return token_.HasText();
}

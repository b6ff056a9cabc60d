/*
 * Matches names against '*' and '?' patterns with a loop that recurses only at a '*', trying the
 * rest of the pattern at each remaining position of the name. match_wildcards checks both texts
 * and hands their character ranges to match_from. match_name first shortens the DOS-style endings
 * "*.*" and "*.", then reduces the matcher's three results to yes or no.
 */
#include "unzip/wildcard_match.h"

#include "frame/report_sources.h"

#include "failure.h"
#include "fileid.h"

#include <wctype.h>

namespace {

inline wchar_t fold_char(wchar_t c, bool fold) { return fold ? wchar_t(towlower(c)) : c; }

// Literal characters and '?' are consumed in the loop, so the recursion only
// goes one level deeper per '*' of the pattern, never per character of a
// long name.
int match_from(const wchar_t* p, const wchar_t* p_end, const wchar_t* s, const wchar_t* s_end,
               bool fold) {
  for (;;) {
    if (p == p_end)
      return s == s_end ? kWildcardMatch : kWildcardNoMatch;
    wchar_t c = *p++;
    if (c == L'*') {
      if (p == p_end)
        return kWildcardMatch;
      for (; s != s_end; ++s) {
        int r = match_from(p, p_end, s, s_end, fold);
        if (r != kWildcardNoMatch)
          return r;
      }
      // The rest failed at each position up to the end, and an outer '*' moving on would only
      // leave fewer characters to try, so its loop passes this result straight up.
      return kWildcardGiveUp;
    }
    if (s == s_end)
      return kWildcardNoMatch;
    wchar_t d = *s++;
    if (c != L'?' && fold_char(c, fold) != fold_char(d, fold))
      return kWildcardNoMatch;
  }
}

bool ends_with(const FidString& text, const wchar_t* tail, int n) {
  int length = text.GetLength();
  return length >= n && PathTextCompareN(text.GetData() + length - n, tail, n) == 0;
}

}  // namespace

int match_wildcards(const FidString& pattern, const FidString& name, bool fold) {
  if (!pattern.IsValid())
    report_assert_failure(kReportWildcards, kLineBadPattern);
  if (!name.IsValid())
    report_assert_failure(kReportWildcards, kLineBadName);
  const wchar_t* p = pattern.GetData();
  const wchar_t* s = name.GetData();
  return match_from(p, p + pattern.GetLength(), s, s + name.GetLength(), fold);
}

bool match_name(const FidString& name, const FidString& pattern, bool fold) {
  int keep = pattern.GetLength();
  if (ends_with(pattern, L"*.*", 3)) {
    // "read*.*" is matched as "read*", so the dot is no longer required.
    keep -= 2;
  } else if (ends_with(pattern, L"*.", 2)) {
    FileId parsed(name);
    // The dot is about to leave the pattern, so names with an extension must be turned away here.
    if (parsed.IsValid() && parsed.HasExtension())
      return false;
    keep -= 1;
  }
  return match_wildcards(FidString(pattern.GetData(), keep), name, fold) == kWildcardMatch;
}

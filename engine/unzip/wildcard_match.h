// The one wildcard matcher of the engine: '*' and '?' are the only special
// characters, with no classes, no escapes and no rule for separators ('*'
// and '?' match "\" and "/" like any other character). The unzip side
// selects entries with match_name; the zip side's found-file list matches
// host patterns with util_wildcard_match, which is the same matcher with
// folding on.
#pragma once

#include "fidstring.h"

// Results of match_wildcards.
enum : int {
  kWildcardNoMatch = 0,
  kWildcardMatch = 1,
  // No match, and no later start in the name can match either: a '*' that
  // gets this from the rest of the pattern stops trying further positions.
  kWildcardGiveUp = 2,
};

// Matches the whole name against the whole pattern; with `fold`, characters
// are compared after the run-time locale's wide lower-case mapping. A '*'
// never matches an empty rest unless it ends the pattern. Both texts must be
// valid (an invalid one is an internal failure).
int match_wildcards(const FidString& pattern, const FidString& name, bool fold);

// The unzip side's test: a pattern ending in "*.*" matches names with and
// without a dot; one ending in "*." only names without an extension.
bool match_name(const FidString& name, const FidString& pattern, bool fold);

// The zip side's spelling of the matcher: always folding.
inline int util_wildcard_match(const FidString& pattern, const FidString& name) {
  return match_wildcards(pattern, name, true);
}

// The include and exclude patterns that select an extraction's entries.
//
// A pattern without a folder part picks an entry by its file name wherever
// the entry lies ("*.txt" takes "docs\a.txt"); one with a folder part is
// held against the whole stored name. For include patterns the request can
// ask for whole names throughout (ignore folders, or match whole name);
// exclude patterns always follow their own folder part. A pattern without
// '*' or '?' compares as a path (same length, letter case and '\' against
// '/' ignored); one with them goes to the wildcard matcher, folding letter
// case when the request asks for it.
//
// Each pattern remembers whether it has matched anything, so that the run
// can name those that matched nothing.
#pragma once

#include "fidstring.h"

#include <stdint.h>

#include <vector>

class PatternList {
 public:
  enum class Kind { kInclude, kExclude };

  PatternList() = default;
  // The count first names of names; a null name is an internal failure.
  PatternList(Kind kind, const wchar_t* const* names, int32_t count);

  bool empty() const { return patterns_.empty(); }
  size_t size() const { return patterns_.size(); }

  // The first pattern that matches name: its matched mark is set and its
  // index stored in *index (when given); false when none matches.
  bool Match(const FidString& name, bool whole_names, bool fold, int32_t* index);

  // The patterns that matched nothing, in their order.
  std::vector<FidString> Unmatched() const;

 private:
  struct Pattern {
    FidString text;
    bool wildcards;
    bool has_folder;
    bool matched;
  };
  bool Matches(const Pattern& p, const FidString& name, bool whole_names, bool fold) const;

  Kind kind_ = Kind::kInclude;
  std::vector<Pattern> patterns_;
};

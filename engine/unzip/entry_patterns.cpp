// The include and exclude patterns of an extraction (entry_patterns.h).
#include "unzip/entry_patterns.h"

#include "unzip/wildcard_match.h"

#include "check.h"
#include "fileid.h"

namespace {

// Prepares a list of patterns once and then holds entry names against it. The constructor settles
// for each pattern whether it has wildcards and a folder part; Match walks the list in order, and
// Matches picks the text to compare and the way to compare it. The marks that Match sets are what
// Unmatched reads, so it is called after the last name.
const char kSourceName[] = "entry_patterns.cpp";

// The name after its last separator (all of it when it has none).
FidString file_name_of(const FidString& name) {
  int cut = -1;
  for (int i = 0; i < name.GetLength(); i++)
    if (IsPathSeparator(name[i])) cut = i;
  return cut < 0 ? name : name.MidFrom(cut + 1);
}

// A text that FileId accepts is judged by its parsed path, any other by the separators or colon in
// it.
bool has_folder_part(const FidString& text, const FileId& path) {
  if (path.IsValid()) return path.GetDriveAndDirectory().HasText();
  return text.ContainsChar(L'\\') || text.ContainsChar(L'/') || text.ContainsChar(L':');
}

}  // namespace

PatternList::PatternList(Kind kind, const wchar_t* const* names, int32_t count) : kind_(kind) {
  for (int32_t i = 0; i < count; i++) {
    TK_ASSERT(names[i] != nullptr);
    FidString text(names[i]);
    FileId path(text);
    patterns_.push_back({text, text.ContainsChar(L'*') || text.ContainsChar(L'?'),
                         has_folder_part(text, path), false});
  }
}

bool PatternList::Matches(const Pattern& p, const FidString& name, bool whole_names,
                          bool fold) const {
  bool whole = p.has_folder || (kind_ == Kind::kInclude && whole_names);
  FidString compared = whole ? name : file_name_of(name);
  if (!p.wildcards)
    return compared.GetLength() == p.text.GetLength() &&
           PathTextCompare(compared.GetData(), p.text.GetData()) == 0;
  return match_name(compared, p.text, fold);
}

bool PatternList::Match(const FidString& name, bool whole_names, bool fold, int32_t* index) {
  for (size_t i = 0; i < patterns_.size(); i++) {
    if (!Matches(patterns_[i], name, whole_names, fold)) continue;
    // The search stops at the first hit: with "a.*" before "*.txt", the name "a.txt" marks "a.*"
    // alone.
    patterns_[i].matched = true;
    if (index != nullptr) *index = int32_t(i);
    return true;
  }
  return false;
}

std::vector<FidString> PatternList::Unmatched() const {
  std::vector<FidString> out;
  for (const Pattern& p : patterns_)
    if (!p.matched) out.push_back(p.text);
  return out;
}

// The members of FileId that rebuild a path from folder searches: its long
// form (names as the file system reports them) and its short form.
#include "check.h"
#include "direnum.h"
#include "fileid.h"

namespace {

const char kSourceName[] = "pathwalk";

// The first entry that a folder search on `lookup` finds, or false.
bool first_entry(const FidString& lookup, DirectoryEnumerator* search, FidString* name) {
  search->Restart(lookup, 255, 0, 1);
  return search->Next(name);
}

// Walks the directory components of drive + directory, calling `step` with
// the lookup path so far and each component (a leading lone separator is
// taken as it stands); `step` returns the text to put in the path, or false
// to stop the walk.
template <typename Step>
bool walk_directory(const FidString& drive, const FidString& directory, FidString* s,
                    FidString* cur, Step step) {
  *s = drive;
  PathWalker walker(directory);
  FidString component;
  bool have = walker.Next(&component);
  if (have && component.IsSeparator()) {
    s->Append(component);
    have = walker.Next(&component);
  }
  *cur = *s;
  for (; have; have = walker.Next(&component)) {
    cur->Append(component);
    if (!component.IsDotOrDotDot() && !step(*cur, &component))
      return false;
    s->Append(component);
    s->EnsureTrailingSeparator();
    cur->EnsureTrailingSeparator();
  }
  return true;
}

}  // namespace

FidString FileId::LongComponent(const FidString& lookup, const FidString&) {
  DirectoryEnumerator search;
  FidString name;
  if (first_entry(lookup, &search, &name))
    return name;
  return GetFileNamePart(lookup);
}

FidString FileId::ShortComponent(const FidString& lookup, const FidString& component) {
  DirectoryEnumerator search;
  FidString name;
  if (first_entry(lookup, &search, &name)) {
    FidString shortName;
    search.GetShortName(&shortName);
    return shortName;
  }
  return MakeShortName(component);
}

FidString FileId::MakeShortName(const FidString& component) {
  FileId parsed(component);
  TK_ASSERT(parsed.IsValid());
  FidString result;
  const FidString& name = parsed.name_;
  for (int i = 0; i < name.GetLength() && result.GetLength() < 8; i++)
    if (name[i] != L'.' && name[i] != L' ')
      result.Append(name[i]);
  FidString extension;
  const FidString& ext = parsed.extension_;
  for (int i = 0; i < ext.GetLength() && extension.GetLength() < 3; i++)
    if (ext[i] != L' ')
      extension.Append(ext[i]);
  if (extension.HasText())
    result.Append(L'.').Append(extension);
  result.TranslateChars(L"+,;<=>[]|", L"_________");
  for (int i = 0; i < result.GetLength(); i++)
    if (result[i] >= L'a' && result[i] <= L'z')
      result.SetAt(i, wchar_t(result[i] - 32));
  return result;
}

bool FileId::MakeLongPath() {
  const bool wild = NameHasWildcards();
  FidString fileName = GetFileName();
  FidString s, cur;
  walk_directory(drive_, directory_, &s, &cur, [](const FidString& lookup, FidString* c) {
    *c = LongComponent(lookup, *c);
    return true;
  });
  if (!wild) {
    cur.Append(fileName);
    fileName = LongComponent(cur, fileName);
  }
  s.Append(fileName);
  return Set(s);
}

bool MakeLongPathText(FidString& text) {
  FileId id(text);
  if (!id.IsValid() || !id.MakeLongPath())
    return false;
  text = id.GetPathText();
  return true;
}

bool FileId::ResolveOnDisk() {
  FidString s, cur;
  DirectoryEnumerator search;
  bool found = walk_directory(drive_, directory_, &s, &cur,
                              [&search](const FidString& lookup, FidString* c) {
                                return first_entry(lookup, &search, c);
                              });
  if (!found)
    return false;
  if (name_.HasText() || extension_.HasText()) {
    FidString name;
    if (!first_entry(pathText_, &search, &name))
      return false;
    s.Append(name);
  }
  return Set(s);
}

bool FileId::BuildShortPath(FidString* out) const {
  TK_ASSERT(out != nullptr);
  if (NameHasWildcards())
    return false;
  FidString s, cur;
  walk_directory(drive_, directory_, &s, &cur, [](const FidString& lookup, FidString* c) {
    *c = ShortComponent(lookup, *c);
    return true;
  });
  FidString fileName = GetFileName();
  cur.Append(fileName);
  s.Append(ShortComponent(cur, fileName));
  *out = s;
  return true;
}

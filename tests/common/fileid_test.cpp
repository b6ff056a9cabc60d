/*
 * Tests of path parsing, rebuilding and editing, of wildcard matching, and of the helpers that cut
 * a path into parts. Most tests walk a table of texts with expected results and print the text on
 * failure. Refused input gives null parts while an absent part of a good path is empty, and
 * text_of keeps the two apart. The wildcard matcher is also held against a slow recursive model
 * over short generated words. The last test uses real files and moves the process's current
 * folder, which it puts back before the temporary folder is removed.
 */
#include "fileid.h"

#include "failure_double.h"
#include "temp_folder.h"

#include <windows.h>

#include <direct.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include <wctype.h>

namespace {

// A null string comes out as <null>, so a comparison with L"" fails when a getter returns null in
// place of an empty text.
std::wstring text_of(const FidString& s) {
  return s.IsValid() ? std::wstring(s.GetData(), size_t(s.GetLength())) : L"<null>";
}

struct PathCase {
  const wchar_t* text;
  const wchar_t* drive;
  const wchar_t* directory;
  const wchar_t* name;
  const wchar_t* extension;
  const wchar_t* file_name;  // name, dot and extension
  const wchar_t* rebuilt;    // the text rebuilt from the parts
};

// The directory drops the separator before the file name unless it is a root. A doubled separator
// stays whole in the directory, so the rebuild adds none there. Elsewhere the rebuild joins with a
// backslash, which turns x/y/z.q into x/y\z.q. The last dot splits name from extension, so
// .profile is an empty name with the extension profile.
const PathCase kPaths[] = {
    {L"C:\\dir\\sub\\file.txt", L"C:", L"\\dir\\sub", L"file", L"txt", L"file.txt",
     L"C:\\dir\\sub\\file.txt"},
    {L"C:file.txt", L"C:", L"", L"file", L"txt", L"file.txt", L"C:file.txt"},
    {L"\\\\srv\\share\\d\\f.x", L"\\\\srv\\share", L"\\d", L"f", L"x", L"f.x",
     L"\\\\srv\\share\\d\\f.x"},
    {L"\\\\srv\\share\\f.x", L"\\\\srv\\share", L"\\", L"f", L"x", L"f.x",
     L"\\\\srv\\share\\f.x"},
    {L"\\\\srv\\share", L"\\\\srv\\share", L"", L"", L"", L"", L"\\\\srv\\share"},
    // A folder alone keeps no trailing separator when it is rebuilt.
    {L"dir\\", L"", L"dir", L"", L"", L"", L"dir"},
    {L".profile", L"", L"", L"", L"profile", L".profile", L".profile"},
    {L"name.", L"", L"", L"name", L"", L"name.", L"name."},
    {L"C:\\", L"C:", L"\\", L"", L"", L"", L"C:\\"},
    {L"C:\\a.b.c", L"C:", L"\\", L"a.b", L"c", L"a.b.c", L"C:\\a.b.c"},
    {L"a\\\\b", L"", L"a\\\\", L"b", L"", L"b", L"a\\\\b"},
    {L"x/y/z.q", L"", L"x/y", L"z", L"q", L"z.q", L"x/y\\z.q"},
    {L"..\\up", L"", L"..", L"up", L"", L"up", L"..\\up"},
    {L"", L"", L"", L"", L"", L"", L""},
};

TEST(FileId, ParsesAndRebuildsThePathExamples) {
  for (const PathCase& c : kPaths) {
    FileId id{FidString(c.text)};
    ASSERT_TRUE(id.IsValid()) << c.text;
    // Parsing alone leaves the text as given: x/y/z.q still has both slashes here and gets its
    // backslash only from Rebuild below.
    EXPECT_EQ(c.text, text_of(id.GetPathText()));
    EXPECT_EQ(c.drive, text_of(id.GetDrive())) << c.text;
    EXPECT_EQ(c.directory, text_of(id.GetDirectory())) << c.text;
    EXPECT_EQ(c.name, text_of(id.GetName())) << c.text;
    EXPECT_EQ(c.extension, text_of(id.GetExtension())) << c.text;
    EXPECT_EQ(c.file_name, text_of(id.GetFileName())) << c.text;
    ASSERT_TRUE(id.Rebuild()) << c.text;
    EXPECT_EQ(c.rebuilt, text_of(id.GetPathText())) << c.text;
    // The rebuilt text parses into the same parts (except that a lone
    // folder becomes a name).
    FileId again(id.GetPathText());
    if (*c.name != 0 || *c.extension != 0) {
      EXPECT_TRUE(again.GetFileName() == FidString(c.file_name)) << c.text;
    }
  }
}

TEST(FileId, RefusedTextsLeaveAllPartsNull) {
  for (const wchar_t* text : {L"\\\\", L"\\\\srv", L"\\\\srv\\", L"1:x", L"C:\\a:b\\c",
                              L"x\\aux", L"folder\\prn\\x", L"C:\\CON.txt", L"lpt1.a.b"}) {
    // Braces, because FileId id(FidString(text)) would declare a function with a parameter named
    // text.
    FileId id{FidString(text)};
    EXPECT_FALSE(id.IsValid()) << text;
    EXPECT_FALSE(id.GetName().IsValid()) << text;
    EXPECT_FALSE(id.GetDrive().IsValid()) << text;
  }
  EXPECT_FALSE(FileId(FidString(0)).IsValid());
}

TEST(FileId, LengthLimits) {
  // 3 + 200 + 1 + 56 = 260 characters. Directory and name stay well below their own limit of 256,
  // so the one character added below is refused for the total length alone.
  FidString path260 = FidString(L"C:\\") + FidString(L'd', 200) + L"\\" + FidString(L'n', 56);
  ASSERT_EQ(260, path260.GetLength());
  EXPECT_TRUE(FileId(path260).IsValid());
  EXPECT_FALSE(FileId(path260 + L"n").IsValid());
  EXPECT_TRUE(FileId(FidString(L'n', 256)).IsValid());
  EXPECT_FALSE(FileId(FidString(L'n', 257)).IsValid());
  // The dot does not count toward the extension's 256, so this text of 257 characters passes.
  EXPECT_TRUE(FileId(L"." + FidString(L'e', 256)).IsValid());
  EXPECT_FALSE(FileId(L"." + FidString(L'e', 257)).IsValid());
  EXPECT_TRUE(ValidateDirectory(FidString(L'd', 256)));
  EXPECT_FALSE(ValidateDirectory(FidString(L'd', 257)));
  EXPECT_TRUE(ValidatePathLength(FidString()));
  EXPECT_FALSE(ValidatePathLength(FidString(0)));
  // A rebuild that would pass 260 characters fails and changes nothing.
  FileId id(path260);
  // The dot and the x would make 262 characters. The new extension must not stay behind in the
  // object either, which the last check confirms.
  EXPECT_FALSE(id.SetExtension(FidString(L"x")));
  EXPECT_EQ(text_of(path260), text_of(id.GetPathText()));
  EXPECT_TRUE(id.GetExtension().IsEmpty());
}

TEST(FileId, ReservedDeviceNames) {
  struct Case {
    const wchar_t* name;
    bool reserved;
  };
  const Case cases[] = {
      {L"aux", true},   {L"CON.txt", true},  {L"lpt1", true},       {L"Com9.x", true},
      {L"nul.a.b", true}, {L"PRN", true},    {L"lpt0", false},      {L"com10", false},
      {L"auxiliary", false}, {L"con1", false}, {L"x.con", false},   {L"", false},
  };
  for (const Case& c : cases) {
    // Each name goes in both ways, as a whole path and through the setter, because both must apply
    // the same rule.
    EXPECT_EQ(!c.reserved, FileId(FidString(c.name)).IsValid()) << c.name;
    EXPECT_EQ(!c.reserved, FileId(FidString(L"C:\\d\\x.y")).SetFileName(FidString(c.name)))
        << c.name;
  }
  // This function cuts at the last dot: nul.a gives nul, but nul.a.b gives nul.a, which is no
  // device. FileId refuses nul.a.b all the same, as the table shows, so its own check goes
  // further.
  EXPECT_TRUE(IsReservedDeviceName(FidString(L"nul.a")));
  EXPECT_FALSE(IsReservedDeviceName(FidString(L"nul.a.b")));  // up to the last dot
  // A folder named like a device is refused wherever it stands, also after the
  // directory cache has seen a neighbour.
  ResetValidDirectoryCache();
  EXPECT_TRUE(FileId(FidString(L"folder\\prnx\\y")).IsValid());
  EXPECT_FALSE(FileId(FidString(L"folder\\prn\\y")).IsValid());
  EXPECT_FALSE(FileId(FidString(L"\\com3\\y")).IsValid());
  EXPECT_TRUE(FileId(FidString(L"\\.\\..\\y")).IsValid());
  // A word that merely begins with a device name is enough here, so a true result does not yet
  // mean a refused path: auxiliary above parses well.
  EXPECT_TRUE(ContainsDeviceWord(FidString(L"a\\Console")));
  // These characters have to pass, since patterns such as *.txt are parsed as FileId objects too.
  EXPECT_FALSE(HasForbiddenCharacters(FidString(L"<>|\"*?")));
  EXPECT_TRUE(FileId(FidString(L"C:\\a<b>|\"c\\*.?")).IsValid());
}

TEST(FileId, SettersValidateAndKeepTheOldPartOnFailure) {
  FileId id{FidString(L"C:\\dir\\file.txt")};
  // A name may hold a dot but an extension may not. The path splits at its last dot, so a.b and
  // txt read back unchanged, while an extension t.x would read back as x.
  EXPECT_TRUE(id.SetName(FidString(L"a.b")));
  EXPECT_EQ(L"C:\\dir\\a.b.txt", text_of(id.GetPathText()));
  EXPECT_FALSE(id.SetExtension(FidString(L"t.x")));
  EXPECT_EQ(L"txt", text_of(id.GetExtension()));
  EXPECT_EQ(L"C:\\dir\\a.b.txt", text_of(id.GetPathText()));
  EXPECT_FALSE(id.SetName(FidString(L"con")));
  EXPECT_FALSE(id.SetDrive(FidString(L"CC")));
  EXPECT_TRUE(id.SetDrive(FidString(L"\\\\srv\\share")));
  EXPECT_EQ(L"\\\\srv\\share\\dir\\a.b.txt", text_of(id.GetPathText()));
  // d2 has no leading separator, yet one appears after the share; without it the folder would run
  // into the share's name.
  EXPECT_TRUE(id.SetDirectory(FidString(L"d2")));
  EXPECT_EQ(L"\\\\srv\\share\\d2\\a.b.txt", text_of(id.GetPathText()));
  // After a share even an empty directory leaves a separator before the name. After a drive letter
  // it does not, as C:x below shows, because C:\x would be a different file.
  EXPECT_TRUE(id.SetDirectory(FidString()));
  EXPECT_EQ(L"\\\\srv\\share\\a.b.txt", text_of(id.GetPathText()));
  // An empty extension set this way keeps its dot, just as the text name. has an empty extension
  // and a dot.
  EXPECT_TRUE(id.SetExtension("", CodePage::kAnsi));
  EXPECT_EQ(L"\\\\srv\\share\\a.b.", text_of(id.GetPathText()));

  FileId c{FidString(L"C:x")};
  EXPECT_TRUE(c.GetDirectory().IsEmpty());
  EXPECT_TRUE(c.Rebuild());
  EXPECT_EQ(L"C:x", text_of(c.GetPathText()));

  // SetFileName takes name and extension only; the dot follows the text.
  FileId f{FidString(L"D:\\out\\old.txt")};
  EXPECT_TRUE(f.SetFileName(FidString(L"ignored\\new")));
  EXPECT_EQ(L"D:\\out\\new", text_of(f.GetPathText()));
  EXPECT_TRUE(f.SetFileName("n.tar.gz", CodePage::kAnsi));
  EXPECT_EQ(L"D:\\out\\n.tar.gz", text_of(f.GetPathText()));
  EXPECT_FALSE(f.SetFileName(FidString(L"nul")));
  EXPECT_EQ(L"D:\\out\\n.tar.gz", text_of(f.GetPathText()));

  // Set puts the whole object back when the text does not parse.
  EXPECT_FALSE(f.Set(FidString(L"x\\aux\\y")));
  EXPECT_FALSE(f.Set(FidString(0)));
  EXPECT_EQ(L"D:\\out\\n.tar.gz", text_of(f.GetPathText()));
  EXPECT_EQ(L"\\out", text_of(f.GetDirectory()));
  EXPECT_TRUE(f.Set("e:\\x\\y", CodePage::kAnsi));
  EXPECT_EQ(L"e:", text_of(f.GetDrive()));
}

TEST(WildcardMatch, Cases) {
  struct Case {
    const wchar_t* pattern;
    const wchar_t* text;
    bool match;
  };
  const Case cases[] = {
      {L"a??", L"a", true},     {L"a?b", L"a", false},    {L"*b", L"ab", true},
      {L"*", L"", true},        {L"", L"", true},         {L"", L"a", false},
      {L"a", L"", false},       {L"*.txt", L"A.TXT", true}, {L"*.txt", L"a.txt.x", false},
      {L"a*b*c", L"aXbYc", true}, {L"a*b*c", L"aXbY", false}, {L"?", L"", true},
      {L"?", L"ab", false},     {L"a?c", L"abc", true},   {L"a?c", L"ac", false},
      {L"*?", L"", true},      {L"*?", L"x", true},      {L"**", L"", true},
      {L"*a", L"", false},      {L"ab*", L"ab", true},    {L"\u00e9*", L"\u00c9t\u00e9", true},
      {L"d\\*", L"D/x", false}, {L"d/*", L"D/x", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.match, WildcardMatch(FidString(c.pattern), FidString(c.text)))
        << c.pattern << " / " << c.text;
  EXPECT_TRUE(WildcardMatch(FidString(0), FidString(0)));
}

// The matching rules stated recursively, step by step as the matcher is
// described; exponential, so only for short texts.
bool reference_match(std::wstring p, std::wstring t) {
  if (p.empty() && !t.empty())
    return false;
  for (;;) {
    if (p.empty())
      return t.empty();
    // Needed apart from the general star below, which gives up once it has erased the last
    // character: without this line * against x would try the empty pattern on x, then stop with
    // false.
    if (p == L"*")
      return true;
    if (p[0] == L'*') {
      std::wstring p2 = p.substr(1), t2 = t;
      // Tries the rest of the pattern at each position of the text in turn. For *B against AB it
      // fails on AB, erases the A and succeeds on B.
      for (;;) {
        if (reference_match(p2, t2))
          return true;
        if (!t2.empty())
          t2.erase(0, 1);
        if (t2.empty())
          return false;
      }
    }
    // A question mark passes even on an empty text; a letter needs a character to compare, and the
    // emptiness test comes first so that t[0] exists.
    if (p[0] == L'?' || (!t.empty() && towupper(p[0]) == towupper(t[0]))) {
      if (!t.empty())
        t.erase(0, 1);
      p.erase(0, 1);
      continue;
    }
    return false;
  }
}

void all_words(const std::wstring& alphabet, size_t max_length, std::vector<std::wstring>* out) {
  out->push_back(L"");
  for (size_t begin = 0, length = 1; length <= max_length; length++) {
    // The words from begin to end are those of the previous length. The end is fixed before the
    // loop because the loop appends to the same vector, and the index stays good when the vector
    // reallocates.
    size_t end = out->size();
    for (size_t i = begin; i < end; i++)
      for (wchar_t c : alphabet)
        out->push_back((*out)[i] + c);
    begin = end;
  }
}

TEST(WildcardMatch, AgreesWithTheRecursiveRules) {
  // Four pattern symbols up to length 5 give 1 + 4 + 16 + 64 + 256 + 1024 = 1365 patterns, and two
  // letters give 63 texts, so about 86,000 pairs are compared. The letters differ in case between
  // the alphabets, so a match of a letter also proves that case is ignored.
  std::vector<std::wstring> patterns, texts;
  all_words(L"a*?B", 5, &patterns);
  all_words(L"Ab", 5, &texts);
  for (const std::wstring& p : patterns)
    for (const std::wstring& t : texts)
      ASSERT_EQ(reference_match(p, t), WildcardMatch(FidString(p.c_str()), FidString(t.c_str())))
          << p << " / " << t;
}

// Many stars against a long name that almost matches: a backtracking matcher
// takes exponential time here; the test would run into its timeout.
TEST(WildcardMatch, ManyStarsStayFast) {
  // The text has no b, so the pattern fails only at its very last character, after the stars have
  // had many ways to share out the a's.
  FidString text = FidString(L'a', 250);
  FidString pattern = FidString(L"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b");
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; i++)
    EXPECT_FALSE(WildcardMatch(pattern, text));
  EXPECT_TRUE(WildcardMatch(pattern, text + L"b"));
  EXPECT_TRUE(WildcardMatch(FidString(L"*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*"),
                            FidString(L'x', 1000)));
  // Far below anything a backtracking matcher could reach; generous for a
  // loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(FileId, MatchesPatterns) {
  struct Case {
    const wchar_t* path;
    const wchar_t* pattern;
    bool match;
  };
  // Drive, directory, name and extension are compared part by part. A part missing from the
  // pattern is open for drive and directory, so a.t?t matches in D:\dir, but not for the
  // extension: * refuses a.txt, while *.* accepts a plain a. Wildcards work in the file name only,
  // so di? does not match dir, and a star does not reach into subfolders.
  const Case cases[] = {
      {L"c:/DIR/Readme.TXT", L"C:\\dir\\*.txt", true},
      {L"C:\\dir\\sub\\a.txt", L"C:\\dir\\*.txt", false},
      {L"C:\\dir\\a", L"*", true},
      {L"C:\\dir\\a.txt", L"*", false},
      {L"C:\\dir\\a.txt", L"*.*", true},
      {L"C:\\dir\\a", L"*.*", true},
      {L"D:\\dir\\a.txt", L"=\\*.txt", true},
      {L"D:\\dir\\a.txt", L"=:\\dir\\*.txt", false},
      {L"D:\\dir\\a.txt", L"a.t?t", true},
      {L"D:\\dir\\a.txt", L"D:\\di?\\a.txt", false},
      {L"D:\\dir\\a.txt", L"\\\\s\\h\\*.*", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.match, FileId(FidString(c.path)).Matches(FidString(c.pattern)))
        << c.path << " / " << c.pattern;
  // "=" as a directory stands for any.
  FileId pattern{FidString(L"*.txt")};
  ASSERT_TRUE(pattern.SetDirectory(FidString(L"=")));
  EXPECT_TRUE(FileId(FidString(L"D:\\x\\y\\a.txt")).Matches(pattern));
  // The pattern has a device folder and does not parse, and a pattern that is not valid matches
  // nothing here.
  EXPECT_FALSE(FileId(FidString(L"a.txt")).Matches(FileId(FidString(L"x\\aux\\*"))));
}

TEST(PathWalker, Components) {
  PathWalker walker(FidString(L"\\a\\\\b"));
  FidString part;
  std::wstring seen;
  while (walker.Next(&part))
    seen += text_of(part) + L"|";
  EXPECT_EQ(L"\\|a|\\|b|", seen);
  walker.Set(FidString(L"\\"));
  seen.clear();
  while (walker.Next(&part))
    seen += text_of(part) + L"|";
  EXPECT_EQ(L"\\|", seen);
  walker.Set(FidString(0));
  EXPECT_FALSE(walker.Next(&part));
}

TEST(PathParts, Parts) {
  FidString path(L"C:\\dir\\sub\\file.txt");
  EXPECT_EQ(L"C:", text_of(GetDrivePart(path)));
  EXPECT_EQ(L"\\dir\\sub", text_of(GetDirectoryPart(path)));
  EXPECT_EQ(L"file", text_of(GetNamePart(path)));
  EXPECT_EQ(L"txt", text_of(GetExtensionPart(path)));
  EXPECT_EQ(L"C:\\dir\\sub", text_of(GetDriveAndDirectoryPart(path)));
  EXPECT_EQ(L"C:\\dir\\sub\\", text_of(GetFolderPart(path)));
  EXPECT_EQ(L"\\dir\\sub\\", text_of(GetDirectoryPartWithSeparator(path)));
  EXPECT_EQ(L"file.txt", text_of(GetFileNamePart(path)));
  EXPECT_EQ(L"C:\\", text_of(GetDriveRootPart(path)));
  EXPECT_EQ(L"\\", text_of(GetDriveRootPart(FidString(L"dir\\x"))));
  EXPECT_EQ(L"\\\\s\\h\\", text_of(GetDriveRootPart(FidString(L"\\\\s\\h\\x"))));
  EXPECT_EQ(L"C:", text_of(GetFolderPart(FidString(L"C:x"))));
  EXPECT_TRUE(IsWellFormedPath(path));
  EXPECT_FALSE(IsWellFormedPath(FidString(L"x\\con")));
  EXPECT_FALSE(IsWellFormedPath(FidString(0)));
  // These helpers answer a refused or null path with an empty text, where the getters of FileId
  // return null.
  EXPECT_TRUE(GetNamePart(FidString(L"x\\con")).IsEmpty());
  EXPECT_TRUE(GetDrivePart(FidString(0)).IsEmpty());
}

TEST(PathParts, RemovingSeparatorsAndComponents) {
  struct Case {
    const wchar_t* text;
    const wchar_t* without_separator;
    const wchar_t* without_component;
  };
  const Case cases[] = {
      {L"C:\\a\\b", L"C:\\a\\b", L"C:\\a"},
      {L"C:\\a\\b\\", L"C:\\a\\b", L"C:\\a\\"},
      {L"C:\\a", L"C:\\a", L"C:\\"},
      {L"C:\\", L"C:\\", L"C:"},
      {L"\\", L"\\", L""},
      {L"a\\b/", L"a\\b", L"a\\"},
      {L"\\\\s\\h\\d", L"\\\\s\\h\\d", L"\\\\s\\h\\"},
      {L"\\\\s\\h\\", L"\\\\s\\h\\", L"\\\\s\\h"},
      {L"name", L"name", L""},
  };
  for (const Case& c : cases) {
    // Two strings, so that the second call starts from the table's text whatever the first does to
    // its argument.
    FidString a(c.text), b(c.text);
    EXPECT_EQ(c.without_separator, text_of(RemoveTrailingSeparator(a))) << c.text;
    EXPECT_EQ(c.without_component, text_of(RemoveLastComponent(b))) << c.text;
  }
}

// The system's forms of a path, compared with what Windows itself answers.
TEST(FileId, FullShortAndCurrentFolderForms) {
  TempFolder temp;
  std::string file = temp.MakeFile("My Long File Name.textfile");
  char expected_short[MAX_PATH];
  ASSERT_NE(0u, GetShortPathNameA(file.c_str(), expected_short, MAX_PATH));
  // The expected form comes from the system, so the test also holds on a volume without short
  // names. It is raised to upper case because MakeShortPath returns upper case.
  FidString upper(expected_short, CodePage::kAnsi);
  upper.MakeUpper();

  FileId id(file.c_str(), CodePage::kAnsi);
  ASSERT_TRUE(id.IsValid());
  ASSERT_TRUE(id.MakeShortPath());
  EXPECT_EQ(text_of(upper), text_of(id.GetPathText()));

  // No file can bear a name with a star, so only the folder is shortened and the pattern stays as
  // it is. A plain name that does not exist fails instead.
  FileId wild((temp.path() + "*.textfile").c_str(), CodePage::kAnsi);
  ASSERT_TRUE(wild.MakeShortPath());
  EXPECT_TRUE(wild.GetFileName() == FidString(L"*.textfile"));
  FileId missing((temp.path() + "no such file").c_str(), CodePage::kAnsi);
  EXPECT_FALSE(missing.MakeShortPath());
  EXPECT_FALSE(FileId(FidString(L"*.x")).MakeShortPath());

  char old_folder[MAX_PATH];
  ASSERT_NE(nullptr, _getcwd(old_folder, MAX_PATH));
  // The remaining checks depend on this folder being the current one.
  ASSERT_EQ(0, _chdir(temp.path().c_str()));
  // The folder sub does not exist and need not: the full path is worked out from the text alone.
  FileId relative(FidString(L"sub\\..\\x.txt"));
  ASSERT_TRUE(relative.MakeFullPath());
  char full[MAX_PATH];
  GetFullPathNameA("sub\\..\\x.txt", MAX_PATH, full, nullptr);
  EXPECT_TRUE(relative.GetPathText() == full);

  FileId here(FidString(L"name.ext"));
  ASSERT_TRUE(here.SetToCurrentDirectory());
  EXPECT_TRUE(here.GetPathText() == (temp.path() + "name.ext").c_str());
  FileId drive_only(FidString(L"\\x\\y.z"));
  ASSERT_TRUE(drive_only.UseCurrentDrive());
  EXPECT_TRUE(drive_only.GetDrive() == temp.path().substr(0, 2).c_str());

  // A drive with no separator after it, such as C:f.txt, is relative to that drive's current
  // folder, here the temporary one.
  FileId other(FidString(temp.path().substr(0, 2).c_str(), CodePage::kAnsi) + L"f.txt");
  ASSERT_TRUE(other.UseDriveCurrentDirectory());
  EXPECT_TRUE(other.GetPathText() == (temp.path() + "f.txt").c_str());
  FidString current;
  // Drive 0 is the current drive. The folder comes back without a trailing separator, so one is
  // added for the comparison.
  GetDriveCurrentDirectory(0, &current);
  EXPECT_TRUE(current + L"\\" == temp.path().c_str());
  // This has to happen before temp is destroyed, because Windows does not remove a folder that is
  // a process's current one.
  EXPECT_EQ(0, _chdir(old_folder));
}

}  // namespace

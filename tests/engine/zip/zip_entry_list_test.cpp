// The zip side's entry list and names: lookups by name, list edits, the
// code page of a stored name by host and flags, and the repair scan's
// usable names.
#include "frame/zip_run_release.h"
#include "zip/entry_names.h"
#include "zip/zip_entry_list.h"

#include "failure_double.h"
#include "zip_host_recorder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>

namespace {

// The list lives in the global zip_side, so each test starts from a reset list and gives back its
// entries and run texts at the end; otherwise entries of one test would show up in the next.
class EntryListTest : public ::testing::Test {
 protected:
  EntryListTest() { reset_entry_list(); }
  ~EntryListTest() override {
    free_zip_entries();
    release_zip_run_texts();
  }

  // Appends in call order and hands back the raw pointer, so a test can compare it with what the
  // list returns. No test deletes it; the fixture's destructor frees what is still in the list.
  static ZipEntry* Add(const wchar_t* name) {
    ZipEntry* entry = new ZipEntry;
    entry->name = FidString(name);
    append_entry(entry);
    return entry;
  }
};

TEST_F(EntryListTest, FindEntryFoldsCaseSeparatorsAndTheTrailingSeparator) {
  // The folder is stored with its trailing separator and looked up without it; docs below is the
  // reverse, stored without and looked up with one.
  ZipEntry* folder = Add(L"dir\\");
  ZipEntry* file = Add(L"Dir\\Sub\\File.TXT");
  ZipEntry* plain = Add(L"docs");
  Add(L"a.txt");
  // Built once all four entries are in the list, and before the first lookup.
  build_sorted_index();
  EXPECT_EQ(folder, find_entry(FidString(L"dir")));
  EXPECT_EQ(folder, find_entry(FidString(L"DIR/")));
  EXPECT_EQ(file, find_entry(FidString(L"dir/sub/file.txt")));
  EXPECT_EQ(plain, find_entry(FidString(L"Docs\\")));
  EXPECT_EQ(plain, find_entry(FidString(L"docs/")));
  // dir\sub is only the front part of the file's path and has no entry of its own, so a partial
  // path must not match.
  EXPECT_EQ(nullptr, find_entry(FidString(L"dir\\sub")));
  EXPECT_EQ(nullptr, find_entry(FidString(L"b.txt")));
}

TEST_F(EntryListTest, AnEmptyListFindsNothing) {
  build_sorted_index();
  EXPECT_EQ(nullptr, zip_side.entries.sorted_index);
  EXPECT_EQ(nullptr, find_entry(FidString(L"a")));
}

TEST_F(EntryListTest, RemovingTheLastEntry) {
  ZipEntry* first = Add(L"a");
  ZipEntry* last = Add(L"b");
  // A local copy of the list's tail, which is the address of the pointer where the next entry will
  // be hung. remove_last_entry moves both locals back by one entry through the addresses it is
  // given.
  ZipEntry** tail = zip_side.entries.tail;
  remove_last_entry(&last, &tail);
  EXPECT_EQ(first, last);
  // With b gone, the open end is a's next pointer. Once a goes too, no entry is left to hold it,
  // so the tail falls back to the address of the list's first pointer.
  EXPECT_EQ(&first->next, tail);
  EXPECT_EQ(1u, zip_side.entries.count);
  remove_last_entry(&last, &tail);
  EXPECT_EQ(nullptr, last);
  EXPECT_EQ(nullptr, zip_side.entries.first);
  EXPECT_EQ(&zip_side.entries.first, tail);
  EXPECT_EQ(0u, zip_side.entries.count);
  // An entry that is not the list's last is an internal failure.
  ZipEntry* only = Add(L"c");
  // Adding d behind c makes c the last but one, which is what the call below must refuse.
  Add(L"d");
  EXPECT_INTERNAL_FAILURE(remove_last_entry(&only, &tail), "assert", "zipfile.c");
}

TEST_F(EntryListTest, SwappingMovesContentsAndKeepsTheOrderOfTheList) {
  ZipEntry* a = Add(L"a");
  ZipEntry* b = Add(L"b");
  a->local_header_offset = 1;
  b->local_header_offset = 2;
  // Only the contents change places: a keeps its position and its next pointer but now carries the
  // name b and offset 2. A pointer held across the swap therefore names the same position with
  // other contents.
  swap_entries(a, b);
  EXPECT_EQ(zip_side.entries.first, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(nullptr, b->next);
  EXPECT_TRUE(a->name == L"b");
  EXPECT_EQ(2u, a->local_header_offset);
  EXPECT_TRUE(b->name == L"a");
}

// --- Stored names and their code pages (ANSI 1252, OEM 437).

struct NameCase {
  // Raw bytes as an archive would store them. After a \x escape the next character must not be a
  // hex digit, or the compiler takes it into the escape; r and u are fine.
  const char* bytes;
  uint8_t host;
  uint8_t version;
  uint16_t flags;
  const wchar_t* name;
  const char* why;
};

// The bytes are picked so that the two code pages disagree: 0x84 is ä in 437 but a low quotation
// mark in 1252, 0x80 is Ç in 437 but the euro sign in 1252, and 0xE4 is ä only in 1252. The
// expected name thus shows which page was used.
const NameCase kNameCases[] = {
    {"\x84rger", kHostMsDos, 20, 0, L"\u00e4rger", "OEM umlaut from MS-DOS"},
    {"\x84rger", kHostOs2Hpfs, 20, 0, L"\u00e4rger", "OEM umlaut from OS/2"},
    {"\x84rger", kHostNtfs, 20, 0, L"\u00e4rger", "NTFS: the OEM reading is plausible"},
    {"\xe4rger", kHostNtfs, 20, 0, L"\u00e4rger", "NTFS: already plain ANSI"},
    {"\x84\xc4", kHostNtfs, 20, 0, L"\u201e\u00c4", "NTFS: OEM reading loses a letter"},
    {"\x80uro", kHostNtfs, 20, 0, L"\u20acuro", "NTFS: the ANSI euro sign stays"},
    {"\x80uro", kHostNtfs, 50, 0, L"\u00c7uro", "NTFS version 50 writes OEM"},
    {"\x84rger", kHostUnix, 20, 0, L"\u201erger", "Unix: ANSI, never OEM"},
    {"caf\xc3\xa9", kHostUnix, 30, 0, L"caf\u00e9", "Unix: valid UTF-8 without the flag"},
    {"caf\xc3\xa9", kHostOsX, 30, 0, L"caf\u00e9", "OS X: valid UTF-8 without the flag"},
    {"caf\xe9", kHostUnix, 30, 0, L"caf\u00e9", "Unix: no valid UTF-8, ANSI"},
    {"caf\xc3\xa9", kHostNtfs, 20, 0, L"caf\u00c3\u00a9", "NTFS: the UTF-8 rule is Unix's only"},
    {"caf\xc3\xa9", kHostMsDos, 20, kFlagUtf8, L"caf\u00e9", "flag 11 before the host rule"},
    {"\xe2\x82\xac", kHostNtfs, 50, kFlagUtf8, L"\u20ac", "flag 11 before OEM"},
};

TEST(EntryNames, StoredNamesByHostAndFlags) {
  // The expected names hold only under these two system code pages. On a machine set up otherwise
  // the test stops here instead of reporting misleading mismatches for the rows.
  ASSERT_EQ(1252u, GetACP());
  ASSERT_EQ(437u, GetOEMCP());
  for (const NameCase& c : kNameCases) {
    FidString name = decode_stored_name(reinterpret_cast<const uint8_t*>(c.bytes),
                                        uint16_t(strlen(c.bytes)), version_field(c.version, c.host),
                                        c.flags);
    EXPECT_TRUE(name == c.name) << c.why;
  }
}

// --- The repair scan's names.

class UsableNameTest : public EntryListTest {
 protected:
  // Leaves the decoded name empty and fills only the stored bytes, so whatever name a test sees
  // afterwards was made from those bytes. The MS-DOS host makes them read as OEM text.
  ZipEntry* Named(const char* bytes) {
    ZipEntry* entry = Add(L"");
    entry->name_bytes = entry_bytes(bytes, strlen(bytes));
    entry->name_length = uint16_t(strlen(bytes));
    entry->version_needed = version_field(20, kHostMsDos);
    return entry;
  }
  // As a member of the derived class it is set up after the list is reset and is gone before the
  // base destructor frees the entries.
  ZipHostRecorder host;
};

TEST_F(UsableNameTest, AnEmptyNameGetsAnInventedOneAndTwoWarnings) {
  ZipEntry* entry = Named("");
  // A message number other than 0 asks for warnings. The entry number 5 is padded to two digits,
  // which gives the 12 characters of !!file05.dat.
  make_usable_entry_name(744, entry, 5);
  EXPECT_STREQ("!!file05.dat", reinterpret_cast<const char*>(entry->name_bytes));
  EXPECT_EQ(12, entry->name_length);
  EXPECT_TRUE(entry->name == L"!!file05.dat");
  EXPECT_TRUE(entry->file_path == L"!!file05.dat");
  std::vector<std::string> warnings = host.With("warning");
  ASSERT_EQ(2u, warnings.size());
  EXPECT_EQ("warning 0 Warnung: " + ZipHostRecorder::Message(744) + "#5", warnings[0]);
  EXPECT_EQ("warning 0 Warnung: " + ZipHostRecorder::Message(925) + "!!file05.dat", warnings[1]);
}

TEST_F(UsableNameTest, ANameThatParsesToNothingTakesTheNumberInThreeDigits) {
  ZipEntry* entry = Named("\\");
  // Message number 0 keeps the call silent, though a name is invented here too. The two digits are
  // a minimum, so 123 is written in full.
  make_usable_entry_name(0, entry, 123);
  EXPECT_STREQ("!!file123.dat", reinterpret_cast<const char*>(entry->name_bytes));
  EXPECT_TRUE(host.With("warning").empty());
}

TEST_F(UsableNameTest, DriveAndWildcardsGoSeparatorsBecomeSlashes) {
  ZipEntry* entry = Named("C:\\dir\\a?b.txt");
  make_usable_entry_name(0, entry, 1);
  EXPECT_STREQ("dir/a_b.txt", reinterpret_cast<const char*>(entry->name_bytes));
  EXPECT_EQ(11, entry->name_length);
  EXPECT_TRUE(entry->name == L"dir\\a_b.txt");
  // The stored bytes get slashes while the decoded name keeps backslashes. Index 3 is the
  // separator right after dir, checked as a single character.
  EXPECT_EQ(L'\\', entry->name[3]);
}

TEST_F(UsableNameTest, TheNameIsDecodedByTheEntrysHost) {
  // The leading slash is dropped and the bar becomes an underscore, but byte 0x84 stays as stored;
  // only the decoded name turns it into ä.
  ZipEntry* entry = Named("/\x84rger|1.txt");
  make_usable_entry_name(0, entry, 1);
  EXPECT_STREQ("\x84rger_1.txt", reinterpret_cast<const char*>(entry->name_bytes));
  EXPECT_TRUE(entry->name == L"\u00e4rger_1.txt");
}

}  // namespace

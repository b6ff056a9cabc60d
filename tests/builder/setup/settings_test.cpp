// The version stamp, the copy of the machine's settings, the main
// archiver's settings by its kind, a file's version and the "-dump" text,
// against redirected registry roots; the main archiver's profile files lie
// in this session's own Windows folder and are removed by each case.
#include "build/build_settings.h"
#include "fidstring.h"
#include "setup/common_controls.h"
#include "setup/file_version.h"
#include "setup/main_archiver.h"
#include "setup/settings.h"

#include "recording_seam.h"
#include "registry_redirect.h"
#include "temp_folder.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// The two keys are siblings below Korvane, though one path begins with the other's text. Removing
// "SOFTWARE" clears both.
const std::string kBuilder = "SOFTWARE\\Korvane\\Tarlok Self-Extractor";
const std::string kMainArchiver = "SOFTWARE\\Korvane\\Tarlok";

// The profile API puts a file named without a folder into the Windows folder, so this is the path
// of the "tarlok32.ini" and "tarlok.ini" that the cases write by bare name.
std::string windows_file(const char* name) {
  char folder[MAX_PATH];
  GetWindowsDirectoryA(folder, sizeof folder);
  return std::string(folder) + "\\" + name;
}

// The main archiver's installations that the cases make, removed before
// and after each.
void remove_main_archiver_traces() {
  DeleteFileA(windows_file("tarlok32.ini").c_str());
  DeleteFileA(windows_file("tarlok.ini").c_str());
  // A null text deletes the one key, a null key the whole section. The kind is remembered for the
  // process, so it has to be forgotten together with the traces it came from. Registry traces are
  // not touched here; the cases remove those keys themselves.
  WriteProfileStringA("extensions", "zip", nullptr);
  WriteProfileStringA("tarlok", nullptr, nullptr);
  forget_main_archiver_settings_kind();
}

// The profile files are cleared before each test as well as after it, so that what an aborted run
// left behind cannot decide a case. The redirect is a member, so it is in place before SetUp and
// lasts until after TearDown.
class Settings : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    remove_main_archiver_traces();
  }
  void TearDown() override {
    remove_main_archiver_traces();
    BuilderTest::TearDown();
  }

  std::string stamp() {
    char text[260];
    read_version_stamp(text);
    return text;
  }

  RegistryRedirect redirect;
};

TEST_F(Settings, TheStampIsWrittenOnlyForAUserWithoutTheBuilderKey) {
  // Any key below the builder's makes the user a known one, here WinIni alone, and then no "Ver."
  // key is made. Removing "SOFTWARE" below turns him into a new user, for whom the stamp is
  // written as the default value of "Ver.".
  set_text(HKEY_CURRENT_USER, kBuilder + "\\WinIni", "win32_version", "3.0");
  stamp_version_at_start();
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kBuilder + "\\Ver."));
  EXPECT_EQ("", stamp());

  remove_key(HKEY_CURRENT_USER, "SOFTWARE");
  stamp_version_at_start();
  // No "tarlokse.ini" beside this test program: an empty stamp.
  ASSERT_TRUE(key_exists(HKEY_LOCAL_MACHINE, kBuilder + "\\Ver."));
  DWORD type;
  std::string bytes;
  EXPECT_TRUE(raw_value(HKEY_LOCAL_MACHINE, kBuilder + "\\Ver.", nullptr, &type, &bytes));
  EXPECT_EQ(std::string(1, '\0'), bytes);
  EXPECT_TRUE(write_version_stamp("3.0"));
  EXPECT_EQ("3.0", stamp());
}

TEST_F(Settings, AMachineKeyWithoutWriteRightsKeepsTheStampEmpty) {
  // The guard creates "Ver." without write rights. The stamp at the start has to get past that
  // quietly, while the direct write reports it by returning false.
  ReadOnlyKey machine(HKEY_LOCAL_MACHINE, kBuilder + "\\Ver.");
  stamp_version_at_start();
  EXPECT_FALSE(write_version_stamp("3.0"));
  EXPECT_EQ("", stamp());
}

TEST_F(Settings, TheStartRecordsItsVersionForTheUserAndTheMachine) {
  reset_build_settings();
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    DWORD type;
    std::string bytes;
    EXPECT_TRUE(raw_value(root, kBuilder + "\\WinIni", "win32_version", &type, &bytes));
    EXPECT_EQ(std::string("3.0\0", 4), bytes);
  }
}

TEST_F(Settings, TheMachineValuesAreCopiedOnlyForAUserWithoutThisVersion) {
  // No machine record, or one of another version: nothing happens.
  EXPECT_FALSE(migrate_machine_settings());
  set_text(HKEY_LOCAL_MACHINE, kBuilder + "\\WinIni", "win32_version", "2.9");
  // This value stays in HKLM for the steps below. Its absence under HKCU shows that nothing was
  // copied, its arrival there that the copy ran.
  set_text(HKEY_LOCAL_MACHINE, kBuilder, "value", "x");
  EXPECT_FALSE(migrate_machine_settings());
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kBuilder));

  // The user has this version already: only his "win32_version" is
  // rewritten.
  set_text(HKEY_LOCAL_MACHINE, kBuilder + "\\WinIni", "win32_version", "3.0");
  set_text(HKEY_CURRENT_USER, kBuilder + "\\WinIni", "win32_version", "3.0");
  EXPECT_FALSE(migrate_machine_settings());
  DWORD type;
  std::string bytes;
  EXPECT_FALSE(raw_value(HKEY_CURRENT_USER, kBuilder, "value", &type, &bytes));

  // Another version for the user: each value of the machine's builder key
  // comes over as a REG_SZ of its enumerated size.
  set_text(HKEY_CURRENT_USER, kBuilder + "\\WinIni", "win32_version", "2.9");
  // The bytes in the registry are 61 62 63 00. The copy keeps them and changes the type alone, so
  // the number arrives as the text "abc" with its zero.
  set_dword(HKEY_LOCAL_MACHINE, kBuilder, "number", 0x636261);
  EXPECT_TRUE(migrate_machine_settings());
  EXPECT_TRUE(raw_value(HKEY_CURRENT_USER, kBuilder, "value", &type, &bytes));
  EXPECT_EQ(DWORD(REG_SZ), type);
  EXPECT_EQ(std::string("x\0", 2), bytes);
  EXPECT_TRUE(raw_value(HKEY_CURRENT_USER, kBuilder, "number", &type, &bytes));
  EXPECT_EQ(DWORD(REG_SZ), type);
  EXPECT_EQ(std::string("abc\0", 4), bytes);
  set_text(HKEY_LOCAL_MACHINE, kBuilder + "\\Other", "value", "x");
  // The user's version is set back to 2.9, because a user with 3.0 would get no copy and the check
  // on "Other" would prove nothing.
  set_text(HKEY_CURRENT_USER, kBuilder + "\\WinIni", "win32_version", "2.9");
  EXPECT_TRUE(migrate_machine_settings());
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kBuilder + "\\Other")) << "sub keys stay";
}

TEST_F(Settings, TheCopyEndsAt256ValuesOrAtTheFirstThatIsTooLong) {
  // The copy stops at the first value that is too long and does not skip it: a long name at index
  // 4 leaves v000 to v003, so 4 values, and long data at index 6 leaves 6. The call still returns
  // true for such a partial copy.
  struct Case {
    const char* name;
    int values;
    int long_at;            // -1: none
    bool long_name;         // else long data
    int copied;
  } cases[] = {{"300 values", 300, -1, false, 256},
               {"a 32-character name", 10, 4, true, 4},
               {"data of 129 bytes", 10, 6, false, 6}};
  for (const Case& c : cases) {
    remove_key(HKEY_CURRENT_USER, "SOFTWARE");
    remove_key(HKEY_LOCAL_MACHINE, "SOFTWARE");
    set_text(HKEY_LOCAL_MACHINE, kBuilder + "\\WinIni", "win32_version", "3.0");
    for (int i = 0; i < c.values; ++i) {
      char name[8];
      snprintf(name, sizeof name, "v%03d", i);
      // (Values are enumerated in the order of their names.)
      if (i == c.long_at && c.long_name)
        set_text(HKEY_LOCAL_MACHINE, kBuilder, (name + std::string(28, 'n')).c_str(), "x");
      else if (i == c.long_at)
        set_text(HKEY_LOCAL_MACHINE, kBuilder, name, std::string(128, 'd'));
      else
        set_text(HKEY_LOCAL_MACHINE, kBuilder, name, std::string(127, 'd'));
    }
    EXPECT_TRUE(migrate_machine_settings()) << c.name;
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, kBuilder.c_str(), 0, KEY_READ, &key));
    // The count covers the builder key's own values. "win32_version" lies in the sub key WinIni
    // and does not add to it.
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    EXPECT_EQ(DWORD(c.copied), values) << c.name;
  }
  // A name of 31 characters and 127 bytes of text with its zero still fit.
  remove_key(HKEY_CURRENT_USER, "SOFTWARE");
  // HKLM still holds the ten values of the last case, with the too long v006 among them. The new
  // name begins with 'm' and is enumerated before the 'v' names, so it is copied before the copy
  // stops.
  set_text(HKEY_LOCAL_MACHINE, kBuilder, std::string(31, 'm').c_str(), std::string(127, 'e'));
  EXPECT_TRUE(migrate_machine_settings());
  DWORD type;
  std::string bytes;
  EXPECT_TRUE(raw_value(HKEY_CURRENT_USER, kBuilder, std::string(31, 'm').c_str(), &type, &bytes));
  EXPECT_EQ(std::string(127, 'e') + std::string(1, '\0'), bytes);
}

TEST_F(Settings, TheMainArchiversKindFollowsItsTraces) {
  // The rows show the order of the traces. The key under HKCU wins over the rest. Next comes the
  // program in the open command, in any case of letters, even when the other kind's profile file
  // exists. A quoted path with blanks or another program does not decide; then tarlok32.ini goes
  // before tarlok.ini. The [extensions] entry of win.ini is tried with neither command nor profile
  // file present.
  struct Case {
    const char* name;
    bool user_key;
    const char* command;  // HKCR "tarlok\shell\open\command"
    const char* zip;      // win.ini [extensions] zip
    bool options_32, options_16;
    MainArchiverKind kind;
  } cases[] = {
      {"its key under HKCU", true, "C:\\T\\tarlok.exe %1", nullptr, false, true,
       kMainArchiverRegistry},
      {"tarlok32.exe opens archives", false, "C:\\T\\tarlok32.exe %1", nullptr, false, true,
       kMainArchiver32},
      {"TARLOK.EXE opens archives", false, "C:\\T\\TARLOK.EXE %1", nullptr, true, false,
       kMainArchiver16},
      {"a quoted path with blanks: tarlok32.ini", false,
       "\"C:\\Program Files\\T\\tarlok32.exe\" \"%1\"", nullptr, true, true, kMainArchiver32},
      {"a quoted path with blanks: tarlok.ini", false,
       "\"C:\\Program Files\\T\\tarlok32.exe\" \"%1\"", nullptr, false, true, kMainArchiver16},
      {"a quoted path with blanks and no profile", false,
       "\"C:\\Program Files\\T\\tarlok32.exe\" \"%1\"", nullptr, false, false, kNoMainArchiver},
      {"a command without a folder", false, "tarlok32.exe %1", nullptr, false, false,
       kNoMainArchiver},
      {"another program opens archives", false, "C:\\T\\other.exe %1", nullptr, true, false,
       kMainArchiver32},
      {"win.ini's extension", false, nullptr, "C:\\T\\TARLOK32.EXE ^.zip", false, false,
       kMainArchiver32},
      {"nothing at all", false, nullptr, nullptr, false, false, kNoMainArchiver},
  };
  for (const Case& c : cases) {
    // This also forgets the remembered kind; without it each row would get the answer of the
    // first.
    remove_main_archiver_traces();
    remove_key(HKEY_CURRENT_USER, "SOFTWARE");
    remove_key(HKEY_CLASSES_ROOT, "tarlok");
    if (c.user_key)
      set_text(HKEY_CURRENT_USER, kMainArchiver, "x", "1");
    if (c.command)
      set_text(HKEY_CLASSES_ROOT, "tarlok\\shell\\open\\command", nullptr, c.command);
    if (c.zip)
      WriteProfileStringA("extensions", "zip", c.zip);
    if (c.options_32)
      WritePrivateProfileStringA("tarlok", "opts", "1", "tarlok32.ini");
    if (c.options_16)
      WritePrivateProfileStringA("tarlok", "opts", "1", "tarlok.ini");
    EXPECT_EQ(c.kind, get_main_archiver_settings_kind()) << c.name;
    EXPECT_EQ(c.kind == kMainArchiver32 || c.kind == kMainArchiverRegistry,
              main_archiver_is_32bit())
        << c.name;
  }
  // Asked once per process.
  remove_main_archiver_traces();
  remove_key(HKEY_CLASSES_ROOT, "tarlok");
  EXPECT_EQ(kNoMainArchiver, get_main_archiver_settings_kind());
  // The new key would give kMainArchiverRegistry, but the answer of the call above is remembered
  // until it is forgotten.
  set_text(HKEY_CURRENT_USER, kMainArchiver, "x", "1");
  EXPECT_EQ(kNoMainArchiver, get_main_archiver_settings_kind());
  forget_main_archiver_settings_kind();
  EXPECT_EQ(kMainArchiverRegistry, get_main_archiver_settings_kind());
}

TEST_F(Settings, Zip2exeIsReadAndWrittenWhereTheKindKeepsIt) {
  const FidString tool(L"C:\\Program Files\\Tarlok SE\\tkbuild.exe");
  char entry[300];
  // Kind 4 writes into its existing "programs" key only, as text without
  // its zero.
  set_text(HKEY_CURRENT_USER, kMainArchiver, "x", "1");
  write_zip2exe_entry(tool);
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kMainArchiver + "\\programs"));
  EXPECT_EQ(0, read_zip2exe_entry(entry, sizeof entry));
  // Another value brings the "programs" key into being, after which the same write succeeds. The
  // entry read back has 38 characters, the length of the tool's path without its zero.
  set_text(HKEY_CURRENT_USER, kMainArchiver + "\\programs", "other", "1");
  write_zip2exe_entry(tool);
  DWORD type;
  std::string bytes;
  EXPECT_TRUE(raw_value(HKEY_CURRENT_USER, kMainArchiver + "\\programs", "zip2exe", &type, &bytes));
  EXPECT_EQ(DWORD(REG_SZ), type);
  EXPECT_EQ(38, read_zip2exe_entry(entry, sizeof entry));
  EXPECT_STREQ(tool.GetAnsi(), entry);
  char small[6];
  // The filling shows that the sixth byte is really written: a buffer of 6 gets the 5 characters
  // "C:\Pr" and a zero, and the result is the cut length 5, not 38.
  memset(small, 'x', sizeof small);
  EXPECT_EQ(5, read_zip2exe_entry(small, sizeof small));
  EXPECT_EQ(std::string("C:\\Pr\0", 6), std::string(small, 6));
  write_zip2exe_entry(FidString(L""));
  EXPECT_EQ(0, read_zip2exe_entry(entry, sizeof entry));

  // Kinds 3 and 2: their profile files; kind 1: nowhere.
  struct Case {
    const char* command;
    const char* file;
  } cases[] = {{"C:\\T\\tarlok32.exe %1", "tarlok32.ini"}, {"C:\\T\\tarlok.exe %1", "tarlok.ini"}};
  for (const Case& c : cases) {
    // The kind must be worked out again for each command, and the HKCU key of the first part must
    // go, because it would win over the command.
    remove_main_archiver_traces();
    remove_key(HKEY_CURRENT_USER, "SOFTWARE");
    set_text(HKEY_CLASSES_ROOT, "tarlok\\shell\\open\\command", nullptr, c.command);
    write_zip2exe_entry(tool);
    char written[300];
    // Read with the Windows call, so that a mistake shared by the builder's own writer and reader
    // cannot hide.
    GetPrivateProfileStringA("programs", "zip2exe", "", written, sizeof written, c.file);
    EXPECT_STREQ(tool.GetAnsi(), written) << c.file;
    EXPECT_EQ(38, read_zip2exe_entry(entry, sizeof entry)) << c.file;
  }
  remove_main_archiver_traces();
  remove_key(HKEY_CLASSES_ROOT, "tarlok");
  // With no main archiver found, the write must not create either profile file.
  write_zip2exe_entry(tool);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(windows_file("tarlok32.ini").c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(windows_file("tarlok.ini").c_str()));
  EXPECT_EQ(0, read_zip2exe_entry(entry, sizeof entry));
}

TEST_F(Settings, TheMainArchiversVersionComesFromItsWinIniSettings) {
  char version[300];
  set_text(HKEY_CURRENT_USER, kMainArchiver + "\\winini", "win32_version", "6.0");
  set_text(HKEY_CURRENT_USER, kMainArchiver + "\\winini", "version", "5.0");
  EXPECT_EQ(3, read_main_archiver_version(version));
  EXPECT_STREQ("6.0", version);
  remove_key(HKEY_CURRENT_USER, "SOFTWARE");
  WriteProfileStringA("tarlok", "version", "5.5");
  WriteProfileStringA("tarlok", "win32_version", "5.6");
  // The two versions in win.ini differ so that the key read shows: "version" for tarlok.exe,
  // "win32_version" for tarlok32.exe. The kind has to be forgotten after each change of the
  // command, or the first answer would be used again.
  set_text(HKEY_CLASSES_ROOT, "tarlok\\shell\\open\\command", nullptr, "C:\\T\\tarlok.exe %1");
  forget_main_archiver_settings_kind();
  read_main_archiver_version(version);
  EXPECT_STREQ("5.5", version) << "the old main archiver's own key";
  set_text(HKEY_CLASSES_ROOT, "tarlok\\shell\\open\\command", nullptr, "C:\\T\\tarlok32.exe %1");
  forget_main_archiver_settings_kind();
  read_main_archiver_version(version);
  EXPECT_STREQ("5.6", version);
}

// Cuts the fake engine's path before "tests\fake-engines" and so keeps the folder above with its
// backslash, to which the relative path is added. If that text were not in the path, resize would
// throw.
std::string engine_path(const char* relative) {
  std::string path = fake_engine_path("ok");
  path.resize(path.rfind("tests\\fake-engines"));
  return path + relative;
}

TEST_F(Settings, AFileVersionComesFromTheOverrideOrTheFile) {
  uint32_t high = 1;
  uint32_t low = 1;
  const FidString library(L"C:\\windows\\system32\\comctl32.dll");
  // The override is a value whose name is the file's full path. "5.81" gives the high half
  // 0x00050051, since 81 is 0x51, and a low half of 0, which replaces the 1 set above. Four
  // numbers fill both halves, two to each.
  set_text(HKEY_CURRENT_USER, kBuilder + "\\Tarlok Self-Extractor", library.GetAnsi(), "5.81");
  EXPECT_EQ(S_OK, read_file_version(library, &high, &low, false, false));
  EXPECT_EQ(0x00050051u, high);
  EXPECT_EQ(0u, low);
  set_text(HKEY_CURRENT_USER, kBuilder + "\\Tarlok Self-Extractor", "C:\\x.dll", "1.2.3.4");
  EXPECT_EQ(S_OK, read_file_version(FidString(L"C:\\x.dll"), &high, &low, false, true));
  EXPECT_EQ(0x00010002u, high);
  EXPECT_EQ(0x00030004u, low);

  const FidString engine(engine_path("engine\\TKARC.dll").c_str(), CodePage::kAnsi);
  EXPECT_EQ(S_OK, read_file_version(engine, &high, &low, true, false));
  EXPECT_EQ(21u, high >> 16);
  EXPECT_TRUE(seam.boxes.empty());

  const FidString no_version(fake_engine_path("noversion").c_str(), CodePage::kAnsi);
  // The last argument keeps a failure quiet: with true no message box is recorded, with false
  // exactly one. The result is E_FAIL both times, and the high half is set to 0.
  EXPECT_EQ(E_FAIL, read_file_version(no_version, &high, &low, true, true));
  EXPECT_EQ(0u, high);
  EXPECT_TRUE(seam.boxes.empty()) << "quiet";
  EXPECT_EQ(E_FAIL, read_file_version(no_version, &high, &low, true, false));
  ASSERT_EQ(1u, seam.boxes.size());
  EXPECT_EQ(UINT(MB_ICONINFORMATION), seam.boxes[0].style & MB_ICONMASK);

  DllVersion version;
  set_text(HKEY_CURRENT_USER, kBuilder + "\\Tarlok Self-Extractor", engine.GetAnsi(), "9.9");
  // With true the override 9.9 counts, with false the version in the file itself, although the
  // override is still there.
  EXPECT_TRUE(version.Read(engine, true));
  EXPECT_EQ(0x00090009u, version.high);
  EXPECT_TRUE(version.Read(engine, false));
  EXPECT_EQ(21u, version.high >> 16);
  EXPECT_EQ(engine, version.path);

  read_common_controls_version();
  EXPECT_EQ(FidString(L"comctl32.dll"), common_controls_version.path);
  EXPECT_GE(common_controls_version.high >> 16, 5u);
}

// The dump of the maker's tree under HKCU, read back.
class Dump : public Settings {
 protected:
  // The dump lands beside the help file, under its name with the extension "txt". It is read in
  // binary mode, so that CR LF arrives unchanged for the comparisons.
  std::string dump() {
    const std::string help = folder.path() + "tarlokse.hlp";
    dump_settings(FidString(help.c_str(), CodePage::kAnsi));
    std::ifstream file(folder.path() + "tarlokse.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  // Lines of the text without their breaks; every break must be CR LF.
  std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      found.push_back(text.substr(start, end - start));
    // The loop leaves start just behind the last CR LF, so a text that does not end with one fails
    // here.
    EXPECT_EQ(text.size(), start) << "a line break without CR";
    return found;
  }

  TempFolder folder;
};

TEST_F(Dump, KeysValuesAndLevelsAsText) {
  set_text(HKEY_CURRENT_USER, kBuilder, "a", "1");
  set_text(HKEY_CURRENT_USER, kBuilder, "b", "two", false);
  set_value(HKEY_CURRENT_USER, kBuilder, "binary", REG_BINARY, "abc");
  set_text(HKEY_CURRENT_USER, kBuilder + "\\WinIni", "win32_version", "3.0");
  set_text(HKEY_CURRENT_USER, kMainArchiver + "\\programs", "zip2exe", "C:\\T\\tkbuild.exe");
  // The older file is longer in order to show that the dump replaces it; a mere overwrite from the
  // start would leave its end behind. The unnamed stream is closed at the end of this statement,
  // before dump() writes.
  std::ofstream(folder.path() + "tarlokse.txt") << "an older dump that is much longer";
  // The dump starts with the keys below Korvane, which is not named itself. A key gives its name,
  // its values and an empty line, then its sub keys with one tab more. The text without its zero
  // and the binary data come out like ordinary text.
  EXPECT_EQ("[Tarlok]\r\n"
            "\r\n"
            "\t[programs]\r\n"
            "\tzip2exe=C:\\T\\tkbuild.exe\r\n"
            "\r\n"
            "[Tarlok Self-Extractor]\r\n"
            "a=1\r\n"
            "b=two\r\n"
            "binary=abc\r\n"
            "\r\n"
            "\t[WinIni]\r\n"
            "\twin32_version=3.0\r\n"
            "\r\n",
            dump());
}

TEST_F(Dump, ElevenLevelsAndTheLimitsOfKeysAndValues) {
  std::string path = "SOFTWARE\\Korvane";
  // Level n is written with n - 1 tabs, so L10 has nine and L11 ten. The eleventh level is still
  // written with its value; the error line follows it, without tabs.
  for (int level = 1; level <= 10; ++level) path += "\\L" + std::to_string(level);
  set_text(HKEY_CURRENT_USER, path, "deep", "10");
  std::string text = dump();
  EXPECT_EQ(std::string::npos, text.find("error=")) << "ten levels fit";
  EXPECT_NE(std::string::npos, text.find("\t\t\t\t\t\t\t\t\t[L10]\r\n\t\t\t\t\t\t\t\t\tdeep=10\r\n"));
  set_text(HKEY_CURRENT_USER, path + "\\L11", "deeper", "11");
  EXPECT_NE(std::string::npos, dump().find("\t\t\t\t\t\t\t\t\t\t[L11]\r\n"
                                           "\t\t\t\t\t\t\t\t\t\tdeeper=11\r\n"
                                           "\r\n"
                                           "error=Maximum Number of levels exceeded\r\n"));

  remove_key(HKEY_CURRENT_USER, "SOFTWARE\\Korvane");
  for (int i = 0; i < 257; ++i) {
    char name[8];
    snprintf(name, sizeof name, "v%03d", i);
    set_text(HKEY_CURRENT_USER, kBuilder, name, "x");
  }
  std::vector<std::string> found = lines(dump());
  // The heading, 256 values, the error line and the empty line make 259. The heading has index 0,
  // so v255, the last value written, stands at 256.
  ASSERT_EQ(259u, found.size());
  EXPECT_EQ("v255=x", found[256]);
  EXPECT_EQ("error=Maximum Number of values exceeded", found[257]);
  EXPECT_EQ("", found[258]);

  remove_key(HKEY_CURRENT_USER, "SOFTWARE\\Korvane");
  for (int i = 0; i < 257; ++i) {
    char name[8];
    snprintf(name, sizeof name, "k%03d", i);
    set_text(HKEY_CURRENT_USER, kBuilder + "\\" + name, "v", "1");
  }
  found = lines(dump());
  // The heading and its empty line come first, then three lines for each of 256 keys (name, value,
  // empty line) and the error line: 771 in all. No empty line follows the error here.
  ASSERT_EQ(2 + 256 * 3 + 1u, found.size());
  EXPECT_EQ("\t[k255]", found[2 + 255 * 3]);
  EXPECT_EQ("error=Maximum Number of keys exceeded", found[2 + 256 * 3]);
}

TEST_F(Dump, ALongNameEndsItsListAndLongDataItsValuesWithoutAWord) {
  // Keys come in the order a, b, c, WinIni. The name of 31 letters fits, the one of 32 ends the
  // list, so "c" and WinIni are missing too, and no error line tells of it.
  set_text(HKEY_CURRENT_USER, kBuilder + "\\" + std::string(31, 'a'), "v", "1");
  set_text(HKEY_CURRENT_USER, kBuilder + "\\" + std::string(32, 'b'), "v", "1");
  set_text(HKEY_CURRENT_USER, kBuilder + "\\c", "v", "1");
  set_text(HKEY_CURRENT_USER, kBuilder + "\\WinIni", "first", std::string(127, 'x'));
  set_text(HKEY_CURRENT_USER, kBuilder + "\\WinIni", "second", std::string(128, 'y'));
  set_text(HKEY_CURRENT_USER, kBuilder + "\\WinIni", "third", "z");
  const std::string text = dump();
  EXPECT_EQ("[Tarlok Self-Extractor]\r\n"
            "\r\n"
            "\t[" + std::string(31, 'a') + "]\r\n"
            "\tv=1\r\n"
            "\r\n",
            text);
  // With the long name gone the list reaches WinIni. "first" has 128 bytes with its zero and fits;
  // "second" has 129 and ends the values, so "third" is left out although it is short.
  remove_key(HKEY_CURRENT_USER, (kBuilder + "\\" + std::string(32, 'b')).c_str());
  EXPECT_NE(std::string::npos,
            dump().find("\t[WinIni]\r\n\tfirst=" + std::string(127, 'x') + "\r\n\r\n"));
}

}  // namespace

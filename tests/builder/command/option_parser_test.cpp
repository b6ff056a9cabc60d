// The option parser: one row per option in the order in which the options
// are tried, then the cases where options meet, response files, the usage
// boxes, and the steps the parse hands over to (post-install, dump).
#include "build/build_settings.h"
#include "command/command_line.h"
#include "program.h"
#include "resource_ids.h"
#include "ui/boxes.h"

#include "hook_doubles.h"
#include "parse_fixture.h"

#include <string>

namespace {

using CommandLine = ParseTest;

// The texts every box must show, written out as the user reads them.
const char kNoDrive[] = "Es ist kein Laufwerk f\xfcr die Verteilung festgelegt";
// The literal is split after \xfc because the "b" of the next word is a hex digit and would be
// drawn into the escape. Other texts below are split for the same reason.
const char kNotRemovable[] =
    "Ung\xfcltige Laufwerksangabe f\xfcr datentr\xe4ger\xfc"
    "bergreifende Archive: Datentr\xe4ger ist nicht austauschbar.";
const char kNo16Bit[] = "TKBUILD unterst\xfctzt keine 16-Bit-Version mehr.";
const char kTitleTooLong[] = "Der Titeltext f\xfcr den -ST Befehl ist l\xe4nger als 64 Zeichen.";
const char kWaitMissing[] = "Nach der Option -WAIT fehlt der Name.";
// The limit is inclusive: "12345678" is accepted and "123456789" gets this box.
const char kWaitTooLong[] = "Name nach der Funktion -WAIT ist l\xe4nger als 8 Zeichen.";
const char kCommandTooLong[] = "Option -c (Befehl) ist zu lang.";
const char kFolderMissing[] = "Zielordner fehlt nach -d";
const char kFolderTooLong[] = "Ung\xfcltiger Zielordnerpfad (l\xe4nger als 260 Zeichen).";
const char kBadArchiveName[] = "Fehler im Archivnamen.";
const char kBadResponseName[] = "Fehler im Namen der Antwortdatei.";

// The option is named without its value, in the spelling of the line, such as "-st".
std::string outside_ansi(const std::string& option) {
  return "Die Angabe nach " + option +
         " enth\xe4lt Zeichen, die in der ANSI-Codepage nicht darstellbar sind, und kann nicht "
         "in die EXE-Datei \xfc" "bernommen werden.";
}

// One message serves both a missing name and a missing file. The option appears as typed, so "/T"
// is reported as "/T" and not as "-t".
std::string file_missing(const std::string& option) {
  return "Fehler im Schalter " + option +
         "; der Dateiname wurde nicht angegeben oder die Datei existiert nicht.";
}
// Only the sign and the first letter are reported: "-setupSM" comes out as "-s".
std::string unsupported(const std::string& option) {
  return "Die Option " + option + " wird nicht unterst\xfctzt";
}
// The box quotes everything after "-c", including the part that looks like an option.
std::string holds_options(const std::string& command) {
  return "Der Befehl '" + command +
         "' enth\xe4lt Text, der wie eine Option aussieht (' -' oder ' /'). Geh\xf6rt dieser Text "
         "zum Befehl, geben Sie die Option -o vor der Option -c an; andernfalls stellen Sie die "
         "\xfc"
         "brigen Optionen vor -c.";
}
// The same message carries different limits: 256 bytes for the text of "-a" and 8192 for a
// response file. The path is shown in the form the parser holds, which for a response file that
// exists is the short one.
std::string over_limit(const std::string& path, int limit) {
  return "Eingabedatei '" + path + "' ist zu gro\xdf. Die maximal zul\xe4ssige Dateigr\xf6\xdf" +
         "e betr\xe4gt " + std::to_string(limit) + " Byte.";
}
// Only a notice: the first archive stays and the parse goes on.
std::string second_archive(const std::string& token) {
  return "Archivname existiert bereits - \"" + token + "\" ignoriert!";
}
// With no name after "-f" the box shows an empty pair of quotes.
std::string stub_missing(const std::string& name) {
  return "Datei \"" + name + "\" wurde nicht gefunden";
}

// These contents are written to files by the fixture and also expected in the settings, so both
// sides change together.
const std::string kDialogText = "Bitte warten Sie, bis das Setup endet.";
const std::string kAboutText = "\xdc" "ber dieses Archiv";
const std::string kStub(1234, 'S');

// Supplies the files that the rows name without a folder, so those names are resolved against the
// current folder.
class Options : public CommandLine {
 protected:
  void SetUp() override {
    CommandLine::SetUp();
    // new.zip is left out on purpose: an archive that does not exist yet is still accepted, but
    // keeps its long path, where an existing one is expected in its short form.
    for (const char* archive : {"a.zip", "b.zip", "x.zip"}) Write(archive, kEmptyZip);
    Write("d.txt", kDialogText);
    Write("about.txt", kAboutText);
    Write("msg.txt", "Hallo");
    // One byte over the limit of 256.
    Write("big.txt", std::string(257, 'b'));
    Write("icon.ico", std::string(766, 'i'));
    Write("comment.txt", "Kommentar");
    Write("stub.exe", kStub);
  }
};

// A row holds the line, the parse's answer, the boxes in order, and the settings it changes. An
// empty line answers 0 and a stop answers 3; lines that run through answer 1 or 2. The 2 does not
// simply follow assume_yes: "-f stub.exe" sets it and still answers 1.
TEST_F(Options, EachOptionInTheOrderTheyAreTried) {
  // Both spanning options set the drive, but only "-spanexe" sets span_exe as well. The drive is
  // stored as a bare capital letter, whether it was given as "a", "a:" or "A:".
  const SettingsFields span_exe_a = {{"spanning", "1"}, {"span_exe", "1"}, {"span_drive", "A"}};
  const SettingsFields span_zip_a = {{"spanning", "1"}, {"span_drive", "A"}};
  const SettingsFields title = {{"title", "Titel"}, {"title_given", "1"}};
  const SettingsFields two_words = {{"title", "Zwei Worte"}, {"title_given", "1"}};
  // "-sta" is "-st" plus the window title, so the two differ only in this one field.
  const SettingsFields window_title = {{"title", "Titel"}, {"title_given", "1"},
                                       {"window_title", "1"}};
  // The name counts only until "-ishield3" comes: after "-wait prog /ISHIELD3" the wait option is
  // still marked as given, but the name is gone.
  const SettingsFields wait_prog = {{"wait_option_given", "1"}, {"wait_name", "prog"}};
  // For the dialog text, a file over the limit leaves only its name set and the parse goes on. The
  // about text differs: there the same file stops the parse with a box.
  const SettingsFields dialog = {{"dialog_text_file", "d.txt"}, {"dialog_text", kDialogText}};
  const SettingsFields about = {{"about_file", "about.txt"}, {"about_text", kAboutText}};
  const SettingsFields message = {{"message_option_given", "1"}, {"message_file", "msg.txt"}};
  // An external stub also switches on assume_yes, and its size is recorded at the time of the
  // parse.
  const SettingsFields stub = {{"external_stub", "1"},
                               {"assume_yes", "1"},
                               {"external_stub_path", "{dir}stub.exe"},
                               {"external_stub_size", std::to_string(kStub.size())}};
  // The two sides of the title's limit: 64 characters are taken, 65 are refused.
  const std::wstring x64(64, L'x'), x65(65, L'x');
  // Many options begin alike and may have their value attached, so the longer ones must be tried
  // first. Otherwise "-standard" would be "-sta" with the title "ndard", "-auto" would be "-a"
  // with a file "uto", and "-MOKCANCELmsg.txt" would be "-mok" with a file "CANCELmsg.txt". A new
  // option has to be placed with this in mind.
  const ParseRow rows[] = {
      {L"", 0, {}, {}},
      {L"-oem", 1, {}, {{"oem_names", "1"}}},
      {L"/OEM", 1, {}, {{"oem_names", "1"}}},
      // A one-letter drive gets its ":"; the drive must be removable.
      {L"-spanexe a", 1, {}, span_exe_a},
      {L"-spanexe a:", 1, {}, span_exe_a},
      {L"/SPANEXEa:", 1, {}, span_exe_a},
      {L"-spanexe", 3, {kNoDrive}, {}},
      {L"-spanexe ab", 3, {kNoDrive}, {}},
      {L"-spanexe 1:", 3, {kNoDrive}, {}},
      {L"-spanexe c", 3, {kNotRemovable}, {}},
      {L"-spanexe q:", 3, {kNotRemovable}, {}},
      {L"-spanzip A:", 1, {}, span_zip_a},
      {L"-SpanZip\"a\"", 1, {}, span_zip_a},
      {L"-spanzip C:", 3, {kNotRemovable}, {}},
      {L"-WIPEDISK", 1, {}, {{"wipe_disk", "1"}}},
      {L"-noabout", 1, {}, {{"no_about", "1"}}},
      {L"/argv0", 1, {}, {{"argv0", "1"}}},
      // The letter L: "g" after it is German, anything else English.
      {L"-le", 1, {}, {{"language", "0"}}},
      {L"-l", 1, {}, {{"language", "0"}}},
      {L"/Lx", 1, {}, {{"language", "0"}}},
      {L"-le /LG", 1, {}, {}},
      {L"-standard", 3, {kNo16Bit}, {}},
      {L"-Compact", 3, {kNo16Bit}, {}},
      {L"-DOS", 3, {kNo16Bit}, {}},
      {L"/dos", 3, {kNo16Bit}, {}},
      {L"-WIN32 /win32", 1, {}, {}},
      {L"-nocrc", 1, {}, {{"no_crc", "1"}}},
      {L"-silent", 1, {}, {{"silent", "1"}}},
      {L"-AUTO", 1, {}, {{"auto_extract", "1"}}},
      {L"-setup", 2, {}, {{"installer", "1"}, {"assume_yes", "1"}}},
      {L"/SETUP", 2, {}, {{"installer", "1"}, {"assume_yes", "1"}}},
      {L"-noac", 1, {}, {{"add_section", "0"}}},
      {L"-st Titel", 1, {}, title},
      {L"-stTitel", 1, {}, title},
      {L"-st\"Zwei Worte\"", 1, {}, two_words},
      {L"-ST \"Zwei Worte\"", 1, {}, two_words},
      {L"-sta Titel", 1, {}, window_title},
      {L"/STATitel", 1, {}, window_title},
      {L"-st", 1, {}, {}},
      {L"-st " + x64, 1, {}, {{"title", std::string(64, 'x')}, {"title_given", "1"}}},
      {L"-st " + x65, 3, {kTitleTooLong}, {}},
      {L"-nooverwrite", 1, {}, {{"overwrite", "0"}}},
      {L"-nooverwrite -Overwrite", 1, {}, {}},
      {L"-ishield3",
       2,
       {},
       {{"installer", "1"}, {"assume_yes", "1"}, {"command", "setup"}, {"wait_option_given", "1"}}},
      {L"-wait prog /ISHIELD3",
       2,
       {},
       {{"installer", "1"}, {"assume_yes", "1"}, {"command", "setup"}, {"wait_option_given", "1"}}},
      {L"-wait prog", 1, {}, wait_prog},
      {L"-WAITprog", 1, {}, wait_prog},
      {L"/wait \"prog\"", 1, {}, wait_prog},
      {L"-wait 12345678", 1, {}, {{"wait_option_given", "1"}, {"wait_name", "12345678"}}},
      {L"-wait 123456789", 3, {kWaitTooLong}, {}},
      {L"-wait", 3, {kWaitMissing}, {}},
      {L"-Manual_WAIT", 1, {}, {{"manual_wait", "1"}}},
      {L"-t d.txt", 1, {}, dialog},
      {L"/Td.txt", 1, {}, dialog},
      {L"-t \"d.txt\"", 1, {}, dialog},
      // A dialog text that cannot be read is not reported here.
      {L"-t big.txt", 1, {}, {{"dialog_text_file", "big.txt"}}},
      {L"-t missing.txt", 3, {file_missing("-t")}, {}},
      {L"/T", 3, {file_missing("/T")}, {}},
      {L"-a about.txt", 1, {}, about},
      {L"-aabout.txt", 1, {}, about},
      {L"-a big.txt", 3, {over_limit("big.txt", 256)}, {{"about_file", "big.txt"}}},
      {L"-A", 3, {file_missing("-A")}, {}},
      {L"-i icon.ico", 1, {}, {{"icon_file", "icon.ico"}}},
      {L"/Iicon.ico", 1, {}, {{"icon_file", "icon.ico"}}},
      {L"-i missing.ico", 3, {file_missing("-i")}, {}},
      {L"-v", 1, {}, {{"build_log", "1"}}},
      {L"-z comment.txt", 1, {}, {{"comment_file", "comment.txt"}, {"comment_option", "1"}}},
      {L"-z missing.txt", 3, {"Name der Kommentardatei fehlt nach -z"}, {}},
      {L"/Z", 3, {"Name der Kommentardatei fehlt nach /Z"}, {}},
      {L"-y", 2, {}, {{"assume_yes", "1"}}},
      {L"/Y", 2, {}, {{"assume_yes", "1"}}},
      // "-e" and unknown options are reported and the parse goes on.
      {L"-e -y", 2, {"Ung\xfcltige Option '-e': ignoriert!"}, {{"assume_yes", "1"}}},
      {L"/Extra", 1, {"Ung\xfcltige Option '/E': ignoriert!"}, {}},
      {L"-3", 2, {}, {{"option_3_given", "1"}}},
      {L"-K", 1, {}, {{"option_k_given", "1"}}},
      {L"-m msg.txt", 2, {}, message},
      {L"-mmsg.txt", 2, {}, message},
      {L"/M \"msg.txt\"", 2, {}, message},
      {L"-mok msg.txt", 2, {}, message},
      {L"-myesno msg.txt",
       2,
       {},
       {{"message_option_given", "1"}, {"message_file", "msg.txt"}, {"message_buttons", "1"}}},
      {L"-MOKCANCELmsg.txt",
       2,
       {},
       {{"message_option_given", "1"},
        {"message_file", "msg.txt"},
        {"message_buttons", "1"},
        {"message_okcancel", "1"}}},
      // "-mok" leaves the buttons as they are.
      {L"-mokcancel msg.txt -mok x.txt",
       2,
       {},
       {{"message_option_given", "1"},
        {"message_file", "x.txt"},
        {"message_buttons", "1"},
        {"message_okcancel", "1"}}},
      {L"-myesno x.txt -mokcancel msg.txt",
       2,
       {},
       {{"message_option_given", "1"},
        {"message_file", "msg.txt"},
        {"message_buttons", "1"},
        {"message_okcancel", "1"}}},
      // An attached value beginning with "-" is dropped.
      {L"-m msg.txt -m-x", 2, {}, message},
      {L"-d C:\\Ziel", 2, {}, {{"default_folder", "C:\\Ziel"}}},
      {L"-dC:\\Ziel", 2, {}, {{"default_folder", "C:\\Ziel"}}},
      {L"/D \"C:\\Mein Ziel\"", 2, {}, {{"default_folder", "C:\\Mein Ziel"}}},
      {L"-d", 3, {kFolderMissing}, {}},
      {L"/D \"\"", 3, {kFolderMissing}, {}},
      {L"-o", 1, {}, {{"command_may_hold_options", "1"}}},
      {L"-c setup.exe", 2, {}, {{"command", "setup.exe"}}},
      {L"-csetup.exe", 2, {}, {{"command", "setup.exe"}}},
      {L"/C \"a b.exe\" x", 2, {}, {{"command", "\"a b.exe\" x"}}},
      {L"-c", 3, {"Befehl zum Ausf\xfchren fehlt nach -c"}, {}},
      {L"-f stub.exe", 1, {}, stub},
      {L"-fstub.exe", 1, {}, stub},
      {L"-f missing.exe", 3, {stub_missing("missing.exe")}, {}},
      {L"-f .", 3, {stub_missing(".")}, {}},
      {L"-f", 3, {stub_missing("")}, {}},
      {L"-x a.zip", 1, {unsupported("-x")}, {{"archive", "{short}A.ZIP"}}},
      {L"/Q", 1, {unsupported("/Q")}, {}},
      {L"-", 1, {unsupported("-")}, {}},
      // Whole-line commands count only as the whole line.
      {L"-setupSM a.zip", 1, {unsupported("-s")}, {{"archive", "{short}A.ZIP"}}},
      {L"a.zip", 1, {}, {{"archive", "{short}A.ZIP"}}},
      {L"\"a.zip\" -y", 2, {}, {{"archive", "{short}A.ZIP"}, {"assume_yes", "1"}}},
      {L"new.zip", 1, {}, {{"archive", "{dir}new.zip"}}},
      {L"con.zip", 1, {kBadArchiveName}, {}},
      {L"aux.zip b.zip", 1, {kBadArchiveName}, {{"archive", "{short}B.ZIP"}}},
  };
  for (const ParseRow& row : rows) Check(row);
}

// Covers what a single option cannot show: who owns the text after an option, where limits fall,
// and what remains when the parse stops halfway.
TEST_F(Options, WhereOptionsMeet) {
  // A folder may have 260 characters, and one more is refused.
  const std::wstring folder260(260, L'f'), folder261(261, L'f');
  // "s.exe " has 6 characters, so this command has 256, the longest accepted. The row that appends
  // one more "x" gets the box.
  const std::wstring command256 = L"s.exe " + std::wstring(250, L'x');
  // Far longer than a box should show: the message is expected with three dots and 21 characters
  // in its place.
  const std::wstring long_typo(1000, L'q');
  // What follows an option decides the outcome. A bare "-m" at the end of the line clears an
  // earlier message file, whereas "-m" before "-y" keeps it and lets "-y" count as an option. "-d"
  // accepts no value that begins with "-" and reports a missing folder. An "-o" behind "-c" is
  // already part of the command, so it comes too late to permit options there. The rows with
  // Japanese and Cyrillic letters need an ANSI code page that lacks them.
  const ParseRow rows[] = {
      // "-c" takes the rest of the line: an option in it refuses the line
      // unless "-o" came first.
      {L"-c setup.exe /q -v", 3, {holds_options("setup.exe /q -v")}, {}},
      {L"-o -c setup.exe /q -v",
       2,
       {},
       {{"command", "setup.exe /q -v"}, {"command_may_hold_options", "1"}}},
      {L"-c setup.exe /q -o", 3, {holds_options("setup.exe /q -o")}, {}},
      {L"-c " + command256, 2, {}, {{"command", "s.exe " + std::string(250, 'x')}}},
      {L"-c " + command256 + L"x", 3, {kCommandTooLong}, {}},
      // In the "-m" family a separate value beginning with "-" is the next
      // option: message_file and the state stay, "-y" is taken.
      {L"-m msg.txt -m -y x.zip",
       2,
       {},
       {{"message_option_given", "1"},
        {"message_file", "msg.txt"},
        {"assume_yes", "1"},
        {"archive", "{short}X.ZIP"}}},
      {L"-m -k", 1, {}, {{"message_option_given", "1"}, {"option_k_given", "1"}}},
      {L"-m msg.txt -m", 2, {}, {{"message_option_given", "1"}}},
      {L"-d " + folder260, 2, {}, {{"default_folder", std::string(260, 'f')}}},
      {L"-d " + folder261, 3, {kFolderTooLong}, {}},
      {L"-d -x", 3, {kFolderMissing}, {}},
      // "-o" is every word of O that is not "-oem" or "-overwrite".
      {L"-oops", 1, {}, {{"command_may_hold_options", "1"}}},
      // A second archive name is reported, shortened for display.
      {L"a.zip b.zip", 1, {second_archive("b.zip")}, {{"archive", "{short}A.ZIP"}}},
      {L"a.zip " + long_typo,
       1,
       {second_archive("..." + std::string(21, 'q'))},
       {{"archive", "{short}A.ZIP"}}},
      {L"-f " + long_typo, 3, {stub_missing("..." + std::string(21, 'q'))}, {}},
      // What a stop leaves: the values before it, nothing after it.
      {L"-y -le -DOS -k", 3, {kNo16Bit}, {{"assume_yes", "1"}, {"language", "0"}}},
      // The stub reads its title, command, folder and wait name as bytes of
      // the ANSI code page: a character it lacks cannot be carried.
      {L"-st \u65e5\u672c", 3, {outside_ansi("-st")}, {}},
      {L"-c setup\u65e5.exe", 3, {outside_ansi("-c")}, {}},
      {L"-d C:\\\u0424\u0430\u0439\u043b", 3, {outside_ansi("-d")}, {}},
      {L"-wait \u65e5", 3, {outside_ansi("-wait")}, {}},
      {L"-c Gr\u00fc\u00dfe.exe", 2, {}, {{"command", "Gr\xfc\xdf" "e.exe"}}},
  };
  for (const ParseRow& row : rows) Check(row);
}

// The line comes wide from the system, so an archive named outside the
// ANSI code page is found and kept with every character.
TEST_F(Options, AnArchiveNamedOutsideTheAnsiCodePageKeepsEveryCharacter) {
  // Latin, Cyrillic and Japanese letters together fit no single-byte code page, so any detour
  // through one would lose characters.
  const std::wstring name = L"\u00dcber \u0444\u0430\u0439\u043b \u65e5\u672c.zip";
  wchar_t folder[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, folder), 0u);
  const std::wstring path = std::wstring(folder) + L"\\" + name;
  // Created through the wide call, because a narrow name could not carry these letters.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD written = 0;
  WriteFile(file, kEmptyZip.data(), DWORD(kEmptyZip.size()), &written, nullptr);
  // The file was opened without sharing, so it has to be closed before the parse looks for it.
  CloseHandle(file);
  reset_for_parse();
  // The quotes are needed because the name contains blanks.
  EXPECT_EQ(2, parse_options(FidString((L"\"" + name + L"\" -y").c_str())));
  EXPECT_TRUE(box_texts().empty());
  // Here the long path is expected, unlike the rows above, where an existing archive appears in
  // its short form.
  EXPECT_EQ(path, std::wstring(build_settings.archive.GetData()));
  DeleteFileW(path.c_str());
}

// What WinMain would have been handed: the arguments behind the program's
// name, here wide.
TEST(CommandLineArguments, FollowTheProgramsNameAsTheRunTimeCutsIt) {
  // A quoted program name ends at its closing quote, even when the arguments follow without a
  // blank. An unquoted one ends at the first blank. If the quote is never closed, the whole line
  // is the name and no arguments remain. Blanks and tabs before the first argument are dropped.
  const struct {
    const wchar_t* whole;
    const wchar_t* arguments;
  } cases[] = {
      {L"TKBUILD.exe a.zip -y", L"a.zip -y"},
      {L"\"C:\\Program Files\\TKBUILD.exe\"  \t\"\u00dcber \u65e5.zip\" -y",
       L"\"\u00dcber \u65e5.zip\" -y"},
      {L"\"C:\\a b\\TKBUILD.exe\"-y", L"-y"},
      {L"TKBUILD.exe", L""},
      {L"TKBUILD.exe   ", L""},
      {L"\"unclosed name", L""},
      {L"", L""},
  };
  // The string is built while the returned temporary still lives; keeping its data pointer beyond
  // the statement would leave it dangling.
  for (const auto& c : cases)
    EXPECT_EQ(std::wstring(c.arguments), std::wstring(command_line_arguments(c.whole).GetData()))
        << FidString(c.whole).GetAnsi();
}

// The option is dropped without a word on the other systems: the parse answers 1 and shows no box
// in each case, and only the empty icon_file tells the difference. 5.1 and 6.0 stand on either
// side of the excluded 5.2.
TEST_F(Options, IconsAreTakenOnlyOnTheNtFamilyOtherThan5_2) {
  struct Case {
    DWORD platform, major, minor;
    const char* icon_file;
  } cases[] = {
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, ""},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 90, ""},
      {VER_PLATFORM_WIN32_NT, 5, 2, ""},
      {VER_PLATFORM_WIN32_NT, 5, 1, "icon.ico"},
      {VER_PLATFORM_WIN32_NT, 6, 0, "icon.ico"},
  };
  for (const Case& c : cases) {
    // The system's version is taken from the seam, so each case can pretend to run on another
    // Windows.
    seam.platform = c.platform;
    seam.major = c.major;
    seam.minor = c.minor;
    seam.boxes.clear();
    reset_for_parse();
    EXPECT_EQ(1, parse_options(FidString(L"-i icon.ico")));
    EXPECT_TRUE(seam.boxes.empty());
    EXPECT_EQ(c.icon_file, std::string(build_settings.icon_file.GetAnsi()))
        << c.major << "." << c.minor;
  }
}

TEST_F(CommandLine, UsageShowsTheProgramInformationThenTheUsageText) {
  const char usage[] =
      "Self-Extractor Standardformat:\n\ttkbuild Zip-Archiv [Optionen]\nFormat "
      "Softwareinstallation:\n\ttkbuild Zip-Archiv -setup -t <Dialog.txt> [Optionen] -c "
      "<Standardbefehl>\nOptionen:\n        Allgemein\n\t[-y] [-le | -lg] [-st <Titel>] [-a "
      "<Info.txt>] [-spanzip <Laufwerk> | -spanexe <Laufwerk>] [-auto]\n\t[-m <Mitteilung.txt> | "
      "-mok <Mitteilung.txt> | -mokcancel <Mitteilung.txt> | -myesno <Mitteilung.txt>]\n\t[-i "
      "<icon.ico>] [-wipedisk] [-o] [-c <Standardbefehl>]\n\n        Nur Standard "
      "Self-Extractor\n\t[-overwrite | -nooverwrite] [-d <Standard-Zielverzeichnis>]\n\n        "
      "Nur Softwareinstallation\n\t[-ishield3 | -wait <Name>]";
  // The "-y" behind the first line's option proves that the usage ends the parse: assume_yes must
  // stay 0.
  for (const wchar_t* line : {L"-? -y", L"/?"}) {
    seam.boxes.clear();
    reset_for_parse();
    EXPECT_EQ(3, parse_options(FidString(line)));
    // Usage answers 3 just as an error does, so this flag is what tells the two apart.
    EXPECT_EQ(0, parse_stopped_on_error);
    EXPECT_EQ(0, build_options.assume_yes);
    // The order counts: the program information first, then the usage.
    EXPECT_EQ((std::vector<std::string>{kProgramInformation, usage}), box_texts());
    for (const RecordedBox& box : seam.boxes) {
      EXPECT_EQ(nullptr, box.owner);
      EXPECT_EQ("Tarlok Self-Extractor", box.caption);
      EXPECT_EQ(UINT(MB_OK | MB_ICONINFORMATION), box.style);
    }
  }
  seam.boxes.clear();
  // Called directly, without a parse, it gives the same answer and the same two boxes.
  EXPECT_EQ(3, show_usage());
  EXPECT_EQ(2u, seam.boxes.size());
}

// "-dump" also begins with the letter of the folder option, so it must be recognised first;
// otherwise it would set the folder "ump".
TEST_F(CommandLine, DumpShowsItsBoxAndDumpsBesideTheHelpFile) {
  help_file_path = L"C:\\TARLOK\\TARLOKSE.HLP";
  for (const wchar_t* line : {L"-dump -y", L"/DUMP"}) {
    seam.boxes.clear();
    // The double only appends to its global list, so it is emptied for every line.
    dumped_beside.clear();
    reset_for_parse();
    EXPECT_EQ(3, parse_options(FidString(line)));
    EXPECT_EQ(0, parse_stopped_on_error);
    EXPECT_EQ(0, build_options.assume_yes);
    ASSERT_EQ(1u, seam.boxes.size());
    EXPECT_EQ("Dumping Tarlok Registry Settings", seam.boxes[0].text);
    EXPECT_EQ("Tarlok Self-Extractor", seam.boxes[0].caption);
    EXPECT_EQ(UINT(MB_OK), seam.boxes[0].style);
    // The dump receives the help file's full path, not just its folder.
    EXPECT_EQ((std::vector<std::string>{"C:\\TARLOK\\TARLOKSE.HLP"}), dumped_beside);
  }
  // The path is a global that would outlast this test, so it is emptied again.
  help_file_path.MakeEmpty();
}

// The step's own answer becomes the parse's. The rows use both 3 and 1, so a fixed return value in
// the parser would fail. "-normal" shows that whatever begins with "nor" counts as that option.
TEST_F(CommandLine, PostInstallOptionsEndTheParseWithTheStepsAnswer) {
  struct Case {
    const wchar_t* line;
    int dialog;
    int32_t answer;
  } cases[] = {
      {L"-r -y", IDD_SETUP_COMPLETE, 3},     {L"/R", IDD_SETUP_COMPLETE, 1},
      {L"-nor -y", IDD_SETUP_COMPLETE_NOR, 3}, {L"-normal", IDD_SETUP_COMPLETE_NOR, 1},
      {L"/NOR", IDD_SETUP_COMPLETE_NOR, 3},
  };
  for (const Case& c : cases) {
    seam.boxes.clear();
    // The recorded dialogs are global and would otherwise pile up from case to case.
    post_install_dialogs.clear();
    post_install_answer = c.answer;
    reset_for_parse();
    EXPECT_EQ(c.answer, parse_options(FidString(c.line))) << c.line;
    // The list must hold just this dialog, so a second call of the step would fail too.
    EXPECT_EQ(std::vector<int>{c.dialog}, post_install_dialogs) << c.line;
    EXPECT_EQ(1, post_install_mode);
    EXPECT_EQ(0, parse_stopped_on_error);
    // Where "-y" follows on the line, it must not be reached.
    EXPECT_EQ(0, build_options.assume_yes);
    EXPECT_TRUE(seam.boxes.empty());
  }
  // Puts back the double's initial answer, since the variable is shared by the tests of this
  // program.
  post_install_answer = 3;
  reset_for_parse();
}

// Each file's text takes the place of whatever was left of the line, and the parse continues in
// it. Nested files work in the same way, which is why the depth needs a limit.
TEST_F(CommandLine, ResponseFiles) {
  Write("a.zip", kEmptyZip);
  Write("b.zip", kEmptyZip);
  // Line ends and tabs separate tokens just as blanks do.
  Write("r.txt", "a.zip\r\n-y\t-le\n");
  Write("r 1.txt", "-k");
  // The "-v" must get lost, because the inner file's text replaces it.
  Write("outer.txt", "-k @inner.txt -v");
  Write("inner.txt", "b.zip -y");
  Write("self.txt", "-k @self.txt");
  // An empty file still replaces the rest of the line: in "-k @empty.txt -y" the "-y" is never
  // seen.
  Write("empty.txt", "");
  Write("setup.txt", "-o -c setup.exe /q");
  // 8,192 bytes whose last token ends at the last byte; one byte more is
  // refused.
  const std::string full = "a.zip" + std::string(8192 - 7, ' ') + "-y";
  Write("full.txt", full);
  Write("over.txt", full + " ");
  // With 8006 bytes the file is within the limit, so its long token reaches the parser and is
  // reported as a second archive.
  Write("typo.txt", "a.zip " + std::string(8000, 'q'));
  const SettingsFields r_txt = {
      {"archive", "{short}A.ZIP"}, {"assume_yes", "1"}, {"language", "0"}};
  // In the file that names itself, "-k" has already taken effect when the depth limit stops the
  // parse, so its setting remains. The quotes in the second row enclose the "@" as well, which is
  // what allows a blank in the file's name.
  const ParseRow rows[] = {
      {L"@r.txt", 2, {}, r_txt},
      {L"\"@r.txt\"", 2, {}, r_txt},
      {L"\"@r 1.txt\"", 1, {}, {{"option_k_given", "1"}}},
      // The response text replaces the rest of the line, also in a file
      // named by another.
      {L"@r.txt extra.zip", 2, {}, r_txt},
      {L"@outer.txt -3",
       2,
       {},
       {{"option_k_given", "1"}, {"archive", "{short}B.ZIP"}, {"assume_yes", "1"}}},
      {L"-k @empty.txt -y", 1, {}, {{"option_k_given", "1"}}},
      {L"@setup.txt",
       2,
       {},
       {{"command", "setup.exe /q"}, {"command_may_hold_options", "1"}}},
      {L"@full.txt", 2, {}, {{"archive", "{short}A.ZIP"}, {"assume_yes", "1"}}},
      {L"@over.txt", 3, {over_limit("{short}OVER.TXT", 8192)}, {}},
      {L"@missing.txt", 3, {"Eingabedatei '{dir}missing.txt' nicht gefunden"}, {}},
      {L"@con.txt", 3, {kBadResponseName}, {}},
      {L"@", 3, {kBadResponseName}, {}},
      // A file that names itself ends after 16 reads.
      {L"@self.txt",
       3,
       {"Antwortdateien sind zu tief verschachtelt (mehr als 16)."},
       {{"option_k_given", "1"}}},
      // Up to 8,192 characters of a token reach the boxes only shortened.
      {L"@typo.txt",
       1,
       {second_archive("..." + std::string(21, 'q'))},
       {{"archive", "{short}A.ZIP"}}},
  };
  for (const ParseRow& row : rows) Check(row);
  // No name of a response file may be left over after the rows, whether they succeeded or stopped.
  EXPECT_FALSE(response_file_path.HasText());
}

}  // namespace

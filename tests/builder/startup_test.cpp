// The start-up's pieces: the settings record after its reset, the mutual
// version check against the fake engines of fake_engine.cpp, the whole-line
// commands, the checks after the parse, the command-line build's archive
// name, and the text-block encoder linked into the builder.
#include "build/build_settings.h"
#include "builder_main.h"
#include "command/command_line.h"
#include "deflate.h"
#include "engine_host/peer_version.h"
#include "messages.h"
#include "program.h"
#include "ui/message_loader.h"

#include "failure_double.h"
#include "recording_seam.h"
#include "temp_folder.h"

#include <string>

namespace {

using Startup = BuilderTest;

TEST_F(Startup, TheResetGivesTheDefaultsAndTheFlagsOfTheWindowsVersion) {
  // Values other than the defaults, so that a reset which left a field alone would be noticed.
  build_settings.installer = 1;
  build_settings.title_given = 1;
  build_settings.archive = L"C:\\A.ZIP";
  // Without the seam the reset asks the real Windows, and the expected flags are worked out below
  // from GetVersionExA() itself. The seam returns before the cases with made-up versions.
  install_builder_seam(nullptr);
  reset_build_settings();
  install_builder_seam(&seam);
  OSVERSIONINFOEXA prefix = {};
  // GetVersionExA() reads the size to tell the longer structure from the plain one, so it must be
  // set before the call.
  prefix.dwOSVersionInfoSize = sizeof prefix;
  GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&prefix));
  EXPECT_EQ(1, build_settings.overwrite);
  EXPECT_EQ(1, build_settings.add_section);
  EXPECT_EQ(0, build_settings.installer);
  EXPECT_EQ(0, build_settings.title_given);
  EXPECT_EQ(0, build_settings.language);
  EXPECT_FALSE(build_settings.archive.IsValid());
  EXPECT_EQ(prefix.dwPlatformId == VER_PLATFORM_WIN32_NT, build_settings.nt_family);
  // Only exactly 5.2 counts: in the cases below 5.1 sets the NT flag and leaves this one at 0.
  EXPECT_EQ(prefix.dwMajorVersion == 5 && prefix.dwMinorVersion == 2, build_settings.nt_5_2);

  struct Case {
    DWORD platform, major, minor;
    uint8_t nt, nt_5_2;
  } cases[] = {
      {VER_PLATFORM_WIN32_NT, 5, 2, 1, 1},
      {VER_PLATFORM_WIN32_NT, 5, 1, 1, 0},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 0, 0},
  };
  for (const Case& c : cases) {
    seam.platform = c.platform;
    seam.major = c.major;
    seam.minor = c.minor;
    reset_build_settings();
    EXPECT_EQ(c.nt, build_settings.nt_family) << c.major << "." << c.minor;
    EXPECT_EQ(c.nt_5_2, build_settings.nt_5_2) << c.major << "." << c.minor;
    EXPECT_EQ(1, build_settings.overwrite);
  }
  // Looks at what the last case left behind, 4.90, which is Windows Me. Another row at the end of
  // the table would change the result.
  EXPECT_EQ(1, windows_family.win_me);
}

TEST_F(Startup, VersionInRangeTakesMinimumAndMaximumOfTheEntry) {
  void* block = read_version_block(fake_engine_path("ok").c_str());
  ASSERT_NE(nullptr, block);  // major version 21
  // Both bounds are inclusive: for version 21 "1,21" is accepted and "1,20" refused. Blanks before
  // a number do not matter, while an entry without a maximum, an empty one and a null one are
  // refused.
  struct Case {
    const char* range;
    bool accepted;
  } cases[] = {
      {"21,999", true}, {"22,999", false}, {"1,21", true},  {"1,20", false},
      {" 21, 21", true}, {"21", false},    {"", false},     {nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.accepted, version_in_range(block, c.range)) << (c.range ? c.range : "(null)");
  // The entry is looked up by the file name of the other side; a name that is not listed, or an
  // empty one, gives null.
  EXPECT_STREQ("3,999", find_peer_version_entry(block, FidString(L"TKBUILD.EXE")));
  EXPECT_EQ(nullptr, find_peer_version_entry(block, FidString(L"OTHER.EXE")));
  EXPECT_EQ(nullptr, find_peer_version_entry(block, FidString(L"")));
  free_version_block(block);
  EXPECT_EQ(nullptr, read_version_block(fake_engine_path("noversion").c_str()));
}

// Reads the version block of the built program itself, so it needs neither the fixture nor the
// seam.
TEST(BuilderVersion, IsMajorVersion3AndAcceptsEngines21To999) {
  std::string path = fake_engine_path("ok");
  // Cuts the path back to the folder above "tests". The fake engines must lie under
  // tests\fake-engines: if that text were absent, rfind() would give npos and resize() would
  // throw.
  path.resize(path.rfind("tests\\fake-engines"));
  void* block = read_version_block((path + "builder\\TKBUILD.exe").c_str());
  ASSERT_NE(nullptr, block);
  // "3,3" leaves room for major version 3 alone.
  EXPECT_TRUE(version_in_range(block, "3,3"));
  EXPECT_FALSE(version_in_range(block, "4,999"));
  EXPECT_STREQ("21,999", find_peer_version_entry(block, FidString(L"TKARC.DLL")));
  free_version_block(block);
}

TEST_F(Startup, RefusedEnginesAreToldInInformationBoxes) {
  // This test program is not TKBUILD.EXE: every engine that passes the
  // builder's range still refuses it (6250).
  struct Case {
    const char* variant;
    uint32_t message;
  } cases[] = {{"noversion", MSG_ENGINE_OUTDATED}, {"v20", MSG_ENGINE_OUTDATED},
               {"ok", MSG_ENGINE_NEWER}};
  TempFolder folder;
  // All variants take the name TKARC.DLL in turn, the name under which the builder's own version
  // block lists its engine.
  const std::string engine = folder.path() + "TKARC.DLL";
  for (const Case& c : cases) {
    seam.boxes.clear();
    // FALSE lets the copy replace the variant of the pass before.
    ASSERT_TRUE(CopyFileA(fake_engine_path(c.variant).c_str(), engine.c_str(), FALSE));
    EXPECT_FALSE(check_peer_version(FidString(engine.c_str(), CodePage::kAnsi), MSG_ENGINE_OUTDATED,
                                    MSG_ENGINE_NEWER));
    ASSERT_EQ(1u, seam.boxes.size()) << c.variant;
    EXPECT_EQ(load_string_resource(c.message), seam.boxes[0].text);
    EXPECT_EQ(UINT(MB_OK | MB_ICONINFORMATION), seam.boxes[0].style);
    EXPECT_EQ("Tarlok Self-Extractor", seam.boxes[0].caption);
  }
  seam.boxes.clear();
  // With 0 for both messages the check stays silent, even for an engine that was refused with a
  // box above.
  check_peer_version(FidString(fake_engine_path("v20").c_str(), CodePage::kAnsi), 0, 0);
  EXPECT_TRUE(seam.boxes.empty());
}

// The comparison respects case and allows nothing around the word: a blank at the end is enough to
// make "-setupSM " an ordinary command line.
TEST(WholeLine, OnlyTheExactWholeLineCounts) {
  struct Case {
    const wchar_t* line;
    WholeLineCommand command;
  } cases[] = {
      {L"-uninstall", WholeLineCommand::kUninstall},
      {L"-setupSM", WholeLineCommand::kSetupStartMenu},
      {L"-UNINSTALL", WholeLineCommand::kNone},
      {L"-setupsm", WholeLineCommand::kNone},
      {L"-uninstall x", WholeLineCommand::kNone},
      {L"-setupSM ", WholeLineCommand::kNone},
      {L"/uninstall", WholeLineCommand::kNone},
      {L"", WholeLineCommand::kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(int(c.command), int(whole_line_command(FidString(c.line)))) << c.line;
}

// An installer needs a command. If waiting was asked for without a name, the name becomes
// "_ISDEL"; a given name such as "prog" stays. Without an installer, a wait option or a dialog
// text file stops the run, both with the same message.
TEST_F(Startup, OptionConflictsAfterTheParse) {
  struct Case {
    uint8_t installer;
    const wchar_t* command;
    uint8_t wait_option;
    const wchar_t* wait_name;
    const wchar_t* dialog_text_file;
    bool goes_on;
    int message;  // 0: no box
    const wchar_t* wait_name_after;
  } cases[] = {
      {1, L"setup.exe", 0, nullptr, nullptr, true, 0, nullptr},
      {1, L"setup.exe", 1, nullptr, nullptr, true, 0, L"_ISDEL"},
      {1, L"setup.exe", 1, L"prog", nullptr, true, 0, L"prog"},
      {1, nullptr, 0, nullptr, nullptr, false, MSG_SETUP_WITHOUT_COMMAND, nullptr},
      {0, nullptr, 1, L"prog", nullptr, false, MSG_WAIT_WITHOUT_SETUP, L"prog"},
      {0, nullptr, 0, nullptr, L"dialog.txt", false, MSG_WAIT_WITHOUT_SETUP, nullptr},
      {0, L"readme.txt", 0, nullptr, nullptr, true, 0, nullptr},
  };
  for (const Case& c : cases) {
    // The settings and the options are globals, so both are put back before each case; a null in
    // the table then leaves a field as the reset made it.
    reset_build_settings();
    build_options = BuildOptions{};
    seam.boxes.clear();
    build_settings.installer = c.installer;
    if (c.command) build_settings.command = c.command;
    build_options.wait_option_given = c.wait_option;
    if (c.wait_name) build_settings.wait_name = c.wait_name;
    if (c.dialog_text_file) build_settings.dialog_text_file = c.dialog_text_file;
    EXPECT_EQ(c.goes_on, check_option_conflicts());
    if (c.message) {
      ASSERT_EQ(1u, seam.boxes.size());
      EXPECT_EQ(load_string_resource(c.message), seam.boxes[0].text);
      EXPECT_EQ(UINT(MB_OK | MB_ICONSTOP), seam.boxes[0].style);
    } else {
      EXPECT_TRUE(seam.boxes.empty());
    }
    if (c.wait_name_after)
      EXPECT_TRUE(build_settings.wait_name == c.wait_name_after);
    else
      EXPECT_FALSE(build_settings.wait_name.HasText());
  }
  build_options = BuildOptions{};
}

TEST_F(Startup, ACommandLineBuildNeedsAnArchiveAndGivesItTheExtensionZip) {
  reset_build_settings();
  command_line_build = 0;
  EXPECT_EQ(kExitRefused, run_command_line_build());
  EXPECT_EQ((std::vector<std::string>{"Es wurde kein Archivname angegeben"}), box_texts());
  // The refusal comes before the flag is set; only a build that has an archive name turns it to 1.
  EXPECT_EQ(0, command_line_build);

  build_settings.archive = L"C:\\DATEN\\ARCHIV";
  // The result is ignored, since only the completed name and the flag matter here.
  run_command_line_build();
  EXPECT_TRUE(build_settings.archive == L"C:\\DATEN\\ARCHIV.zip");
  EXPECT_EQ(1, command_line_build);
  // The extension is recognised in capitals too, so no second one is added.
  build_settings.archive = L"C:\\DATEN\\ARCHIV.ZIP";
  run_command_line_build();
  EXPECT_TRUE(build_settings.archive == L"C:\\DATEN\\ARCHIV.ZIP");
  // The flag is global and would otherwise carry over into later tests.
  command_line_build = 0;
}

TEST_F(Startup, AnExceptionOutOfTheParserShows6324AndStopsTheRunAsARefusal) {
  EXPECT_EQ(kParseStop, parse_command_line(FidString(L"\"unclosed")));
  EXPECT_EQ(1, parse_stopped_on_error);
  EXPECT_EQ((std::vector<std::string>{"Ung\xfcltiger Befehlszeilenparameter."}), box_texts());
  // A parse that succeeds clears the error flag again, so the flag speaks of the latest parse. The
  // box count stays at the one from the unclosed quote.
  EXPECT_EQ(0, parse_command_line(FidString(L"")));
  EXPECT_EQ(0, parse_stopped_on_error);
  EXPECT_EQ(1u, seam.boxes.size());
}

TEST_F(Startup, TheTextBlockEncoderReportsThroughTheErrorBoxAndGoesOn) {
  // Four bytes are too few for the result. The encoder then shows its box and returns 0 instead of
  // ending the program, and the second call with enough room works normally.
  uint8_t target[4];
  const uint8_t source[] = "text";
  EXPECT_EQ(0u, compress_to_memory(target, sizeof target, source, sizeof source));
  EXPECT_EQ((std::vector<std::string>{"target buffer too small"}), box_texts());
  uint8_t room[256];
  EXPECT_GT(compress_to_memory(room, sizeof room, source, sizeof source), 6u);
}

}  // namespace

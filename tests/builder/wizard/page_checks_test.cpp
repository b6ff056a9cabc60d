// The question pages' checks: each refused answer shows its box and keeps
// the page (with the focus on the field in question), each accepted one
// goes into BuildSettings; and the command check, which a command-line
// build of the installation edition runs too.
#include "build/archive_scan.h"
#include "build/build_settings.h"
#include "messages.h"
#include "program.h"
#include "ui/message_loader.h"
#include "wizard/command_check.h"
#include "wizard/page_fields.h"
#include "wizard/wizard_frame.h"
#include "wizard/wizard_ids.h"
#include "wizard/wizard_pages.h"

#include "wizard_run.h"

#include <shlwapi.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

using PageChecks = WizardTest;

std::string text(uint32_t message) { return load_string_resource(message); }

struct CommandCase {
  bool installer;
  const char* command;
  int answer;         // the question's answer, where one is asked
  bool refused;
  uint32_t message;   // the box, 0: none
  bool install_verb;
};

// The archive is C:\Kits\archive.zip. The classes root is a key of the
// test's own, where only ".txt" names a file type.
TEST_F(PageChecks, TheCommandCheck) {
  const char root_name[] = "Software\\Tarlok Tests\\Classes";
  HKEY root, txt;
  SHDeleteKeyA(HKEY_CURRENT_USER, root_name);
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, root_name, 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &root, nullptr));
  RegCreateKeyExA(root, ".txt", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &txt, nullptr);
  RegCloseKey(txt);
  ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, root));
  const CommandCase cases[] = {
      {false, "archive.exe", IDOK, true, MSG_COMMAND_IS_ARCHIVE, false},
      {false, "ARCHIVE", IDOK, true, MSG_COMMAND_IS_ARCHIVE, false},
      {false, "\"archive.exe\" /s", IDOK, true, MSG_COMMAND_IS_ARCHIVE, false},
      {false, "readme.txt", IDOK, false, 0, false},
      {false, "readme.pdfx", IDNO, true, MSG_EXTENSION_UNREGISTERED, false},
      {false, "readme.pdfx", IDYES, false, MSG_EXTENSION_UNREGISTERED, false},
      {false, "", IDOK, false, 0, false},
      {true, "setup.exe", IDOK, false, 0, false},
      {true, "\"C:\\Program Files\\Kit\\setup.exe\" /q", IDOK, false, 0, false},
      {true, "setup", IDOK, false, 0, false},
      {true, "install.bat", IDOK, false, 0, false},
      {true, "go.com", IDOK, false, 0, false},
      {true, "go.pif", IDOK, false, 0, false},
      {true, "setup.inf", IDOK, false, 0, true},
      {true, "readme.txt", IDOK, true, MSG_INSTALL_COMMAND_INVALID, false},
      {true, "archive.exe", IDOK, true, MSG_COMMAND_IS_ARCHIVE, false},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(std::string(c.installer ? "installation: " : "standard: ") + c.command);
    build_settings.archive = FidString(L"C:\\Kits\\archive.zip");
    build_settings.installer = c.installer;
    build_settings.command = FidString(c.command, CodePage::kAnsi);
    seam.box_answer = c.answer;
    EXPECT_EQ(c.refused, check_command());
    EXPECT_EQ(c.install_verb, build_settings.install_verb != 0);
    const std::vector<RecordedBox> boxes = seam.boxes;
    seam.boxes.clear();
    if (c.message == 0) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(text(c.message), boxes[0].text);
    if (c.message == MSG_EXTENSION_UNREGISTERED) {
      EXPECT_EQ(text(MSG_WARNING), boxes[0].caption);
      EXPECT_EQ(UINT(MB_YESNO | MB_ICONQUESTION), boxes[0].style);
    } else {
      EXPECT_EQ("(default)", boxes[0].caption);
      EXPECT_EQ(UINT(MB_OK | MB_ICONSTOP), boxes[0].style);
    }
  }
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  RegCloseKey(root);
  SHDeleteKeyA(HKEY_CURRENT_USER, root_name);
}

// The archive page: no name (4300, no caption), a name without extension
// completed with ".zip" in the edit, an archive that is not there (the
// validation's box), each with the focus on the edit and the page kept.
TEST_F(PageChecks, TheArchivePageRefusesWhatItCannotTake) {
  const std::string archive = Archive("tool.zip");
  run_wizard_steps({[&](HWND frame) {
    show_page(kArchivePage, archive_page);
    SetDlgItemTextA(frame, IDC_ARCHIVE_NAME, "");
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_GETFILE", current_page_name());
    EXPECT_EQ(IDC_ARCHIVE_NAME, focused_id());
    ASSERT_EQ(1u, seam.boxes.size());
    EXPECT_EQ(text(MSG_NO_ARCHIVE_NAME), seam.boxes[0].text);
    EXPECT_EQ("(default)", seam.boxes[0].caption);
    EXPECT_EQ(frame, seam.boxes[0].owner);
    seam.boxes.clear();

    SetDlgItemTextA(frame, IDC_ARCHIVE_NAME, "missing");
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_GETFILE", current_page_name());
    EXPECT_EQ("missing.zip", item_text(frame, IDC_ARCHIVE_NAME));
    EXPECT_EQ(IDC_ARCHIVE_NAME, focused_id());
    ASSERT_EQ(1u, seam.boxes.size());
    EXPECT_NE(std::string::npos, seam.boxes[0].text.find("missing.zip")) << seam.boxes[0].text;
    seam.boxes.clear();

    SetDlgItemTextA(frame, IDC_ARCHIVE_NAME, "\"tool\"");
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_GETDIZ", current_page_name());
    EXPECT_STREQ(archive.c_str(), build_settings.archive.GetAnsi());
    EXPECT_TRUE(seam.boxes.empty());
  }});
}

// The message page: the title, the button choice and the save button only
// while there is a message; the three buttons' settings; a message longer
// than its 512 characters (a set text passes the edit's limit) refused by
// 6180 with the focus on it.
TEST_F(PageChecks, TheMessagePageAndItsLimit) {
  run_wizard_steps({[&](HWND frame) {
    show_page(kMessagePage, message_page);
    const int dependent[] = {IDC_MESSAGE_SAVE,          IDC_MESSAGE_TITLE_LABEL, IDC_MESSAGE_TITLE,
                             IDC_MESSAGE_BUTTONS_LABEL, IDC_MESSAGE_OK,          IDC_MESSAGE_YESNO,
                             IDC_MESSAGE_OKCANCEL};
    for (int id : dependent) EXPECT_FALSE(item_enabled(frame, id)) << id;
    EXPECT_TRUE(item_enabled(frame, IDC_MESSAGE_LOAD));
    EXPECT_EQ(IDC_MESSAGE_TEXT, focused_id());
    SetDlgItemTextA(frame, IDC_MESSAGE_TEXT, "Hallo");
    notify(frame, IDC_MESSAGE_TEXT, EN_CHANGE);
    for (int id : dependent) EXPECT_TRUE(item_enabled(frame, id)) << id;

    const struct {
      int button;
      uint8_t buttons, okcancel;
    } choices[] = {{IDC_MESSAGE_YESNO, 1, 0}, {IDC_MESSAGE_OKCANCEL, 1, 1}, {IDC_MESSAGE_OK, 0, 0}};
    for (const auto& choice : choices) {
      press(frame, choice.button);
      EXPECT_EQ(choice.buttons, build_settings.message_buttons) << choice.button;
      EXPECT_EQ(choice.okcancel, build_settings.message_okcancel) << choice.button;
      for (int id : {IDC_MESSAGE_OK, IDC_MESSAGE_YESNO, IDC_MESSAGE_OKCANCEL})
        EXPECT_EQ(id == choice.button, item_checked_now(frame, id)) << id;
    }

    const std::string long_message(514, 'x');
    SetDlgItemTextA(frame, IDC_MESSAGE_TEXT, long_message.c_str());
    EXPECT_EQ(long_message, item_text(frame, IDC_MESSAGE_TEXT));
    SetFocus(GetDlgItem(frame, IDC_WIZ_NEXT));
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_GETDIZ", current_page_name());
    EXPECT_EQ(IDC_MESSAGE_TEXT, focused_id());
    ASSERT_EQ(1u, seam.boxes.size());
    EXPECT_EQ(text(MSG_FIELD_TOO_LONG), seam.boxes[0].text);
    EXPECT_EQ(UINT(MB_OK | MB_ICONSTOP), seam.boxes[0].style);
    EXPECT_EQ("Tarlok Self-Extractor", seam.boxes[0].caption);
    seam.boxes.clear();

    SetDlgItemTextA(frame, IDC_MESSAGE_TEXT, std::string(512, 'y').c_str());
    SetDlgItemTextA(frame, IDC_MESSAGE_TITLE, "Titel");
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_GETDIR", current_page_name());
    EXPECT_EQ(std::string(512, 'y'), build_settings.opening_message);
    EXPECT_STREQ("Titel", build_settings.title);
    EXPECT_EQ(1, build_settings.title_given);
  }});
}

// The setup dialog's text is required on Next: 6190 with the focus on it;
// its save button only while it holds text.
TEST_F(PageChecks, TheSetupDialogTextIsRequired) {
  build_settings.installer = 1;
  run_wizard_steps({[&](HWND frame) {
    show_page(kSetupDialogPage, setup_dialog_page);
    EXPECT_FALSE(item_enabled(frame, IDC_DIALOG_SAVE));
    EXPECT_TRUE(item_enabled(frame, IDC_WIZ_FINISH));
    SetFocus(GetDlgItem(frame, IDC_WIZ_NEXT));
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_PROFILES", current_page_name());
    EXPECT_EQ(IDC_DIALOG_TEXT, focused_id());
    ASSERT_EQ(1u, seam.boxes.size());
    EXPECT_EQ(text(MSG_FIELD_EMPTY), seam.boxes[0].text);
    EXPECT_EQ(UINT(MB_OK | MB_ICONSTOP), seam.boxes[0].style);
    seam.boxes.clear();
    // Back takes an empty text.
    press(frame, IDC_WIZ_BACK);
    EXPECT_STREQ("WIZ_PROCMD", current_page_name());
    EXPECT_TRUE(seam.boxes.empty());
    show_page(kSetupDialogPage, setup_dialog_page);
    SetDlgItemTextA(frame, IDC_DIALOG_TEXT, "Bitte installieren");
    notify(frame, IDC_DIALOG_TEXT, EN_CHANGE);
    EXPECT_TRUE(item_enabled(frame, IDC_DIALOG_SAVE));
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_GETABOUT", current_page_name());
    EXPECT_STREQ("Bitte installieren", build_settings.dialog_text);
  }});
}

struct SetupCase {
  const char* command;
  const char* wait;
  int answer;
  bool accepted;
  uint32_t message;  // the box shown, 0: none
  const char* wait_name;
  int focus;         // where the focus is when the page stays
};

TEST_F(PageChecks, TheSetupCommandAndTheProgramToWaitFor) {
  const SetupCase cases[] = {
      {"", "", IDOK, false, MSG_NO_COMMAND, "", IDC_COMMAND},
      {"setup.exe", "", IDOK, true, 0, "", 0},
      {"readme.txt", "", IDOK, false, MSG_INSTALL_COMMAND_INVALID, "", 0},
      {"setup.inf", "", IDYES, true, MSG_OFFER_RUNONCE, "RUNONCE", 0},
      {"setup.inf", "", IDNO, true, MSG_OFFER_RUNONCE, "", 0},
      {"setup.inf", "INSTALL", IDOK, true, 0, "INSTALL", 0},
      {"setup.exe", "setup.exe", IDOK, false, MSG_WAIT_NAME_INVALID, "", IDC_WAIT_NAME},
      {"setup.exe", "ABCDEFGHI", IDOK, false, MSG_WAIT_NAME_INVALID, "", IDC_WAIT_NAME},
      {"setup.exe", "ABCDEFGH", IDOK, true, 0, "ABCDEFGH", 0},
  };
  build_settings.installer = 1;
  build_settings.archive = FidString(L"C:\\Kits\\kit.zip");
  std::vector<WizardStep> steps;
  for (const SetupCase& c : cases) {
    steps.push_back([&c, this](HWND frame) {
      SCOPED_TRACE(std::string(c.command) + " / " + c.wait);
      build_settings.wait_name = FidString(L"");
      show_page(kSetupCommandPage, setup_command_page);
      EXPECT_FALSE(item_enabled(frame, IDC_WIZ_FINISH));
      EXPECT_EQ(IDC_COMMAND, focused_id());
      SetDlgItemTextA(frame, IDC_COMMAND, c.command);
      SetDlgItemTextA(frame, IDC_WAIT_NAME, c.wait);
      seam.box_answer = c.answer;
      SetFocus(GetDlgItem(frame, IDC_WIZ_NEXT));
      press(frame, IDC_WIZ_NEXT);
      EXPECT_STREQ(c.accepted ? "WIZ_PROFILES" : "WIZ_PROCMD", current_page_name());
      const std::vector<std::string> boxes = TakeBoxes();
      EXPECT_EQ(c.message ? std::vector<std::string>{text(c.message)} : std::vector<std::string>{},
                boxes);
      if (c.accepted) {
        EXPECT_STREQ(c.wait_name, build_settings.wait_name.HasText()
                                      ? build_settings.wait_name.GetAnsi() : "");
      }
      if (c.focus) {
        EXPECT_EQ(c.focus, focused_id());
      }
    });
  }
  run_wizard_steps(steps);
}

// An archive that holds "_isdel.exe": the page waits for "_ISDEL" and says
// why.
TEST_F(PageChecks, AnArchiveWithIsdelWaitsForIt) {
  build_settings.installer = 1;
  run_wizard_steps({[&](HWND frame) {
    scan_state.holds_isdel = true;
    show_page(kSetupCommandPage, setup_command_page);
    EXPECT_EQ("_ISDEL", item_text(frame, IDC_WAIT_NAME));
    EXPECT_EQ(text(MSG_INSTALLSHIELD_WAIT), item_text(frame, IDC_WAIT_NOTE));
  }});
}

// The options: a default folder with both options set unchecks overwriting
// as the page opens; automatic extraction is asked about once more, and No
// keeps the page.
TEST_F(PageChecks, TheOptionsPages) {
  build_settings.default_folder = FidString(L"C:\\Ziel");
  build_settings.overwrite = 1;
  build_settings.auto_extract = 1;
  run_wizard_steps({[&](HWND frame) {
    show_page(kOptionsPage, options_page);
    EXPECT_FALSE(item_checked_now(frame, IDC_OVERWRITE));
    EXPECT_EQ(0, build_settings.overwrite);
    EXPECT_TRUE(item_checked_now(frame, IDC_AUTO_EXTRACT));
    EXPECT_TRUE(item_checked_now(frame, IDC_GERMAN));
    EXPECT_EQ(IDC_OVERWRITE, focused_id());
    CheckRadioButton(frame, IDC_ENGLISH, IDC_GERMAN, IDC_ENGLISH);
    seam.box_answer = IDNO;
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_MISC", current_page_name());
    ASSERT_EQ(1u, seam.boxes.size());
    EXPECT_EQ(text(MSG_AUTO_EXTRACT_WARNING), seam.boxes[0].text);
    EXPECT_EQ(UINT(MB_YESNO | MB_ICONQUESTION), seam.boxes[0].style);
    EXPECT_EQ("Tarlok Self-Extractor", seam.boxes[0].caption);
    seam.boxes.clear();
    seam.box_answer = IDYES;
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_GENERIC", current_page_name());
    EXPECT_EQ(0, build_settings.language);

    build_settings.installer = 1;
    show_page(kInstallOptionsPage, install_options_page);
    EXPECT_EQ(IDC_AUTO_EXTRACT, focused_id());
    seam.box_answer = IDNO;
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_PROMISC", current_page_name());
    EXPECT_EQ(2u, seam.boxes.size());
  }});
}

// The summary: a command of 40 characters as its first 30 and "...", the
// words for what is not set, in each edition's text.
TEST_F(PageChecks, TheSummaryOfEachEdition) {
  const std::string command = "install.exe /a /b /c /d /e /f /g /h /i /";
  ASSERT_EQ(40u, command.size());
  build_settings.exe = FidString(L"C:\\Kits\\tool.exe");
  build_settings.command = FidString(command.c_str(), CodePage::kAnsi);
  run_wizard_steps({[&](HWND frame) {
    char expected[1124];
    const std::string words[] = {text(MSG_USERS_TEMP_FOLDER), text(MSG_NONE), text(MSG_YES),
                                 text(MSG_NO), text(MSG_GERMAN)};
    show_page(kSummaryPage, summary_page);
    snprintf(expected, sizeof expected, text(MSG_SUMMARY_STANDARD).c_str(), "C:\\Kits\\tool.exe",
             words[0].c_str(), (command.substr(0, 30) + "...").c_str(), words[1].c_str(),
             words[2].c_str(), words[3].c_str(), words[4].c_str());
    EXPECT_EQ(expected, item_text(frame, IDC_PAGE_TEXT));
    EXPECT_TRUE(item_enabled(frame, IDC_WIZ_FINISH));

    build_settings.installer = 1;
    build_settings.wait_name = FidString(L"SETUP2");
    build_settings.icon_file = FidString(L"C:\\Kits\\kit.ico");
    show_page(kSummaryPage, summary_page);
    snprintf(expected, sizeof expected, text(MSG_SUMMARY_INSTALLATION).c_str(),
             "C:\\Kits\\tool.exe", (command.substr(0, 30) + "...").c_str(), "SETUP2",
             "C:\\Kits\\kit.ico", words[3].c_str(), words[4].c_str());
    EXPECT_EQ(expected, item_text(frame, IDC_PAGE_TEXT));
  }});
}

// The done page: restart chosen (Next the default), finished chosen
// (Finish "&Beenden" the default, Next disabled); Next starts again at the
// kind page with the archive's names emptied and the rest kept.
TEST_F(PageChecks, TheDonePageChoosesBetweenRestartAndEnd) {
  build_settings.archive = FidString(L"C:\\Kits\\tool.zip");
  build_settings.exe = FidString(L"C:\\Kits\\tool.exe");
  build_settings.language = 0;
  build_settings.auto_extract = 1;
  strcpy(build_settings.about_text, "Von Korvane");
  run_wizard_steps({[&](HWND frame) {
    show_page(kDonePage, done_page);
    EXPECT_EQ(text(MSG_ANOTHER_ARCHIVE), item_text(frame, IDC_PAGE_TEXT));
    EXPECT_EQ(text(MSG_END), item_text(frame, IDC_WIZ_FINISH));
    EXPECT_TRUE(item_checked_now(frame, IDC_DONE_RESTART));
    EXPECT_EQ(IDC_WIZ_NEXT, default_button(frame));
    press(frame, IDC_DONE_FINISHED);
    EXPECT_EQ(IDC_WIZ_FINISH, default_button(frame));
    EXPECT_TRUE(item_enabled(frame, IDC_WIZ_FINISH));
    EXPECT_FALSE(item_enabled(frame, IDC_WIZ_NEXT));
    EXPECT_EQ(BS_PUSHBUTTON, GetWindowLongA(GetDlgItem(frame, IDC_WIZ_NEXT), GWL_STYLE) & 0x0F);
    press(frame, IDC_DONE_RESTART);
    EXPECT_EQ(IDC_WIZ_NEXT, default_button(frame));
    EXPECT_FALSE(item_enabled(frame, IDC_WIZ_FINISH));
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_PANEL1", current_page_name());
    EXPECT_EQ(text(MSG_FINISH), item_text(frame, IDC_WIZ_FINISH));
    EXPECT_FALSE(build_settings.archive.HasText());
    EXPECT_FALSE(build_settings.exe.HasText());
    EXPECT_EQ(0, build_settings.language);
    EXPECT_EQ(1, build_settings.auto_extract);
    EXPECT_STREQ("Von Korvane", build_settings.about_text);
  }});
}

// The text buttons' suggestions while the text has no file: the archive's
// name with the kind's text, and for the setup dialog beside the archive.
TEST_F(PageChecks, TheSuggestedFileNames) {
  EXPECT_STREQ("", suggested_message_file().GetAnsi());
  build_settings.archive = FidString(L"C:\\Kits\\tool.zip");
  EXPECT_STREQ("tool.message.txt", suggested_message_file().GetAnsi());
  EXPECT_STREQ("tool.Info.txt", suggested_about_file().GetAnsi());
  EXPECT_STREQ("C:\\Kits\\tool.dialog.txt", suggested_dialog_file().GetAnsi());
}

// The icon page reads the icon file under 131,072 bytes: one byte more is
// refused by the reader's own box and keeps the page.
TEST_F(PageChecks, AnIconFileOverItsLimitIsRefused) {
  const std::string fits = folder_.MakeFile("fits.ico", std::string(131072, 'i'));
  const std::string over = folder_.MakeFile("over.ico", std::string(131073, 'i'));
  run_wizard_steps({[&](HWND frame) {
    show_page(kIconPage, icon_page);
    EXPECT_FALSE(item_visible(frame, IDC_ICON_NOTE));
    SetDlgItemTextA(frame, IDC_ICON_FILE, over.c_str());
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_GETICO", current_page_name());
    char expected[600];
    snprintf(expected, sizeof expected, text(MSG_INPUT_FILE_OVER_LIMIT).c_str(), over.c_str(),
             131072);
    EXPECT_EQ(std::vector<std::string>{expected}, TakeBoxes());
    SetDlgItemTextA(frame, IDC_ICON_FILE, fits.c_str());
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_MISC", current_page_name());
    EXPECT_STREQ(fits.c_str(), build_settings.icon_file.GetAnsi());
  }});
}

}  // namespace

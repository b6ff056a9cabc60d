// The wizard's pages: each a dialog template of the builder's resources
// named below and a page procedure (the contract of wizard_frame.h). The
// pages keep no state of their own: they show BuildSettings and the scan's
// results and write back what the author answers when the page is left by
// Next or Finish (and on some pages by Back).
//
// Order, standard edition: welcome, kind, spanning question, [spanning
// method and drive], archive, opening message, default folder, command,
// About text, [icon], options, summary, build, test, done. Installation
// edition: ... opening message, options, setup command, setup-dialog text,
// About text, [icon], summary, build, test, done. The icon page is shown on
// the NT family other than version 5.2 only.
#pragma once

#include "wizard/wizard_frame.h"

#include <stdint.h>

constexpr char kWelcomePage[] = "WIZ_WELCOME";
constexpr char kKindPage[] = "WIZ_PANEL1";
constexpr char kSpanningQuestionPage[] = "WIZ_SPANN_CHECK";
constexpr char kSpanningPage[] = "WIZ_SPANN";
constexpr char kArchivePage[] = "WIZ_GETFILE";
constexpr char kMessagePage[] = "WIZ_GETDIZ";
constexpr char kFolderPage[] = "WIZ_GETDIR";
constexpr char kCommandPage[] = "WIZ_COMMAND";
constexpr char kAboutPage[] = "WIZ_GETABOUT";
constexpr char kIconPage[] = "WIZ_GETICO";
constexpr char kOptionsPage[] = "WIZ_MISC";
constexpr char kInstallOptionsPage[] = "WIZ_PROMISC";
constexpr char kSetupCommandPage[] = "WIZ_PROCMD";
constexpr char kSetupDialogPage[] = "WIZ_PROFILES";
constexpr char kSummaryPage[] = "WIZ_GENERIC";
constexpr char kBuildPage[] = "WIZ_BUILD";
constexpr char kTestPage[] = "WIZ_TEST";
constexpr char kDonePage[] = "WIZ_DONE";

INT_PTR welcome_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR kind_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR spanning_question_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR spanning_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR archive_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR message_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR folder_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR command_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR about_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR icon_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR options_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR install_options_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR setup_command_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR setup_dialog_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR summary_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR build_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR test_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR done_page(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

// The pages whose place depends on the settings.
bool icon_page_shown();      // the NT family other than version 5.2
void show_summary_page();
// After the About text (or the icon): the icon page where it is shown,
// else the options (standard) or the summary (installation).
void show_page_after_about();
// After the icon page: the options (standard) or the summary.
void show_page_after_icon();

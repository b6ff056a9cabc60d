// The pages between the texts and the summary: the default folder and the
// command to open (standard edition), the icon, the options of either
// edition, and the installation's setup command and program to wait for.
#include "build/archive_scan.h"
#include "build/build_settings.h"
#include "messages.h"
#include "program.h"
#include "support/builder_seam.h"
#include "ui/boxes.h"
#include "ui/file_dialogs.h"
#include "ui/message_loader.h"
#include "wizard/command_check.h"
#include "wizard/page_fields.h"
#include "wizard/wizard_ids.h"
#include "wizard/wizard_pages.h"

namespace {

constexpr uint16_t kFolderTopic = 103;
constexpr uint16_t kCommandTopic = 104;
constexpr uint16_t kIconTopic = 115;
constexpr uint16_t kOptionsTopic = 105;
constexpr uint16_t kInstallOptionsTopic = 111;
constexpr uint16_t kSetupCommandTopic = 109;
constexpr int kPathLimit = 260;
constexpr int kCommandLimit = 256;
constexpr int kWaitFieldLimit = 299;
constexpr int kWaitNameLimit = 8;
constexpr uint32_t kIconFileLimit = 131072;
const char kRunOnce[] = "RUNONCE";
const char kInstallShieldWait[] = "_ISDEL";

void show_language(HWND frame) {
  check_item(frame, build_settings.language == 0 ? IDC_ENGLISH : IDC_GERMAN, true);
}

void read_language_and_auto(HWND frame) {
  build_settings.option_3_given = 0;
  build_settings.language = item_checked(frame, IDC_ENGLISH) ? 0 : 1;
  build_settings.auto_extract = item_checked(frame, IDC_AUTO_EXTRACT);
}

// Automatic extraction asks once more; false when the author says No.
bool auto_extract_confirmed() {
  return !build_settings.auto_extract ||
         builder_seam().message_box(main_window, load_string_resource(MSG_AUTO_EXTRACT_WARNING),
                                    kProgramTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool read_command(HWND frame) {
  build_settings.command = read_control_text(frame, IDC_COMMAND, kCommandLimit);
  return !check_command();
}

bool read_icon(HWND frame) {
  build_settings.icon_file = read_control_text(frame, IDC_ICON_FILE, kPathLimit);
  return check_text_file(frame, IDC_ICON_FILE, kIconFileLimit, false, MSG_KIND_ICON,
                         build_settings.icon_file);
}

// The wait field: empty, or a name of at most 8 characters without a dot;
// an "inf" command with an empty field may wait for "RUNONCE".
bool read_wait_name(HWND frame) {
  FidString wait = read_control_text(frame, IDC_WAIT_NAME, kWaitFieldLimit);
  if (build_settings.install_verb && !wait.HasText() &&
      builder_seam().message_box(main_window, load_string_resource(MSG_OFFER_RUNONCE),
                                 kProgramTitle, MB_YESNO | MB_ICONQUESTION) == IDYES)
    wait = FidString(kRunOnce, CodePage::kAnsi);
  if (!wait.HasText() || (!wait.ContainsChar(L'.') && wait.GetLength() <= kWaitNameLimit)) {
    build_settings.wait_name = wait;
    return true;
  }
  builder_seam().message_box(frame, load_string_resource(MSG_WAIT_NAME_INVALID), nullptr, MB_OK);
  focus_item(frame, IDC_WAIT_NAME);
  return false;
}

bool read_setup_command(HWND frame) {
  build_settings.command = read_control_text(frame, IDC_COMMAND, kCommandLimit);
  if (!build_settings.command.HasText()) {
    builder_seam().message_box(frame, load_string_resource(MSG_NO_COMMAND), nullptr, MB_OK);
    focus_item(frame, IDC_COMMAND);
    return false;
  }
  return !check_command() && read_wait_name(frame);
}

}  // namespace

bool icon_page_shown() { return build_settings.nt_family && !build_settings.nt_5_2; }

void show_page_after_icon() {
  if (build_settings.installer)
    show_summary_page();
  else
    show_page(kOptionsPage, options_page);
}

void show_page_after_about() {
  if (icon_page_shown())
    show_page(kIconPage, icon_page);
  else
    show_page_after_icon();
}

INT_PTR folder_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    start_page(kFolderTopic, 0);
    limit_text(frame, IDC_DEFAULT_FOLDER, kPathLimit);
    set_item_text(frame, IDC_DEFAULT_FOLDER, build_settings.default_folder);
    focus_item(frame, IDC_DEFAULT_FOLDER);
    return 0;
  }
  if (message != WM_COMMAND || !is_click(wparam))
    return 0;
  switch (LOWORD(wparam)) {
    case IDC_WIZ_BACK:
      show_page(kMessagePage, message_page);
      return 1;
    case IDC_WIZ_NEXT:
    case IDC_WIZ_FINISH:
      build_settings.default_folder = read_control_text(frame, IDC_DEFAULT_FOLDER, kPathLimit);
      if (LOWORD(wparam) == IDC_WIZ_FINISH)
        return 0;
      show_page(kCommandPage, command_page);
      return 1;
  }
  return 0;
}

INT_PTR command_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    start_page(kCommandTopic, MSG_HINT_COMMAND);
    limit_text(frame, IDC_COMMAND, kCommandLimit);
    set_item_text(frame, IDC_COMMAND, build_settings.command);
    focus_item(frame, IDC_COMMAND);
    return 0;
  }
  if (message != WM_COMMAND || !is_click(wparam))
    return 0;
  switch (LOWORD(wparam)) {
    case IDC_WIZ_BACK:
      show_page(kFolderPage, folder_page);
      return 1;
    case IDC_WIZ_NEXT:
      if (read_command(frame))
        show_page(kAboutPage, about_page);
      return 1;
    case IDC_WIZ_FINISH:
      return !read_command(frame);
  }
  return 0;
}

INT_PTR icon_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    start_page(kIconTopic, MSG_HINT_HELP);
    limit_text(frame, IDC_ICON_FILE, kPathLimit);
    set_item_text(frame, IDC_ICON_FILE, build_settings.icon_file);
    focus_item(frame, IDC_ICON_FILE);
    ShowWindow(GetDlgItem(frame, IDC_ICON_NOTE), SW_HIDE);
    return 0;
  }
  if (message != WM_COMMAND || !is_click(wparam))
    return 0;
  switch (LOWORD(wparam)) {
    case IDC_ICON_BROWSE: {
      FidString chosen(L"");
      if (browse_for_icon(frame, &chosen))
        set_item_text(frame, IDC_ICON_FILE, chosen);
      return 1;
    }
    case IDC_WIZ_BACK:
      if (read_icon(frame))
        show_page(kAboutPage, about_page);
      return 1;
    case IDC_WIZ_NEXT:
      if (read_icon(frame))
        show_page_after_icon();
      return 1;
    case IDC_WIZ_FINISH:
      return !read_icon(frame);
  }
  return 0;
}

INT_PTR options_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  BuildSettings& s = build_settings;
  if (message == WM_INITDIALOG) {
    start_page(kOptionsTopic, 0);
    // A default folder with both options would unzip there unasked over
    // whatever lies there.
    if (s.default_folder.HasText() && s.overwrite && s.auto_extract)
      s.overwrite = 0;
    check_item(frame, IDC_OVERWRITE, s.overwrite != 0);
    focus_item(frame, IDC_OVERWRITE);
    check_item(frame, IDC_AUTO_EXTRACT, s.auto_extract != 0);
    show_language(frame);
    return 0;
  }
  if (message != WM_COMMAND || !is_click(wparam))
    return 0;
  const int id = LOWORD(wparam);
  if (id != IDC_WIZ_BACK && id != IDC_WIZ_NEXT && id != IDC_WIZ_FINISH)
    return 0;
  s.overwrite = item_checked(frame, IDC_OVERWRITE);
  read_language_and_auto(frame);
  if (id == IDC_WIZ_BACK) {
    if (icon_page_shown())
      show_page(kIconPage, icon_page);
    else
      show_page(kAboutPage, about_page);
    return 1;
  }
  if (!auto_extract_confirmed())
    return 1;
  if (id == IDC_WIZ_FINISH)
    return 0;
  show_summary_page();
  return 1;
}

INT_PTR install_options_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    start_page(kInstallOptionsTopic, 0);
    build_settings.option_3_given = 0;
    check_item(frame, IDC_AUTO_EXTRACT, build_settings.auto_extract != 0);
    focus_item(frame, IDC_AUTO_EXTRACT);
    show_language(frame);
    return 0;
  }
  if (message != WM_COMMAND || !is_click(wparam))
    return 0;
  switch (LOWORD(wparam)) {
    case IDC_WIZ_BACK:
      show_page(kMessagePage, message_page);
      return 1;
    case IDC_WIZ_NEXT:
      read_language_and_auto(frame);
      if (auto_extract_confirmed())
        show_page(kSetupCommandPage, setup_command_page);
      return 1;
    case IDC_WIZ_FINISH:
      return 1;
  }
  return 0;
}

INT_PTR setup_command_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    start_page(kSetupCommandTopic, MSG_HINT_WAIT);
    EnableWindow(frame_button(IDC_WIZ_FINISH), FALSE);
    limit_text(frame, IDC_COMMAND, kCommandLimit);
    set_item_text(frame, IDC_COMMAND, build_settings.command);
    focus_item(frame, IDC_COMMAND);
    if (scan_state.holds_isdel) {
      build_settings.wait_name = FidString(kInstallShieldWait, CodePage::kAnsi);
      SetDlgItemTextA(frame, IDC_WAIT_NOTE, load_string_resource(MSG_INSTALLSHIELD_WAIT));
    }
    set_item_text(frame, IDC_WAIT_NAME, build_settings.wait_name);
    return 0;
  }
  if (message != WM_COMMAND || !is_click(wparam))
    return 0;
  switch (LOWORD(wparam)) {
    case IDC_WIZ_BACK:
      show_page(kInstallOptionsPage, install_options_page);
      return 1;
    case IDC_WIZ_NEXT:
      if (read_setup_command(frame))
        show_page(kSetupDialogPage, setup_dialog_page);
      return 1;
    case IDC_WIZ_FINISH:
      return 1;
  }
  return 0;
}

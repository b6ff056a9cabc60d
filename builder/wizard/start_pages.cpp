// The first pages: welcome, the kind of file, and spanning over removable
// disks with its method and drive.
#include "build/build_settings.h"
#include "messages.h"
#include "ui/boxes.h"
#include "ui/drive_dialog.h"
#include "ui/message_loader.h"
#include "wizard/page_fields.h"
#include "wizard/wizard_ids.h"
#include "wizard/wizard_pages.h"

namespace {

// Help topics: start_page stores the page's topic in the frame, where the Help button and F1 find
// it.
constexpr uint16_t kWelcomeTopic = 108;
constexpr uint16_t kKindTopic = 101;
constexpr uint16_t kSpanningQuestionTopic = 117;
constexpr uint16_t kSpanningTopic = 116;

}  // namespace

// Each page procedure is called by show_page with WM_INITDIALOG once its controls exist, and later
// by the frame with other messages. Returning 0 leaves a command to the frame: Close then ends the
// wizard, and Finish opens the build page.
INT_PTR welcome_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    start_page(kWelcomeTopic, MSG_HINT_HELP);
    SetDlgItemTextA(frame, IDC_WELCOME_TEXT, load_string_resource(MSG_WELCOME_TEXT));
    SetDlgItemTextA(frame, IDC_WELCOME_FEATURES, load_string_resource(MSG_FEATURES));
    // Has to be done in the page's start, since show_page enables Back and Next just before
    // calling it.
    EnableWindow(frame_button(IDC_WIZ_BACK), FALSE);
    EnableWindow(frame_button(IDC_WIZ_FINISH), FALSE);
    return 0;
  }
  if (message != WM_COMMAND || !is_click(wparam))
    return 0;
  switch (LOWORD(wparam)) {
    case IDC_WELCOME_INFO:
      show_about_box(frame);
      return 1;
    case IDC_WIZ_NEXT:
      EnableWindow(frame_button(IDC_WIZ_BACK), TRUE);
      show_page(kKindPage, kind_page);
      return 1;
    // Returning 1 keeps the frame from going to the build page on Finish.
    case IDC_WIZ_BACK:
    case IDC_WIZ_FINISH:
      return 1;
  }
  return 0;
}

// The choice is stored on Next alone; going Back drops it, and the page starts again from
// build_settings.installer.
INT_PTR kind_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    start_page(kKindTopic, MSG_HINT_KIND);
    const int checked = build_settings.installer ? IDC_KIND_INSTALLATION : IDC_KIND_STANDARD;
    check_item(frame, checked, true);
    // show_page moves the focus to Next unless one of the page's controls has it by the end of the
    // start.
    focus_item(frame, checked);
    // show_page leaves Finish as the last page set it, so a page reached by Back from a later one
    // must disable it again.
    EnableWindow(frame_button(IDC_WIZ_FINISH), FALSE);
    return 0;
  }
  if (message != WM_COMMAND || !is_click(wparam))
    return 0;
  switch (LOWORD(wparam)) {
    case IDC_WIZ_BACK:
      show_page(kWelcomePage, welcome_page);
      return 1;
    case IDC_WIZ_NEXT:
      build_settings.installer = item_checked(frame, IDC_KIND_INSTALLATION);
      show_page(kSpanningQuestionPage, spanning_question_page);
      return 1;
    case IDC_WIZ_FINISH:
      return 1;
  }
  return 0;
}

INT_PTR spanning_question_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    start_page(kSpanningQuestionTopic, MSG_HINT_HELP);
    SetDlgItemTextA(frame, IDC_PAGE_TEXT, load_string_resource(MSG_SPAN_CHECK_TEXT));
    SetDlgItemTextA(frame, IDC_PAGE_NOTE, load_string_resource(MSG_SPAN_CHECK_NOTE));
    check_item(frame, IDC_SPAN_CHECK, build_settings.spanning != 0);
    focus_item(frame, IDC_SPAN_CHECK);
    EnableWindow(frame_button(IDC_WIZ_FINISH), FALSE);
    return 0;
  }
  if (message != WM_COMMAND || !is_click(wparam))
    return 0;
  switch (LOWORD(wparam)) {
    case IDC_WIZ_BACK:
      show_page(kKindPage, kind_page);
      return 1;
    case IDC_WIZ_NEXT:
      // Stored before the branch, which reads it: checked leads to the method and drive page,
      // unchecked straight to the archive page.
      build_settings.spanning = item_checked(frame, IDC_SPAN_CHECK);
      if (build_settings.spanning)
        show_page(kSpanningPage, spanning_page);
      else
        show_page(kArchivePage, archive_page);
      return 1;
    case IDC_WIZ_FINISH:
      return 1;
  }
  return 0;
}

INT_PTR spanning_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    start_page(kSpanningTopic, MSG_HINT_SPAN_METHOD);
    SetDlgItemTextA(frame, IDC_PAGE_TEXT, load_string_resource(MSG_SPAN_METHODS));
    SetDlgItemTextA(frame, IDC_PAGE_NOTE, load_string_resource(MSG_SPAN_METHODS_NOTE));
    EnableWindow(frame_button(IDC_WIZ_FINISH), FALSE);
    const int method = build_settings.span_exe ? IDC_SPAN_OLD_METHOD : IDC_SPAN_SAFE_METHOD;
    check_item(frame, method, true);
    focus_item(frame, method);
    // With no removable drive the page cannot be used, so it is replaced during its own start. The
    // nested show_page destroys the controls just built, so nothing after it here may touch them.
    if (list_removable_drives(GetDlgItem(frame, IDC_SPAN_DRIVES)) == 0) {
      show_error_box("%s", load_string_resource(MSG_NO_REMOVABLE_DRIVE));
      show_page(kKindPage, kind_page);
    }
    return 0;
  }
  if (message != WM_COMMAND || !is_click(wparam))
    return 0;
  switch (LOWORD(wparam)) {
    case IDC_WIZ_BACK:
      show_page(kSpanningQuestionPage, spanning_question_page);
      return 1;
    case IDC_WIZ_NEXT: {
      build_settings.span_exe = item_checked(frame, IDC_SPAN_OLD_METHOD);
      char drive[8] = {};
      GetDlgItemTextA(frame, IDC_SPAN_DRIVES, drive, sizeof drive);
      // Keeps the first character's code, so an entry starting with "A" is stored as 65 and an
      // empty one as 0. The step through uint8_t keeps a character above 127 from being
      // sign-extended.
      build_settings.span_drive = uint16_t(uint8_t(drive[0]));
      show_page(kArchivePage, archive_page);
      return 1;
    }
    case IDC_WIZ_FINISH:
      return 1;
  }
  return 0;
}

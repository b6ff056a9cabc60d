// The first pages: welcome, the kind of file, and spanning over removable
// disks with its method and drive.
#include "build/build_settings.h"
#include "messages.h"
#include "support/builder_seam.h"
#include "ui/boxes.h"
#include "ui/message_loader.h"
#include "wizard/page_fields.h"
#include "wizard/wizard_ids.h"
#include "wizard/wizard_pages.h"

namespace {

constexpr uint16_t kWelcomeTopic = 108;
constexpr uint16_t kKindTopic = 101;
constexpr uint16_t kSpanningQuestionTopic = 117;
constexpr uint16_t kSpanningTopic = 116;

// Fills the drive list with every removable drive ("A:" ...); the first
// becomes the spanning drive when none is chosen. The number of drives.
int list_removable_drives(HWND frame) {
  HWND list = GetDlgItem(frame, IDC_SPAN_DRIVES);
  int count = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char root[] = {letter, ':', '\\', 0};
    if (builder_seam().drive_type(root) != DRIVE_REMOVABLE)
      continue;
    const char name[] = {letter, ':', 0};
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (build_settings.span_drive == 0)
      build_settings.span_drive = uint16_t(letter);
    ++count;
  }
  SendMessageA(list, CB_SETCURSEL, 0, 0);
  if (build_settings.span_drive != 0) {
    const char chosen[] = {char(build_settings.span_drive), ':', 0};
    SendMessageA(list, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(chosen));
  }
  return count;
}

}  // namespace

INT_PTR welcome_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    set_help_topic(kWelcomeTopic);
    set_hint_text(load_string_resource(MSG_HINT_HELP), false);
    SetDlgItemTextA(frame, IDC_WELCOME_TEXT, load_string_resource(MSG_WELCOME_TEXT));
    SetDlgItemTextA(frame, IDC_WELCOME_FEATURES, load_string_resource(MSG_FEATURES));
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
    case IDC_WIZ_BACK:
    case IDC_WIZ_FINISH:
      return 1;
  }
  return 0;
}

INT_PTR kind_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    set_help_topic(kKindTopic);
    set_hint_text(load_string_resource(MSG_HINT_KIND), false);
    const int checked = build_settings.installer ? IDC_KIND_INSTALLATION : IDC_KIND_STANDARD;
    check_item(frame, checked, true);
    focus_item(frame, checked);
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
    set_help_topic(kSpanningQuestionTopic);
    set_hint_text(load_string_resource(MSG_HINT_HELP), false);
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
    set_help_topic(kSpanningTopic);
    set_hint_text(load_string_resource(MSG_HINT_SPAN_METHOD), false);
    SetDlgItemTextA(frame, IDC_PAGE_TEXT, load_string_resource(MSG_SPAN_METHODS));
    SetDlgItemTextA(frame, IDC_PAGE_NOTE, load_string_resource(MSG_SPAN_METHODS_NOTE));
    EnableWindow(frame_button(IDC_WIZ_FINISH), FALSE);
    const int method = build_settings.span_exe ? IDC_SPAN_OLD_METHOD : IDC_SPAN_SAFE_METHOD;
    check_item(frame, method, true);
    focus_item(frame, method);
    if (list_removable_drives(frame) == 0) {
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
      build_settings.span_drive = uint16_t(uint8_t(drive[0]));
      show_page(kArchivePage, archive_page);
      return 1;
    }
    case IDC_WIZ_FINISH:
      return 1;
  }
  return 0;
}

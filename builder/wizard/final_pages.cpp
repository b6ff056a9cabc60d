// The build, test and done pages. The build runs inside the build page's
// initialisation: it pumps the frame's messages itself, and the page
// answers the buttons that arrive meanwhile (Stopp and Close cancel it).
#include "build/archive_validation.h"
#include "build/build_entry.h"
#include "build/build_settings.h"
#include "check.h"
#include "engine_host/engine_callbacks.h"
#include "fileid.h"
#include "messages.h"
#include "program.h"
#include "resource_ids.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"
#include "ui/busy_cursor.h"
#include "ui/message_loader.h"
#include "wizard/page_fields.h"
#include "wizard/wizard_ids.h"
#include "wizard/wizard_mail.h"
#include "wizard/wizard_pages.h"

#include <initializer_list>

namespace {

const char kSourceName[] = "final_pages";

constexpr uint16_t kBuildTopic = 113;
constexpr uint16_t kTestTopic = 107;
constexpr uint16_t kDoneTopic = 121;
// A build that is over at once still shows its page this long.
constexpr DWORD kBuildPageShown = 250;

// The test page's box, consumed by the done page.
bool test_requested = false;
// The file of the last build was started for a test: coming back to the
// done page by Back and Next does not start it again.
bool test_started = false;

void set_finish_text(uint32_t message) {
  SetWindowTextA(frame_button(IDC_WIZ_FINISH), load_string_resource(message));
}

void enable_frame_buttons() {
  for (int id : {IDC_WIZ_BACK, IDC_WIZ_NEXT, IDC_WIZ_FINISH})
    EnableWindow(frame_button(id), TRUE);
}

void wait_pumping_until(DWORD start, DWORD shown) {
  for (DWORD elapsed; (elapsed = GetTickCount() - start) < shown;) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, shown - elapsed, QS_ALLINPUT);
    pump_messages();
  }
}

void run_build_page(HWND frame) {
  const DWORD start = GetTickCount();
  char title[1024];
  TK_PRINT(title, sizeof title, load_string_resource(MSG_BUILDING),
           build_settings.exe.HasText() ? build_settings.exe.GetAnsi() : "");
  SetDlgItemTextA(frame, IDC_PAGE_TEXT, title);
  EnableWindow(frame_button(IDC_WIZ_BACK), FALSE);
  EnableWindow(frame_button(IDC_WIZ_NEXT), FALSE);
  EnableWindow(frame_button(IDC_WIZ_FINISH), TRUE);
  set_finish_text(MSG_STOP);
  create_build_meter(frame, IDC_METER_PLACE);
  wizard_build_running = 1;
  const int built = run_build(frame);
  wizard_build_running = 0;
  if (built)
    wait_pumping_until(start, kBuildPageShown);
  destroy_build_meter(frame, IDC_METER_PLACE);
  enable_frame_buttons();
  set_finish_text(MSG_FINISH);
  if (!built) {
    show_summary_page();
    return;
  }
  test_started = false;
  show_page(kTestPage, test_page);
}

void show_done_choice(HWND frame, int id) {
  CheckRadioButton(frame, IDC_DONE_RESTART, IDC_DONE_FINISHED, id);
  const bool restart = id == IDC_DONE_RESTART;
  EnableWindow(frame_button(IDC_WIZ_NEXT), restart);
  EnableWindow(frame_button(IDC_WIZ_FINISH), !restart);
  set_default_button(restart ? IDC_WIZ_NEXT : IDC_WIZ_FINISH);
}

void leave_done_page() {
  release_mail_library();
  set_finish_text(MSG_FINISH);
  set_default_button(IDC_WIZ_NEXT);
}

// The new file, started by its short path without arguments; whether it
// starts is not looked at.
void run_test() {
  const FileId exe(build_settings.exe);
  TK_ASSERT(exe.IsValid());
  pump_messages();
  FileId short_exe(exe);
  if (!short_exe.MakeShortPath())
    short_exe = exe;
  char command[FidString::kNarrowViewSize];
  short_exe.GetPathText().ToNarrow(CodePage::kAnsi, command);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    // Not waited for: the handles are the builder's only to let go.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace

INT_PTR build_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    start_page(kBuildTopic, 0);
    run_build_page(frame);
    return 0;
  }
  if (message != WM_COMMAND)
    return 0;
  switch (LOWORD(wparam)) {
    case IDCANCEL:
    case IDC_WIZ_CLOSE:
      set_cancel_flag();
      return 0;
    case IDC_WIZ_FINISH:
      set_cancel_flag();
      return 1;
    case IDC_WIZ_BACK:
    case IDC_WIZ_NEXT:
      return 1;
  }
  return 0;
}

INT_PTR test_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    start_page(kTestTopic, 0);
    char text[1024];
    TK_PRINT(text, sizeof text, load_string_resource(MSG_FILE_BUILT),
             build_settings.exe.HasText() ? build_settings.exe.GetAnsi() : "");
    SetDlgItemTextA(frame, IDC_TEST_TEXT, text);
    check_item(frame, IDC_TEST_RUN, true);
    EnableWindow(frame_button(IDC_WIZ_FINISH), FALSE);
    return 0;
  }
  if (message != WM_COMMAND || !is_click(wparam))
    return 0;
  switch (LOWORD(wparam)) {
    case IDC_WIZ_BACK:
      show_summary_page();
      return 1;
    case IDC_WIZ_NEXT:
      if (build_settings.installer)
        builder_seam().message_box(frame, load_string_resource(MSG_INSTALLATION_ADVICE),
                                   kProgramTitle, MB_OK | MB_ICONINFORMATION);
      test_requested = item_checked(frame, IDC_TEST_RUN);
      show_page(kDonePage, done_page);
      return 1;
    case IDC_WIZ_FINISH:
      return 1;
  }
  return 0;
}

INT_PTR done_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    start_page(kDoneTopic, 0);
    SetDlgItemTextA(frame, IDC_PAGE_TEXT, load_string_resource(MSG_ANOTHER_ARCHIVE));
    set_finish_text(MSG_END);
    show_done_choice(frame, IDC_DONE_RESTART);
    if (test_requested && !test_started) {
      PostMessageA(frame, WM_WIZ_RUN_TEST, 0, 0);
      test_started = true;
    }
    test_requested = false;
    if (!mail_available()) {
      ShowWindow(GetDlgItem(frame, IDC_DONE_MAIL), SW_HIDE);
      enable_item(frame, IDC_DONE_MAIL, false);
    }
    return 0;
  }
  if (message == WM_WIZ_RUN_TEST) {
    run_test();
    return 1;
  }
  if (message != WM_COMMAND)
    return 0;
  const int id = LOWORD(wparam);
  if ((id == IDCANCEL || id == IDC_WIZ_CLOSE)) {
    release_mail_library();
    return 0;
  }
  if (!is_click(wparam))
    return 0;
  switch (id) {
    case IDC_DONE_RESTART:
    case IDC_DONE_FINISHED:
      show_done_choice(frame, id);
      return 1;
    case IDC_DONE_MAIL:
      send_by_mail();
      return 1;
    case IDC_WIZ_BACK:
      leave_done_page();
      show_page(kTestPage, test_page);
      return 1;
    case IDC_WIZ_NEXT:
      leave_done_page();
      clear_archive_names();
      show_page(kKindPage, kind_page);
      return 1;
    case IDC_WIZ_FINISH:
      release_mail_library();
      PostMessageA(frame, WM_COMMAND, IDC_WIZ_CLOSE, 0);
      return 1;
  }
  return 0;
}

/*
 * Reads the disk number out of a volume label and runs two dialogs whose Cancel buttons both set
 * the cancel flag. The insert-disk dialog is modal and hands its check box to build_settings. The
 * progress dialog is modeless, so create_span_progress_dialog and destroy_span_progress_dialog
 * frame its life. Between them progress_window points to it, which makes it the owner of an
 * insert-disk dialog opened meanwhile.
 */
#include "ui/disk_dialogs.h"

#include "build/build_settings.h"
#include "engine_host/engine_callbacks.h"
#include "messages.h"
#include "program.h"
#include "resource_ids.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"
#include "support/window_utils.h"
#include "ui/busy_cursor.h"
#include "ui/chdlgfnt.h"
#include "ui/help.h"
#include "ui/message_loader.h"

#include <ctype.h>
#include <string.h>

namespace {

const char kSourceName[] = "disk_dialogs";

constexpr size_t kRootLimit = 8;
constexpr uint32_t kLabelSize = 33;  // 32 bytes and the NUL
const char kSpanLabel[] = "PKBACK#";
constexpr DWORD_PTR kInsertDiskTopic = 120;
constexpr int kDiskNumberLimit = 100000;  // more digits than any set has disks

HWND span_progress_dialog = nullptr;

HICON load_disk_icon() {
  return static_cast<HICON>(
      LoadImageA(program_instance, MAKEINTRESOURCEA(IDI_DISK), IMAGE_ICON, 0, 0, 0));
}

INT_PTR CALLBACK insert_disk_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      place_window(dialog, main_window, nullptr, nullptr, true);
      SendDlgItemMessageA(dialog, IDC_INSERT_DISK_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(load_disk_icon()), 0);
      SetDlgItemTextA(dialog, IDC_INSERT_DISK_TEXT, insert_disk_prompt);
      CheckDlgButton(dialog, IDC_WIPE_DISK, build_settings.wipe_disk ? BST_CHECKED
                                                                     : BST_UNCHECKED);
      SetFocus(GetDlgItem(dialog, IDC_WIPE_DISK));
      // FALSE tells Windows that the focus has been set here; TRUE would let it move the focus to
      // its own default control.
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          build_settings.wipe_disk = IsDlgButtonChecked(dialog, IDC_WIPE_DISK) == BST_CHECKED;
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          set_cancel_flag();
          EndDialog(dialog, 0);
          return TRUE;
        case IDC_INSERT_DISK_HELP:
          show_help_topic(dialog, kHelpContext, kInsertDiskTopic);
          return TRUE;
      }
      break;
    case WM_DESTROY: {
      // No variable holds the icon, so the control is asked for it; child controls still exist
      // during WM_DESTROY. It was loaded unshared and must be destroyed here.
      HICON icon = reinterpret_cast<HICON>(
          SendDlgItemMessageA(dialog, IDC_INSERT_DISK_ICON, STM_GETICON, 0, 0));
      if (icon != nullptr)
        DestroyIcon(icon);
      break;
    }
  }
  return FALSE;
}

INT_PTR CALLBACK span_progress_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      place_window(dialog, main_window, nullptr, nullptr, true);
      SetDlgItemTextA(dialog, IDC_PROGRESS_STATUS, load_string_resource(MSG_CREATING_DISK_1));
      return TRUE;
    case WM_SETCURSOR:
      set_cursor_for_state();
      // The return value of a dialog procedure just says "handled"; Windows reads the real answer
      // from DWLP_MSGRESULT, and TRUE there keeps the cursor just set.
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDCANCEL) {
        set_cancel_flag();
        progress_window = nullptr;
        // DestroyWindow sends WM_DESTROY to this same procedure before it returns, and that
        // enables the main window again.
        destroy_span_progress_dialog();
        return TRUE;
      }
      break;
    case WM_DESTROY:
      if (main_window != nullptr)
        EnableWindow(main_window, TRUE);
      break;
  }
  return FALSE;
}

}  // namespace

int check_first_disk_label(const char* root) {
  TK_ASSERT(strlen(root) < kRootLimit);
  char copy[kRootLimit];
  TK_COPY(copy, sizeof copy, root);
  char label[kLabelSize] = {};
  if (!builder_seam().volume_label(copy, label, sizeof label) ||
      strncmp(label, kSpanLabel, strlen(kSpanLabel)) != 0)
    return -1;
  // "PKBACK# 003" gives 3: the search starts at the blank and skips to the first digit.
  // "PKBACK#003" gives -1, having neither dot nor blank.
  const char* at = strpbrk(label, ". ");
  if (at == nullptr)
    return -1;
  while (*at != 0 && !isdigit(static_cast<unsigned char>(*at)))
    ++at;
  if (*at == 0)
    return -1;
  int number = 0;
  // The limit is tested before each digit is added, so the number ends at 999999 at most and
  // cannot overflow an int.
  for (; isdigit(static_cast<unsigned char>(*at)) && number < kDiskNumberLimit; ++at)
    number = number * 10 + (*at - '0');
  return number;
}

int show_insert_disk_dialog() {
  TK_ASSERT(insert_disk_prompt[0] != 0);
  HWND owner = progress_window != nullptr ? progress_window : main_window;
  // Just 1 counts as OK; the 0 of Cancel and the -1 of a failed dialog both become 0.
  return dialog_box_for_code_page(IDD_INSERT_DISK, owner, insert_disk_proc) == 1 ? 1 : 0;
}

bool create_span_progress_dialog() {
  span_progress_dialog =
      create_dialog_for_code_page(IDD_SPAN_PROGRESS, main_window, span_progress_proc);
  if (span_progress_dialog == nullptr)
    return false;
  // A modeless dialog does not disable its owner, so it is done here, after the creation has
  // succeeded: a failure leaves the main window usable.
  if (main_window != nullptr)
    EnableWindow(main_window, FALSE);
  ShowWindow(span_progress_dialog, SW_SHOW);
  progress_window = span_progress_dialog;
  return true;
}

void destroy_span_progress_dialog() {
  if (progress_window == span_progress_dialog)
    progress_window = nullptr;
  if (span_progress_dialog != nullptr)
    DestroyWindow(span_progress_dialog);
  span_progress_dialog = nullptr;
}

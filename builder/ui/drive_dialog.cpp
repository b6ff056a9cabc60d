/*
 * Lets the user pick the removable drive for spanning, with build_settings.span_drive as both the
 * preselection and the result. Opening the dialog fills the combo box through
 * list_removable_drives, whose count decides whether there is anything to choose: with none or one
 * the dialog ends during its own initialisation. The drive is stored as a letter code, with 0 for
 * none.
 */
#include "ui/drive_dialog.h"

#include "build/build_settings.h"
#include "messages.h"
#include "program.h"
#include "resource_ids.h"
#include "support/builder_seam.h"
#include "support/window_utils.h"
#include "ui/boxes.h"
#include "ui/chdlgfnt.h"
#include "ui/help.h"
#include "ui/message_loader.h"

namespace {

constexpr DWORD_PTR kDriveDialogTopic = 9999;

// Belongs to the open dialog: loaded in WM_INITDIALOG, destroyed and cleared in WM_DESTROY, which
// also comes when the dialog ends unseen.
HICON disk_icon = nullptr;

}  // namespace

int list_removable_drives(HWND list) {
  int count = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char root[] = {letter, ':', '\\', 0};
    if (builder_seam().drive_type(root) != DRIVE_REMOVABLE)
      continue;
    const char name[] = {letter, ':', 0};
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (build_settings.span_drive == 0)
      build_settings.span_drive = static_cast<uint16_t>(letter);
    ++count;
  }
  SendMessageA(list, CB_SETCURSEL, 0, 0);
  if (build_settings.span_drive != 0) {
    const char shown[] = {static_cast<char>(build_settings.span_drive), ':', 0};
    // With -1 the search covers the whole list. When span_drive is not listed nothing matches, and
    // the first entry selected above stays.
    SendMessageA(list, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(shown));
  }
  return count;
}

INT_PTR CALLBACK spanning_drive_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      place_window(dialog, main_window, nullptr, nullptr, true);
      disk_icon = static_cast<HICON>(
          LoadImageA(program_instance, MAKEINTRESOURCEA(IDI_DISK), IMAGE_ICON, 0, 0, 0));
      SendDlgItemMessageA(dialog, IDC_DRIVE_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(disk_icon), 0);
      const int drives = list_removable_drives(GetDlgItem(dialog, IDC_DRIVE_LIST));
      if (drives == 0) {
        show_error_box("%s", load_string_resource(MSG_NO_REMOVABLE_DRIVE));
        EndDialog(dialog, 0);
      } else if (drives == 1) {
        // Nothing to choose: list_removable_drives has already stored this drive if span_drive was
        // 0.
        EndDialog(dialog, 1);
      }
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK: {
          char chosen[8] = {};
          GetDlgItemTextA(dialog, IDC_DRIVE_LIST, chosen, sizeof chosen);
          // The entry "B:" stores 66, the code of its first character; an empty text would store
          // 0, which means no drive.
          build_settings.span_drive = static_cast<uint8_t>(chosen[0]);
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case IDC_DRIVE_HELP:
          show_help_topic(dialog, kHelpContext, kDriveDialogTopic);
          return TRUE;
      }
      break;
    case WM_DESTROY:
      if (disk_icon != nullptr)
        DestroyIcon(disk_icon);
      disk_icon = nullptr;
      break;
  }
  return FALSE;
}

INT_PTR run_spanning_drive_dialog(HWND owner) {
  return dialog_box_for_code_page(IDD_SPANNING_DRIVE, owner, spanning_drive_dialog_proc);
}

// The archive page: the Zip archive's name, checked and scanned (with the
// busy state on) before the pages after it or the build see it.
#include "build/archive_validation.h"
#include "build/build_settings.h"
#include "fileid.h"
#include "messages.h"
#include "support/builder_seam.h"
#include "support/file_helpers.h"
#include "ui/busy_cursor.h"
#include "ui/file_dialogs.h"
#include "ui/message_loader.h"
#include "wizard/main_archiver.h"
#include "wizard/page_fields.h"
#include "wizard/wizard_ids.h"
#include "wizard/wizard_pages.h"

namespace {

constexpr uint16_t kArchiveTopic = 102;
constexpr int kArchiveNameLimit = 260;

// The edit's archive, completed with ".zip" and validated; false after the
// box of what was wrong, with the focus on the edit.
bool take_archive(HWND frame) {
  FidString name = read_control_text(frame, IDC_ARCHIVE_NAME, kArchiveNameLimit);
  name.StripQuotes();
  build_settings.archive = name;
  if (!name.HasText()) {
    builder_seam().message_box(frame, load_string_resource(MSG_NO_ARCHIVE_NAME), nullptr, MB_OK);
    focus_item(frame, IDC_ARCHIVE_NAME);
    return false;
  }
  FileId archive(name);
  if (archive.IsValid() && !archive.HasExtension()) {
    archive.SetExtension("zip", CodePage::kAnsi);
    build_settings.archive = archive.GetPathText();
    set_item_text(frame, IDC_ARCHIVE_NAME, build_settings.archive);
  }
  if (!validate_archive_from_wizard(build_settings.archive)) {
    focus_item(frame, IDC_ARCHIVE_NAME);
    return false;
  }
  return true;
}

bool take_archive_busy(HWND frame) {
  set_busy(true, frame);
  const bool taken = take_archive(frame);
  set_busy(false, frame);
  return taken;
}

void browse(HWND frame) {
  FidString chosen(L"");
  if (!browse_for_zip(frame, &chosen))
    return;
  build_settings.archive = chosen;
  set_item_text(frame, IDC_ARCHIVE_NAME, chosen);
  const FileId file(chosen);
  if (file.IsValid() && (file.HasDrive() || file.HasDirectory()))
    set_current_folder(file.GetDriveAndDirectory());
}

}  // namespace

INT_PTR archive_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    start_page(kArchiveTopic, build_settings.installer ? 0 : MSG_HINT_ARCHIVE);
    limit_text(frame, IDC_ARCHIVE_NAME, kArchiveNameLimit);
    set_item_text(frame, IDC_ARCHIVE_NAME, build_settings.archive);
    focus_item(frame, IDC_ARCHIVE_NAME);
    EnableWindow(frame_button(IDC_WIZ_FINISH), !build_settings.installer);
    return 0;
  }
  if (message != WM_COMMAND || !is_click(wparam))
    return 0;
  switch (LOWORD(wparam)) {
    case IDC_ARCHIVE_BROWSE:
      browse(frame);
      return 1;
    case IDC_START_MAIN_ARCHIVER:
      start_main_archiver(frame, IDC_ARCHIVE_NAME);
      return 1;
    case IDC_WIZ_BACK:
      if (build_settings.spanning)
        show_page(kSpanningPage, spanning_page);
      else
        show_page(kSpanningQuestionPage, spanning_question_page);
      return 1;
    case IDC_WIZ_NEXT:
      if (!is_busy() && take_archive_busy(frame))
        show_page(kMessagePage, message_page);
      return 1;
    case IDC_WIZ_FINISH:
      // 0 lets the frame build; the installation edition is not built
      // from here, since its setup command is asked on a later page.
      return build_settings.installer || is_busy() || !take_archive_busy(frame);
  }
  return 0;
}

// The post-install step that a setup program runs through "-r" or "-nor".
// (Alone in its file: the command line's tests link a double in its place.)
#include "check.h"
#include "command/command_line.h"
#include "fileid.h"
#include "program.h"
#include "resource_ids.h"
#include "setup/builder_install.h"
#include "setup/next_start_deletions.h"
#include "setup/single_instance.h"
#include "support/window_utils.h"

namespace {

const char kSourceName[] = "post_install";

// The files that a removal before this installation scheduled for deletion
// at the next start of Windows, with their folder.
const char* const kScheduledFiles[] = {"tkbuild.exe", "tkarc.dll", "tkcrypto32.dll"};

INT_PTR CALLBACK setup_complete_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      center_window(dialog, nullptr, nullptr, true);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDC_START_BUILDER) {
        EndDialog(dialog, kParseWizard);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, kParseStop);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

int32_t post_install(int dialog) {
  FidString program;
  get_module_path(&program, nullptr);
  FidString folder = GetDriveAndDirectoryPart(program);
  folder.EnsureTrailingSeparator();
  FileId short_id(program);
  FidString short_folder(folder);
  if (short_id.IsValid() && short_id.MakeShortPath()) {
    short_folder = short_id.GetDriveAndDirectory();
    short_folder.EnsureTrailingSeparator();
  }
  register_app_path(folder, "TARLOKSE.EXE");
  register_app_path(folder, "TKBUILD.EXE");
  for (const char* name : kScheduledFiles)
    cancel_delete_at_next_start(short_folder + name);
  if (first_run(true) == 0)
    return kParseStop;
  const INT_PTR answer = DialogBoxParamA(program_instance, MAKEINTRESOURCEA(dialog),
                                         GetActiveWindow(), setup_complete_dialog_proc, 0);
  TK_API_CHECK(answer != -1);
  return static_cast<int32_t>(answer);
}

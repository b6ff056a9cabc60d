/*
 * Finds another builder by a property on its top-level window, hands it an archive path or brings
 * it to the front, and runs the terms dialog of a first run. The handover needs both the property
 * value for waiting and no open pop-up; otherwise the user gets a busy box. An accepted first run
 * writes the version stamp before it offers the builder as a tool, so the offer follows only a new
 * stamp.
 */
#include "setup/single_instance.h"

#include "check.h"
#include "fileid.h"
#include "messages.h"
#include "program.h"
#include "resource_ids.h"
#include "setup/main_archiver.h"
#include "setup/settings.h"
#include "support/builder_seam.h"
#include "support/window_utils.h"
#include "ui/help.h"
#include "ui/message_loader.h"

#include <string.h>

namespace {

const char kSourceName[] = "single_instance";

// The terms' help topic.
constexpr DWORD_PTR kTermsTopic = 889;
// A global atom holds at most this many characters.
constexpr int kAtomTextLimit = 255;

// Carries the result out of the EnumWindows callback; find_running_builder clears it before each
// search, so an earlier find cannot be returned again.
HWND running_builder = nullptr;

// Returning FALSE ends the enumeration at the first match. EnumWindows then reports FALSE as well,
// so the caller reads running_builder, not that result.
BOOL CALLBACK note_builder_frame(HWND window, LPARAM) {
  if (GetPropA(window, kProgramTitle) == nullptr)
    return TRUE;
  running_builder = window;
  return FALSE;
}

void bring_to_front(HWND window) {
  BringWindowToTop(window);
  SetActiveWindow(window);
  SetForegroundWindow(window);
}

void send_archive(HWND frame, const FidString& archive) {
  const char* path = archive.GetAnsi();
  const int length = static_cast<int>(strlen(path));
  // A path of 255 characters still goes as an atom; one of 256 goes straight to WM_COPYDATA.
  if (length <= kAtomTextLimit) {
    const ATOM atom = GlobalAddAtomA(path);
    if (atom != 0) {
      // Once the post succeeds the atom belongs to the receiver, which may read it after this
      // process has ended, so it must not be deleted here.
      if (PostMessageA(frame, kHandOverMessage, 1, atom))
        return;
      // No one will receive this atom, so its reference is dropped before the path goes by
      // WM_COPYDATA instead.
      GlobalDeleteAtom(atom);
    }
  }
  COPYDATASTRUCT data = {};
  data.dwData = kHandOverMessage;
  data.cbData = static_cast<DWORD>(length + 1);
  data.lpData = const_cast<char*>(path);
  DWORD_PTR answer = 0;
  // WM_COPYDATA must be sent, not posted: `data` and `path` need to stay valid while the receiver
  // reads them. The wait is limited to 5 seconds and ends early for a hung frame.
  SendMessageTimeoutA(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                      5000, &answer);
}

INT_PTR CALLBACK terms_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      center_window(dialog, nullptr, nullptr, true);
      SetFocus(GetDlgItem(dialog, IDC_TERMS_HELP));
      // FALSE keeps the focus just set; TRUE would let the dialog manager choose the control.
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDC_TERMS_ACCEPT:
          EndDialog(dialog, 1);
          return TRUE;
        case IDC_TERMS_DECLINE:
        // Esc arrives as IDCANCEL and so counts as declining.
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case IDC_TERMS_HELP:
          show_help_topic(dialog, kHelpContext, kTermsTopic);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

HWND find_running_builder() {
  running_builder = nullptr;
  EnumWindows(note_builder_frame, 0);
  return running_builder;
}

HandOver hand_over_archive(const FidString& archive) {
  HWND frame = find_running_builder();
  if (frame == nullptr)
    return HandOver::kNoRunningBuilder;
  const bool waiting =
      reinterpret_cast<intptr_t>(GetPropA(frame, kProgramTitle)) == kFrameWaitsForArchive;
  // GetLastActivePopup returns the frame itself when it has no pop-up, which the test below relies
  // on.
  HWND popup = GetLastActivePopup(frame);
  bring_to_front(frame);
  if (popup == frame && waiting) {
    send_archive(frame, archive);
    return HandOver::kHandedOver;
  }
  bring_to_front(popup);
  builder_seam().message_box(popup, load_string_resource(MSG_BUILDER_BUSY), nullptr,
                             MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  return HandOver::kRunningBuilderBusy;
}

bool bring_running_builder_to_front() {
  HWND frame = find_running_builder();
  if (frame == nullptr)
    return false;
  HWND popup = GetLastActivePopup(frame);
  BringWindowToTop(frame);
  bring_to_front(popup);
  return true;
}

int first_run(bool force) {
  char stamp[260];
  read_version_stamp(stamp);
  if (stamp[0] != 0 && !force)
    return 1;
  const INT_PTR answer = DialogBoxParamA(program_instance, MAKEINTRESOURCEA(IDD_TERMS), nullptr,
                                         terms_dialog_proc, 0);
  // DialogBoxParamA gives -1 when the dialog could not be created, which must not pass for an
  // answer.
  TK_API_CHECK(answer != -1);
  if (answer == 0)
    return 0;
  // Reached with an equal stamp only under `force`: the terms were shown again, but nothing is
  // rewritten or offered.
  if (strcmp(stamp, builder_version) == 0)
    return 1;
  write_version_stamp(builder_version);
  offer_make_exe_tool();
  return 2;
}

void offer_make_exe_tool() {
  char version[300];
  read_main_archiver_version(version);
  // "R5.61" is compared as "5.61".
  const char* number = version[0] == 'R' ? version + 1 : version;
  if (strncmp(number, "5.6", 3) < 0)
    return;
  // The full text is compared here, so a 32-bit "5.61" still gets the offer.
  if (main_archiver_is_32bit() && strcmp(number, "5.6") == 0)
    return;
  if (builder_seam().message_box(nullptr, load_string_resource(MSG_OFFER_MAKE_EXE_TOOL),
                                 kProgramTitle, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  FidString program;
  get_module_path(&program, nullptr);
  FileId tool(program);
  const bool named = tool.IsValid() && tool.SetFileName("tkbuild.exe", CodePage::kAnsi);
  TK_ASSERT(named);
  write_zip2exe_entry(tool.GetPathText());
  if (FindWindowA("TarlokWClass", nullptr) != nullptr)
    builder_seam().message_box(nullptr, load_string_resource(MSG_MAIN_ARCHIVER_RESTART),
                               kProgramTitle, MB_OK);
}

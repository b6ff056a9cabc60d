/*
 * Drives the modal wizard from inside its own message loop: a thread timer calls run_next_step,
 * which runs the next step against main_window once that step is ready and, after the last one,
 * posts the close command. Progress lives in the file-wide script, because a timer callback gets
 * no pointer of the caller's, so only one run can be under way at a time. The helpers below act on
 * a dialog's controls by number, and WizardTest binds the fake engine and resets settings before
 * the steps start.
 */
#include "wizard_run.h"

#include "build/archive_scan.h"
#include "build/build_settings.h"
#include "engine_host/engine_binding.h"
#include "program.h"
#include "ui/meter.h"
#include "wizard/wizard.h"
#include "wizard/wizard_frame.h"
#include "wizard/wizard_ids.h"
#include "zip_fixture.h"

#include <algorithm>
#include <fstream>

namespace {

constexpr DWORD kWizardTimeout = 60000;

struct Script {
  const std::vector<WizardStep>* steps = nullptr;
  size_t next = 0;
  bool in_step = false;
  bool closing = false;
  DWORD start = 0;
  UINT_PTR timer = 0;
};

Script script;

void CALLBACK run_next_step(HWND, UINT, UINT_PTR, DWORD) {
  // A step that pumps messages lets the timer fire again inside it; in_step keeps the next step
  // from starting there.
  if (script.in_step || main_window == nullptr || current_page_name()[0] == 0)
    return;
  // Unsigned subtraction survives the wrap of the tick count: start 0xFFFFFF00 and now 0x100 give
  // 0x200, 512 ms.
  if (GetTickCount() - script.start > kWizardTimeout) {
    ADD_FAILURE() << "the wizard was still open on " << current_page_name();
    EndDialog(main_window, -1);
    return;
  }
  if (script.next < script.steps->size()) {
    const WizardStep& step = (*script.steps)[script.next];
    if (step.ready && !step.ready(main_window))
      return;
    ++script.next;
    script.in_step = true;
    step.run(main_window);
    script.in_step = false;
  } else if (!script.closing) {
    // Set before posting, so later ticks do not post a second Close while the first is being
    // handled.
    script.closing = true;
    PostMessageA(main_window, WM_COMMAND, IDC_WIZ_CLOSE, 0);
  }
}

}  // namespace

int run_wizard_steps(const std::vector<WizardStep>& steps) {
  script = Script{};
  script.steps = &steps;
  script.start = GetTickCount();
  // Without a window the system picks the timer's id, which KillTimer needs below.
  script.timer = SetTimer(nullptr, 0, 1, run_next_step);
  const int result = run_wizard();
  KillTimer(nullptr, script.timer);
  EXPECT_EQ(steps.size(), script.next) << "steps left when the wizard ended";
  return result;
}

WizardStep on_page(const char* name, std::function<void(HWND)> run) {
  // Copied, so the step does not depend on the caller's pointer staying valid.
  const std::string page = name;
  return WizardStep([page](HWND) { return page == current_page_name(); }, std::move(run));
}

void press(HWND frame, int id) { notify(frame, id, BN_CLICKED); }

void notify(HWND frame, int id, int code) {
  // Sent, not posted: the frame has handled the command by the time this returns.
  SendMessageA(frame, WM_COMMAND, MAKEWPARAM(id, code),
               reinterpret_cast<LPARAM>(GetDlgItem(frame, id)));
}

std::string item_text(HWND frame, int id) {
  char text[2048] = {};
  GetDlgItemTextA(frame, id, text, sizeof text);
  return text;
}

bool item_enabled(HWND frame, int id) { return IsWindowEnabled(GetDlgItem(frame, id)) != FALSE; }

bool item_visible(HWND frame, int id) {
  // Reads the control's own style bit; IsWindowVisible would also answer false when a parent is
  // hidden.
  return (GetWindowLongA(GetDlgItem(frame, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

bool item_checked_now(HWND frame, int id) {
  return IsDlgButtonChecked(frame, id) == BST_CHECKED;
}

int focused_id() { return GetDlgCtrlID(GetFocus()); }

int default_button(HWND frame) {
  return LOWORD(SendMessageA(frame, DM_GETDEFID, 0, 0));
}

std::vector<int> child_ids(HWND frame) {
  std::vector<int> ids;
  for (HWND child = GetWindow(frame, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT))
    ids.push_back(GetDlgCtrlID(child));
  std::sort(ids.begin(), ids.end());
  return ids;
}

void WizardTest::SetUp() {
  BuilderTest::SetUp();
  ASSERT_TRUE(bind_engine(FidString(fake_engine_path("ok").c_str(), CodePage::kAnsi)));
  auto answer = reinterpret_cast<void (*)(int, int)>(
      reinterpret_cast<void*>(GetProcAddress(engine_module, "fake_check_multi_volume_answers")));
  ASSERT_NE(nullptr, answer);
  answer(1, 0);
  seam.major = 6;
  seam.minor = 1;
  reset_build_settings();
  build_settings.language = 1;
  build_options = BuildOptions{};
  scan_state = ScanState{};
  windows_family.new_shell = 1;
  register_meter_class();
  seam.drive_types['A'] = DRIVE_REMOVABLE;
  char current[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof current, current);
  previous_folder_ = current;
  SetCurrentDirectoryA(folder_.path().c_str());
}

void WizardTest::TearDown() {
  // Left before folder_ is destroyed, since Windows will not remove a process's current folder.
  SetCurrentDirectoryA(previous_folder_.c_str());
  close_scan_handle();
  release_engine();
  BuilderTest::TearDown();
}

std::string WizardTest::Archive(const std::string& name, const std::vector<std::string>& entries) {
  return folder_.MakeFile(name, zip_of(entries));
}

std::vector<std::string> WizardTest::TakeBoxes() {
  std::vector<std::string> texts = box_texts();
  seam.boxes.clear();
  return texts;
}

/*
 * Lets a test get past modal dialogs that block its own thread. The constructor notes the calling
 * thread and starts a second one, which takes the steps in order, finding each dialog among that
 * thread's windows; the first one not found ends the run. Finish joins the second thread, so the
 * count it returns is final.
 */
#include "dialog_driver.h"

namespace {

struct Search {
  int marker;
  HWND found;
};

BOOL CALLBACK find_dialog(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  if (!IsWindowVisible(window) || GetDlgItem(window, search->marker) == nullptr)
    return TRUE;
  search->found = window;
  return FALSE;
}

bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 200; ++i) {
    if (done())
      return true;
    Sleep(50);
  }
  return false;
}

}  // namespace

// The thread id is taken here, in the test's thread; thread_ is declared last, so the other
// members are ready before Run reads them.
DialogDriver::DialogDriver(std::vector<Step> steps)
    : steps_(std::move(steps)), thread_id_(GetCurrentThreadId()), thread_([this] { Run(); }) {}

DialogDriver::~DialogDriver() { Finish(); }

int DialogDriver::Finish() {
  // The destructor calls Finish again, when the thread may already be joined.
  if (thread_.joinable())
    thread_.join();
  return answered_;
}

void DialogDriver::Run() {
  for (const Step& step : steps_) {
    Search search = {step.marker, nullptr};
    if (!wait_until([&] {
          EnumThreadWindows(thread_id_, find_dialog, reinterpret_cast<LPARAM>(&search));
          return search.found != nullptr;
        }))
      return;
    HWND dialog = search.found;
    if (step.look)
      step.look(dialog);
    // Posted rather than sent, so this thread does not wait while the handler runs and can answer
    // a dialog opened by the click.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(step.button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, step.button)));
    if (step.ends)
      wait_until([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
    else
      Sleep(200);
    ++answered_;
  }
}

HWND focus_of_thread(DWORD thread_id) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(thread_id, &info) ? info.hwndFocus : nullptr;
}

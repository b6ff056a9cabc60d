// Answers the modal dialogs that the test's own thread shows, from a second
// thread: one step per dialog, in order. A step waits (10 s at most) for a
// visible dialog of the test's thread that holds its marker control, lets
// `look` see it, and posts a click on its button; a click that ends the
// dialog is followed until the dialog has gone.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class DialogDriver {
 public:
  struct Step {
    Step(int marker, int button, bool ends = true, std::function<void(HWND)> look = nullptr)
        : marker(marker), button(button), ends(ends), look(std::move(look)) {}
    int marker;
    int button;
    bool ends;
    std::function<void(HWND)> look;
  };

  explicit DialogDriver(std::vector<Step> steps);
  ~DialogDriver();
  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;

  // Waits for the steps; how many found their dialog.
  int Finish();

 private:
  void Run();

  std::vector<Step> steps_;
  DWORD thread_id_;
  std::atomic<int> answered_{0};
  std::thread thread_;
};

// The focused window of another thread.
HWND focus_of_thread(DWORD thread_id);

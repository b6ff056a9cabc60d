// The wizard run inside a test program: run_wizard is modal, and a thread
// timer in its loop runs the test's steps one at a time. A timer message
// comes only when the thread's queue is empty, so every step starts after
// the work that the step before posted is done. Boxes, help and mail go
// through the recording seam; the fake engine answers for the archive.
#pragma once

#include "recording_seam.h"
#include "temp_folder.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// One step of a test: it runs once `ready` answers true (at once when it
// has none). A step may come while the wizard is inside a build, whose
// callbacks pump the queue.
struct WizardStep {
  template <typename Run>
  WizardStep(Run run) : run(run) {}  // NOLINT: a plain lambda is a step
  WizardStep(std::function<bool(HWND)> ready, std::function<void(HWND)> run)
      : ready(std::move(ready)), run(std::move(run)) {}

  std::function<bool(HWND frame)> ready;
  std::function<void(HWND frame)> run;
};

// The step that runs once the page `name` is shown.
WizardStep on_page(const char* name, std::function<void(HWND)> run);

// Runs the wizard through the steps, then posts Close (8103). A wizard
// still open 60 seconds after its start is ended and the test fails. The
// wizard's result.
int run_wizard_steps(const std::vector<WizardStep>& steps);

// The command that a click on control `id` sends to the frame.
void press(HWND frame, int id);
// The command of the notification `code` of control `id`.
void notify(HWND frame, int id, int code);

std::string item_text(HWND frame, int id);
bool item_enabled(HWND frame, int id);
bool item_visible(HWND frame, int id);
bool item_checked_now(HWND frame, int id);
int focused_id();
// The frame's default button (DM_GETDEFID).
int default_button(HWND frame);
// The numbers of the frame's child windows, sorted.
std::vector<int> child_ids(HWND frame);

class WizardTest : public BuilderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes an archive of empty entries with these names into the test's
  // folder; its full path.
  std::string Archive(const std::string& name, const std::vector<std::string>& entries = {"a.txt"});

  // The texts of the boxes shown so far, and forgets them.
  std::vector<std::string> TakeBoxes();

  TempFolder folder_;
  std::string previous_folder_;
};

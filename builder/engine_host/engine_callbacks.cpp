// The meter decision: an engine run that will be over in moments should not
// flash a meter. The first report at least 301 ms after the run's start with
// some progress decides: below 5 per cent per tenth of a second (that is,
// more than about two seconds for the whole run) the meter is shown, else
// it stays hidden for the rest of the run.
#include "engine_host/engine_callbacks.h"

#include "build/build_settings.h"
#include "engine_host/engine_binding.h"
#include "messages.h"
#include "program.h"
#include "resource_ids.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"
#include "ui/boxes.h"
#include "ui/busy_cursor.h"
#include "ui/disk_dialogs.h"
#include "ui/message_loader.h"
#include "ui/meter.h"

#include "tkarc.h"

#include <strsafe.h>

uint8_t cancel_flag = 0;
uint8_t disk_requested = 0;
HWND progress_window = nullptr;
HWND meter_window = nullptr;
char insert_disk_prompt[1024];

namespace {

const char kSourceName[] = "engine_callbacks";

constexpr DWORD kMeterDecisionDelay = 301;
constexpr uint64_t kMeterRateLimit = 5;  // per cent per tenth of a second

const char kOutOfMemoryText[] =
    "There is not enough memory available for Tarlok to continue.\n\nPlease close some of your "
    "other applications or free up some memory another way before trying to run Tarlok again.";

// While this is 0, builder_set_progress moves the meter but decides nothing, which also keeps the
// percentage from dividing by zero.
uint32_t progress_range = 0;
DWORD progress_start = 0;  // 0: no report with position 0 yet
uint8_t meter_decided = 0;
char saved_status[512];

// The meter that shows the progress: control 4002 of the progress window,
// else the meter window.
HWND progress_meter() {
  HWND meter = progress_window != nullptr ? GetDlgItem(progress_window, IDC_PROGRESS_METER)
                                          : nullptr;
  return meter != nullptr ? meter : meter_window;
}

// Makes visible the same meter that progress_meter picks. When that is the overlaid window, its
// placeholder control is shown with it.
void show_meter() {
  HWND meter = progress_window != nullptr ? GetDlgItem(progress_window, IDC_PROGRESS_METER)
                                          : nullptr;
  if (meter != nullptr) {
    ShowWindow(meter, SW_SHOW);
  } else if (meter_window != nullptr) {
    if (progress_window != nullptr)
      ShowWindow(GetDlgItem(progress_window, IDC_METER_PLACE), SW_SHOW);
    ShowWindow(meter_window, SW_SHOW);
  }
}

void redraw(HWND window) {
  if (window != nullptr)
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

char* TK_CALL builder_no_entry_comment(const wchar_t*, char*, unsigned) { return nullptr; }

char* TK_CALL builder_no_archive_comment(char*, unsigned) { return nullptr; }

void TK_CALL builder_show_status(int, const char* text) {
  if (progress_window != nullptr)
    SetDlgItemTextA(progress_window, IDC_PROGRESS_STATUS, text);
  pump_messages();
}

void TK_CALL builder_report_error(int code, const char* text) {
  char line[1024];
  StringCbPrintfA(line, sizeof line, "Error (%i): %s\n", code, text);
  show_message_text(line);
  pump_messages();
}

void TK_CALL builder_report_warning(const char* text, int quiet) {
  if (quiet == 0)
    show_message_text(text);
  pump_messages();
}

// The queue is drained before the flag is read, so a Cancel click still waiting there counts in
// this very poll.
int TK_CALL builder_poll_cancel() {
  pump_messages();
  return cancel_flag;
}

// Opens a new progress range and makes the show-or-hide decision open again. progress_start is
// left alone: only register_engine_callbacks clears it, so the time runs from the first zero
// report of the whole build, not of this range.
void TK_CALL builder_start_progress(unsigned range) {
  meter_decided = 0;
  progress_range = range;
  HWND meter = progress_meter();
  if (meter != nullptr) {
    SendMessageA(meter, kMeterSetPosition, 0, 0);
    SendMessageA(meter, kMeterSetRange, range, 0);
    // A spanning build shows the overlaid meter at once. Marking the decision as made keeps the
    // rate test in builder_set_progress from running for this range.
    if (meter == meter_window && build_settings.spanning) {
      show_meter();
      meter_decided = 1;
    }
  }
  pump_messages();
}

void TK_CALL builder_set_progress(unsigned position) {
  HWND meter = progress_meter();
  if (meter != nullptr)
    SendMessageA(meter, kMeterSetPosition, position, 0);
  if (progress_range != 0) {
    if (position == 0 && progress_start == 0) {
      progress_start = GetTickCount();
      // GetTickCount can return 0 when it wraps, and 0 here means "not started", so that one value
      // is moved to 1.
      if (progress_start == 0)
        progress_start = 1;
      pump_messages();
      return;
    }
    // Unsigned subtraction gives the right span even when the tick count wraps in between. Without
    // a start the value means nothing, and the test of progress_start below discards it.
    const DWORD elapsed = GetTickCount() - progress_start;
    if (!meter_decided && progress_start != 0 && position != 0 &&
        elapsed >= kMeterDecisionDelay) {
      meter_decided = 1;
      // Widened to 64 bits before the multiplication: in 32 bits a position above 42,949,672 would
      // overflow when multiplied by 100.
      const uint64_t percent = uint64_t(position) * 100 / progress_range;
      // The delay makes the divisor at least 3. With a range of 1000 and position 100 after 350 ms
      // this is 10 / 3 = 3, below 5, so the meter appears; position 200 gives 20 / 3 = 6 and it
      // stays hidden.
      if (percent / (elapsed / 100) < kMeterRateLimit) {
        show_meter();
        redraw(progress_window);
      }
    }
  }
  pump_messages();
}

int TK_CALL builder_pump_messages() {
  pump_messages();
  return 0;
}

int TK_CALL builder_show_message_box(HWND owner, const char* text, const char* caption,
                                     unsigned style) {
  pump_messages();
  // A box without an owner would not block the builder's window, so the progress window takes that
  // part, else the thread's active window.
  if (owner == nullptr)
    owner = progress_window != nullptr ? progress_window : GetActiveWindow();
  const int answer = builder_seam().message_box(owner, text, caption, style);
  redraw(owner);
  pump_messages();
  return answer;
}

// 1 stores the status line and 0 puts it back; any other value only drains the queue. There is one
// slot, so a second save overwrites the first.
void TK_CALL builder_save_restore_status(int save) {
  if (progress_window != nullptr) {
    if (save == 1)
      GetDlgItemTextA(progress_window, IDC_PROGRESS_STATUS, saved_status, sizeof saved_status);
    else if (save == 0)
      SetDlgItemTextA(progress_window, IDC_PROGRESS_STATUS, saved_status);
  }
  pump_messages();
}

// The ANSI form of an engine's wide text.
void to_ansi(const wchar_t* text, char* out, int size) {
  // Emptied first, so that a null text gives an empty string.
  out[0] = 0;
  // When the text does not fit, the conversion fails and may leave the buffer without a NUL; the
  // last byte is then set to end it.
  if (text != nullptr && WideCharToMultiByte(CP_ACP, 0, text, -1, out, size, nullptr, nullptr) == 0)
    out[size - 1] = 0;
}

// Turns the dialog's outcome into the engine's answer: 2 when the dialog returns 0, else 3 with
// wiping chosen and 1 without. The wipe setting is read only after the dialog has closed.
int answer_disk_prompt() {
  if (show_insert_disk_dialog() == 0)
    return 2;
  return build_settings.wipe_disk ? 3 : 1;
}

// Builds the prompt from the engine's own format, which must take an int and then a narrow string,
// in that order. Unlike the ready-made text below, this request also sets disk_requested.
int TK_CALL builder_ask_insert_disk(int disk_number, const wchar_t* drive, const char* format) {
  disk_requested = 1;
  pump_messages();
  char drive_text[MAX_PATH];
  to_ansi(drive, drive_text, sizeof drive_text);
  StringCbPrintfA(insert_disk_prompt, sizeof insert_disk_prompt, format, disk_number,
                  drive_text);
  return answer_disk_prompt();
}

int TK_CALL builder_ask_insert_disk_text(const char* text) {
  StringCbCopyA(insert_disk_prompt, sizeof insert_disk_prompt, text);
  return answer_disk_prompt();
}

int TK_CALL builder_cannot_write(const wchar_t* path) {
  char path_text[MAX_PATH * 2];
  to_ansi(path, path_text, sizeof path_text);
  char text[1024];
  StringCbPrintfA(text, sizeof text, load_string_resource(MSG_CANNOT_WRITE), path_text);
  builder_seam().message_box(progress_window, text, kProgramTitle, MB_OK);
  redraw(progress_window);
  pump_messages();
  return 5;
}

int TK_CALL builder_no_string(unsigned, char*, int) { return 0; }

}  // namespace

void set_cancel_flag() { cancel_flag = 1; }

// bind_engine must have succeeded before this call. The arguments go by position, so their order
// must match zip_init's declaration in tkarc.h; callbacks and the out-of-memory text have static
// lifetime and stay valid for the whole run.
void register_engine_callbacks() {
  disk_requested = 0;
  progress_start = 0;
  TK_ASSERT(engine::zip_init != nullptr);
  engine::zip_init(
      builder_no_entry_comment, builder_no_archive_comment, builder_show_status,
      builder_report_error, builder_report_warning, builder_poll_cancel, builder_start_progress,
      builder_set_progress, reinterpret_cast<void*>(builder_pump_messages),
      builder_show_message_box, nullptr, nullptr, builder_save_restore_status,
      builder_ask_insert_disk, builder_ask_insert_disk_text,
      reinterpret_cast<void*>(builder_cannot_write), nullptr, builder_no_string, nullptr,
      kOutOfMemoryText);
}

void create_build_meter(HWND page, int placeholder) {
  HWND place = GetDlgItem(page, placeholder);
  RECT area;
  GetClientRect(place, &area);
  // A RECT is two POINTs in a row, hence the count of 2: both corners move from the placeholder's
  // client coordinates to the page's, which a child window of the page needs.
  MapWindowPoints(place, page, reinterpret_cast<POINT*>(&area), 2);
  meter_window = CreateWindowExA(0, kMeterClass, "", WS_CHILD | WS_VISIBLE, area.left, area.top,
                                 area.right - area.left, area.bottom - area.top, page, nullptr,
                                 program_instance, nullptr);
}

void destroy_build_meter(HWND page, int placeholder) {
  ShowWindow(GetDlgItem(page, placeholder), SW_HIDE);
  if (meter_window != nullptr)
    DestroyWindow(meter_window);
  // Nulled so that later progress reports do not send messages to a destroyed window.
  meter_window = nullptr;
}

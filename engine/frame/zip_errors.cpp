// The zip side's errors and printers (zip_errors.h).
#include "frame/zip_errors.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/zip_progress.h"
#include "frame/zip_run_state.h"

#include <stdarg.h>
#include <string.h>
#include <strsafe.h>

namespace {

// Turns engine error codes into host reports and int exceptions, and prints the zip side's status
// and warning lines. A raise looks up its message and class, sends the formatted text through
// zip_host and then throws the code for the call frame to catch. The shared error_guard counts
// raises, so that follow-up failures throw without a second report; it has to be back at 0 before
// a new run. Status lines go through advance_progress first, so printing one can itself throw a
// cancel.
constexpr const char* kSourceName = kReportZipFrame;

constexpr int32_t kClassInterrupted = 7000;
constexpr int32_t kClassReplaceFailed = 7006;

// Above 0, raise_zip_error throws without a report. A throw does not lower it again; a reset, a
// restore or the end of a QuietErrorScope does.
int32_t error_guard;

// The message of each code from 1 to 34 (index code - 1); 0: none.
constexpr uint16_t kCodeMessages[34] = {
    8018, 8000, 8001, 8002, 8003, 8018, 8018, 8018, 8004, 8005,  // 1-10
    8006, 8007, 8008, 8009, 8010, 8011, 8025, 8012, 8013, 8014,  // 11-20
    8015, 8016, 8017, 8019, 8020, 8027, 8026, 8018, 8018, 8030,  // 21-30
    8029, 8031, 8032, 8018,                                      // 31-34
};

// The report classes; every other code reports under 0.
constexpr struct {
  ZipError code;
  int32_t error_class;
} kCodeClasses[] = {
    {ZipError::kUnexpectedEnd, 7004}, {ZipError::kBadStructure, 7004},
    {ZipError::kOutOfMemory, 7001},   {ZipError::kInternalLogic, 7000},
    {ZipError::kTemporaryFile, 7004}, {ZipError::kReadError, 7004},
    {ZipError::kNothingToDo, 7002},   {ZipError::kWriteError, 7004},
    {ZipError::kCannotCreate, 7004},  {ZipError::kBadRequest, 7003},
    {ZipError::kCannotOpen, 7004},    {ZipError::kUnsupported, 7008},
};

bool interrupted(ZipError code) {
  return code == ZipError::kInterrupted || code == ZipError::kCancelled;
}

}  // namespace

uint32_t error_message(ZipError code) {
  int32_t value = int32_t(code);
  if (value >= 1 && value <= 34) return kCodeMessages[value - 1];
  return interrupted(code) ? kMessageInterrupted : 0;
}

int32_t error_class(ZipError code) {
  for (const auto& entry : kCodeClasses)
    if (entry.code == code) return entry.error_class;
  return 0;
}

void reset_error_guard() { error_guard = 0; }

int32_t error_guard_level() { return error_guard; }

void restore_error_guard(int32_t level) { error_guard = level; }

// With the guard at 0 the scope makes it 1; a raise inside makes it 2 and throws silently, and the
// destructor puts back 0, so the next raise is reported.
QuietErrorScope::QuietErrorScope() : saved_guard_(error_guard) { error_guard++; }

QuietErrorScope::~QuietErrorScope() { error_guard = saved_guard_; }

void raise_zip_error(ZipError code, const char* detail) {
  // Counted before anything is reported: the status line below may poll for cancel and raise
  // again, and that inner raise must find the guard above 0, or it would print and poll in turn
  // without end.
  if (error_guard++ > 0) throw int(code);
  if (detail != nullptr) {
    uint32_t message = error_message(code);
    // Only the engine raises, and only with the codes of its table.
    if (message == 0) report_assert_failure(kSourceName, __LINE__);
    report_error_line(error_class(code), message_text(kMessageErrorWithDetail),
                      message_text(message), detail);
  } else if (interrupted(code)) {
    if (zip_side.options == nullptr || zip_side.options->owner_window == nullptr)
      zip_host.report_error(kClassInterrupted, message_text(kMessageInterrupted));
    else
      print_status_line("%s", message_text(kMessageInterrupted));
  }
  throw int(code);
}

void raise_internal_error(const char* detail) { raise_zip_error(ZipError::kInternalLogic, detail); }

void report_error_line(int32_t error_class, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::unique_ptr<char[]> text = format_host_text(kSourceName, format, args);
  va_end(args);
  zip_host.report_error(error_class, text.get());
}

void print_status_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::unique_ptr<char[]> text = format_host_text(kSourceName, format, args);
  va_end(args);
  // While no phase is counting (total 0) this neither updates nor polls; during one, a cancel
  // throws from here and the line is not shown.
  advance_progress(true, 0);
  zip_host.show_status(kStatusLine, text.get());
}

int32_t print_coded_status(int32_t kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::unique_ptr<char[]> text = format_host_text(kSourceName, format, args);
  va_end(args);
  // Returns ahead of the progress update, so a line for the disc display does not poll for cancel.
  if (kind == kStatusDiscDisplay) {
    zip_host.disc_ui_event(4, reinterpret_cast<intptr_t>(text.get()));
    return 0;
  }
  if (kind == kStatusItem) {
    // One byte stays free for the terminator: a 400-character line keeps its first 359. The copy
    // comes before the update below, so the line is kept even when a cancel thrown there stops it
    // from being shown.
    size_t length = strnlen(text.get(), sizeof zip_side.last_status_text - 1);
    memcpy(zip_side.last_status_text, text.get(), length);
    zip_side.last_status_text[length] = '\0';
  }
  advance_progress(true, 0);
  zip_host.show_status(kind, text.get());
  return 0;
}

void report_warning_line(const char* first, const char* second) {
  if (first[0] == '\0') {
    zip_host.report_warning("", 0);
    return;
  }
  std::unique_ptr<char[]> text =
      format_host_line(kSourceName, message_text(kMessageWarning), first, second);
  zip_host.report_warning(text.get(), 0);
}

void report_replace_failed(ZipError code) {
  report_error_line(kClassReplaceFailed, message_text(kMessageReplaceFailed),
                    zip_side.new_archive_path.GetAnsi());
  // Raised by hand because this path bypasses raise_zip_error; otherwise a raise during the
  // cleanup would add a second report.
  error_guard++;
  throw int(code);
}

const char* zip_archive_name() {
  return zip_side.archive_path.HasText() ? zip_side.archive_path.GetAnsi() : "";
}

void end_run_unreported(ZipError code) {
  error_guard++;
  throw int(code);
}

int32_t ask_run_box(const char* text, uint32_t style) {
  HWND owner = zip_side.options != nullptr ? zip_side.options->owner_window : nullptr;
  return show_host_box(owner, text, message_text(kMessageCaption), style);
}

void format_bounded(const char* source_name, char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // size includes the terminator: a buffer of 360 takes at most 359 characters.
  HRESULT printed = StringCchVPrintfA(buffer, size, format, args);
  va_end(args);
  if (FAILED(printed)) report_counted_copy_failure(source_name, __LINE__);
}

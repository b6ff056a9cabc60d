// The zip side's one way to fail and its printers. An engine error code is
// reported once, with its message and report class, through the host's
// report_error, and then thrown as an int that the call frame turns into
// the request's result. Status lines go to show_status, warnings to
// report_warning; every text is a message of texts.h, so a host may replace
// any of them through its string lookup.
#pragma once

#include "zip_error.h"

#include <stddef.h>
#include <stdint.h>

// raise_zip_error (declared with the codes in zip_error.h) reports and
// throws: with a detail, "Fehler: <the code's message> (<detail>)" under the
// code's class; without one only kInterrupted and kCancelled are reported,
// to report_error (class 7000) when the request has no owner window, else
// as a status line. While an earlier raise of the run is still being
// reported (the guard above 0) nothing is reported and the code is thrown
// at once. Every zip, split and re-encryption run starts with the guard at 0.
void reset_error_guard();

// For its lifetime the guard stands one higher, so that an engine error is
// thrown without a report; it is put back as it was.
class QuietErrorScope {
 public:
  QuietErrorScope();
  ~QuietErrorScope();
  QuietErrorScope(const QuietErrorScope&) = delete;
  QuietErrorScope& operator=(const QuietErrorScope&) = delete;

 private:
  int32_t saved_guard_;
};

// The guard's level, and the guard put back to a level taken before: a
// caller that turns a code raised without a report (a read error inside an
// encoder) into a code it returns puts the guard back, so that the raise
// that the code finally meets is reported.
int32_t error_guard_level();
void restore_error_guard(int32_t level);

// The message of an engine error code (0 for a code without one) and the
// class it is reported under (0 for most codes).
uint32_t error_message(ZipError code);
int32_t error_class(ZipError code);

// The formatted text to report_error with the class.
void report_error_line(int32_t error_class, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The formatted text to show_status as kind 0, after a forced progress
// update (which polls for cancel).
void print_status_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// kStatusItem (the current item's short line) is also kept as
// zip_side.last_status_text; kStatusDiscDisplay goes to the disc writer's display
// (disc_ui_event 4) and nowhere else (the kinds: tkarc.h). Returns 0.
int32_t print_coded_status(int32_t kind, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The last kStatusItem line, at most 359 characters; the span writer shows it
// again after its own lines.
// "Warnung: " + first + second to report_warning (flag 0); an empty first
// gives the empty text.
void report_warning_line(const char* first, const char* second);
// The new archive could not take the old one's place: message 727 with the
// output name under class 7006, then code is thrown without a further
// report.
[[noreturn]] void report_replace_failed(ZipError code);

// The archive being written, as narrow text (the detail of write errors).
const char* zip_archive_name();

// A cancel that the host asked for and already knows of: code is thrown
// without a report, and the run's later raises report nothing either.
[[noreturn]] void end_run_unreported(ZipError code);

// A message of the run: show_message_box with the request's owner window
// (none outside a request) and the caption message 902; the button.
int32_t ask_run_box(const char* text, uint32_t style);

// Formats into a fixed buffer of the caller; a text that does not fit, or a
// failed print, is an internal failure reported under source_name.
void format_bounded(const char* source_name, char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

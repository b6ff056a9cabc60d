// The builder's message boxes. Every box goes through the builder seam
// (builder_seam.h); captions are the program title unless said otherwise.
#pragma once

#include <windows.h>

#include <stdint.h>

// Formats the text into the 600-byte error-box buffer (a failed or
// truncated formatting is an internal failure) and shows it with the stop
// icon and OK, owned by the main window; returns the button. Texts that may
// hold "%" are passed as the argument of "%s".
int32_t show_error_box(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same box for a text that outlives it (no copy).
int show_message_text(const char* text);

// An information box of the start-up checks (information icon, owned by the
// main window).
int show_information_box(const char* text);

// The program information text: product, version 3.0, build, maker.
extern const char kProgramInformation[];

// The About box: no icon, owned by `owner`, captioned with the program
// title and message 5010.
void show_about_box(HWND owner);

// With prefer_popup the main window's last active pop-up (null without a
// main window), else the main window.
HWND get_owner_window(bool prefer_popup);

// A box that comes to the foreground: the owner defaults to
// get_owner_window(true); the style gains MB_SETFOREGROUND, and a
// system-modal style becomes foreground and topmost instead. Topics 0 and 1
// give a plain box without Help button, the only kind the builder shows.
int message_box_with_topic(uint32_t topic, HWND owner, const char* text, const char* caption,
                           UINT style);

// Shows the system's text for the calling thread's last error (information
// icon, caption message 311) and adds it to the message list; nothing when
// the last error is 0 or has no text.
void show_last_error();

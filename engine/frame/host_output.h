// The engine's only ways to write a line or show a box: every text goes to
// a host callback. Formatting follows the C printf family into a heap
// buffer of exactly the formatted length; a formatting failure is an
// internal failure of the calling source.
#pragma once

#include <windows.h>

#include <stdarg.h>

#include <memory>

// The text formatted into a buffer of exactly its length plus one. The
// source name is the one a failure is reported under.
std::unique_ptr<char[]> format_host_text(const char* source_name, const char* format,
                                         va_list args);
std::unique_ptr<char[]> format_host_line(const char* source_name, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A box through the host's show_message_box; before any set-up call has
// given one, the text goes to the debugger output instead and the answer is
// IDOK.
int show_host_box(HWND owner, const char* text, const char* caption, unsigned style);

// An information line to the host's print_message; the stream (the
// engine's stand-ins for the console streams) is ignored.
void host_printf(void* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void host_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An error or warning line to the host's print_coded_message with its code,
// trailing line feeds, blanks, carriage returns and full stops removed;
// returns the code. Prints nothing (and clears the flag) while
// suppress_next_coded_message is set.
int host_print_coded(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// When set, the next host_print_coded prints nothing and clears it.
extern bool suppress_next_coded_message;

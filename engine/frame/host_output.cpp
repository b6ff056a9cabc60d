// Host output (host_output.h), and the methods' box (method_host.h).
#include "frame/host_output.h"

#include "frame/host_callbacks.h"

#include "check.h"
#include "method_host.h"

#include <stdio.h>
#include <string.h>

// Formats printf-style text into a heap buffer and passes it to the host through the slots of
// zip_host and unzip_host. The printing functions share format_host_text and free the buffer when
// they return, so the pointer a host callback gets is good only during that callback. Boxes take a
// ready text and skip the formatting.
bool suppress_next_coded_message;

namespace {

const char kSourceName[] = "host_output.cpp";

}  // namespace

std::unique_ptr<char[]> format_host_text(const char* source_name, const char* format,
                                         va_list args) {
  va_list measure;
  va_copy(measure, args);
  // This pass only counts: "%d" with 120 gives 3, so the buffer gets 4 bytes. It reads a copy
  // because vsnprintf uses up its va_list, and the writing pass needs args from the start.
  int length = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) report_counted_copy_failure(source_name, __LINE__);
  std::unique_ptr<char[]> text(new char[size_t(length) + 1]);
  int written = vsnprintf(text.get(), size_t(length) + 1, format, args);
  if (written != length) report_string_overrun(source_name, __LINE__);
  return text;
}

std::unique_ptr<char[]> format_host_line(const char* source_name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::unique_ptr<char[]> text = format_host_text(source_name, format, args);
  va_end(args);
  return text;
}

int show_host_box(HWND owner, const char* text, const char* caption, unsigned style) {
  if (zip_host.show_message_box != nullptr)
    return zip_host.show_message_box(owner, text, caption, style);
  OutputDebugStringA(text);
  return IDOK;
}

int32_t host_message_box(const char* text, const char* caption, uint32_t flags) {
  return show_host_box(nullptr, text, caption, flags);
}

void host_printf(void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::unique_ptr<char[]> text = format_host_text(kSourceName, format, args);
  va_end(args);
  unzip_host.print_message(text.get());
}

void host_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::unique_ptr<char[]> text = format_host_text(kSourceName, format, args);
  va_end(args);
  unzip_host.print_message(text.get());
}

int host_print_coded(int code, const char* format, ...) {
  // The flag is used up before anything is formatted, and the caller still gets its code.
  if (suppress_next_coded_message) {
    suppress_next_coded_message = false;
    return code;
  }
  va_list args;
  va_start(args, format);
  std::unique_ptr<char[]> text = format_host_text(kSourceName, format, args);
  va_end(args);
  // Trims from the end only, so "Bad file. \r\n" arrives as "Bad file". A text of nothing but
  // these characters becomes empty and is still sent.
  size_t length = strlen(text.get());
  while (length > 0 && strchr("\n .\r", text[length - 1]) != nullptr) length--;
  text[length] = '\0';
  unzip_host.print_coded_message(code, text.get());
  return code;
}

/*
 * Puts together text, caption, owner and style for the builder's message boxes. show_error_box
 * formats into one static buffer and goes on through show_message_text. show_last_error takes the
 * other road, message_box_with_topic, which fills in a missing owner and adjusts the style, and it
 * leaves its text in message_list as well. The owners derive from the shared main_window, read
 * anew for each box.
 */
#include "ui/boxes.h"

#include "messages.h"
#include "program.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"
#include "support/string_list.h"
#include "ui/message_loader.h"

#include <stdarg.h>

namespace {

const char kSourceName[] = "boxes";

char error_box_text[600];

}  // namespace

const char kProgramInformation[] =
    "Tarlok Self-Extractor 3.0\n"
    "Build " __DATE__ "\n\n"
    "Copyright Korvane. Alle Rechte vorbehalten.";

int32_t show_error_box(const char* format, ...) {
  va_list args;
  va_start(args, format);
  TK_VPRINT(error_box_text, sizeof error_box_text, format, args);
  va_end(args);
  return show_message_text(error_box_text);
}

int show_message_text(const char* text) {
  return builder_seam().message_box(main_window, text, kProgramTitle, MB_OK | MB_ICONSTOP);
}

int show_information_box(const char* text) {
  return builder_seam().message_box(main_window, text, kProgramTitle,
                                    MB_OK | MB_ICONINFORMATION);
}

void show_about_box(HWND owner) {
  char caption[100];
  // The title is copied because the caption is extended in place.
  TK_COPY(caption, sizeof caption, kProgramTitle);
  TK_APPEND(caption, sizeof caption, load_string_resource(MSG_ABOUT_CAPTION));
  builder_seam().message_box(owner, kProgramInformation, caption, MB_OK);
}

HWND get_owner_window(bool prefer_popup) {
  if (!prefer_popup)
    return main_window;
  // With no pop-up open, GetLastActivePopup gives the main window itself.
  return main_window != nullptr ? GetLastActivePopup(main_window) : nullptr;
}

int message_box_with_topic(uint32_t topic, HWND owner, const char* text, const char* caption,
                           UINT style) {
  TK_ASSERT(topic <= 1);
  if (owner == nullptr)
    owner = get_owner_window(true);
  style |= MB_SETFOREGROUND;
  if (style & MB_SYSTEMMODAL)
    style = (style & ~MB_SYSTEMMODAL) | MB_SETFOREGROUND | MB_TOPMOST;
  return builder_seam().message_box(owner, text, caption, style);
}

void show_last_error() {
  // Read before anything else, since later system calls may change the thread's last error.
  const DWORD error = GetLastError();
  if (error == 0)
    return;
  char* text = nullptr;
  // The system allocates the buffer and stores its address in text, hence the cast. Inserts such
  // as %1 stay as they are, because no arguments are passed for them.
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                 reinterpret_cast<char*>(&text), 0, nullptr);
  if (text == nullptr)
    return;
  // The list keeps its own copy, so the system's buffer can be freed below.
  log_message_line(text);
  message_box_with_topic(0, nullptr, text, load_string_resource(MSG_PROGRAM_TITLE),
                         MB_OK | MB_ICONINFORMATION);
  LocalFree(text);
}

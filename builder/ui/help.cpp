/*
 * Translates WinHelp-style requests into HTML Help calls made through the builder seam. Requests
 * that need no topic are answered first; the rest choose a command, switch to the program folder,
 * initialise HTML Help if needed, make the call and restore the previous folder.
 */
#include "ui/help.h"

#include "check.h"
#include "program.h"
#include "support/builder_seam.h"
#include "support/file_helpers.h"

namespace {

const char kSourceName[] = "help";

// HTML Help's own commands.
constexpr UINT kHtmlHelpDisplayToc = 0x0001;
constexpr UINT kHtmlHelpContext = 0x000F;
constexpr UINT kHtmlHelpCloseAll = 0x0012;
constexpr UINT kHtmlHelpInitialize = 0x001C;

bool html_help_initialised = false;
DWORD_PTR html_help_cookie = 0;

// Both ranges include their ends: 13999 and 15000 name a file, 14000, 14999 and 20000 do not.
bool names_no_help_file(DWORD_PTR data) {
  return (data >= 14000 && data <= 14999) || data >= 20000;
}

}  // namespace

bool show_help_topic(HWND owner, UINT command, DWORD_PTR data) {
  if (command == kHelpOnHelp) {
    builder_seam().message_box(
        owner, "This function is not supported by HTML help and will be removed from the menu later",
        "Helpless", MB_OK);
    return false;
  }
  if (command == kHelpPartialKey)
    TK_FAIL();
  if (command == kHelpQuit) {
    builder_seam().html_help(nullptr, nullptr, kHtmlHelpCloseAll, 0);
    return false;
  }
  char file[FidString::kNarrowViewSize];
  help_file_path.ToNarrow(CodePage::kAnsi, file);
  const bool no_file = names_no_help_file(data);
  if (data == 1)
    command = kHelpFinder;
  UINT html_command;
  switch (command) {
    case kHelpContext:
      html_command = kHtmlHelpContext;
      break;
    case kHelpFinder:
      html_command = kHtmlHelpDisplayToc;
      // The contents command would take a number here for a pointer, so the data must be cleared,
      // also when it was 1.
      data = 0;
      break;
    default:
      // Leaves before the current folder is changed, so there is nothing to restore.
      return false;
  }
  FidString previous;
  get_current_folder(&previous);
  set_current_folder(program_folder);
  if (!html_help_initialised) {
    builder_seam().html_help(nullptr, nullptr, kHtmlHelpInitialize,
                             reinterpret_cast<DWORD_PTR>(&html_help_cookie));
    // A cookie still 0 leaves the flag false, and the next request tries the initialisation again.
    html_help_initialised = html_help_cookie != 0;
  }
  HWND window = builder_seam().html_help(owner, no_file ? nullptr : file, html_command, data);
  set_current_folder(previous);
  return window != nullptr;
}

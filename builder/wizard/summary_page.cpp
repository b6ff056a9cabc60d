// The summary: what is about to be built, in the words of the edition.
#include "build/build_settings.h"
#include "messages.h"
#include "support/bounded_text.h"
#include "ui/message_loader.h"
#include "wizard/page_fields.h"
#include "wizard/wizard_ids.h"
#include "wizard/wizard_pages.h"

#include <string>

namespace {

const char kSourceName[] = "summary_page";

constexpr uint16_t kSummaryTopic = 113;
constexpr int kCommandShown = 30;
constexpr size_t kStandardSummarySize = 1124;
constexpr size_t kInstallationSummarySize = 1024;

// The loader's texts live in a ring of five buffers: every word is copied
// before the next is loaded.
std::string text(uint32_t message) { return load_string_resource(message); }

// Copies either text into a std::string, so the result outlives later loads and changes to the
// value.
std::string or_word(const FidString& value, uint32_t message) {
  return value.HasText() ? std::string(value.GetAnsi()) : text(message);
}

// The command's first 30 characters, and "..." when there are more.
std::string shortened_command() {
  const FidString& command = build_settings.command;
  if (!command.HasText())
    return text(MSG_NONE);
  // A command of exactly 30 characters is shown whole; one of 31 becomes 30 characters and "...",
  // 33 in all.
  if (command.GetLength() <= kCommandShown)
    return command.GetAnsi();
  // The cut is made on the FidString before its conversion to ANSI, so it does not fall inside a
  // multi-byte character.
  return std::string(FidString(command.GetData(), kCommandShown).GetAnsi()) + "...";
}

// Language 0 is English; every other value is shown as German.
std::string language_word() {
  return text(build_settings.language == 0 ? MSG_ENGLISH : MSG_GERMAN);
}

// Fills the edition's format text and puts it in the page. The arguments are matched to the format
// by position alone, so their order here and the placeholders in the message must change together.
void show_summary(HWND frame) {
  const BuildSettings& s = build_settings;
  const std::string exe = s.exe.HasText() ? s.exe.GetAnsi() : "";
  const std::string command = shortened_command();
  const std::string icon = or_word(s.icon_file, MSG_NONE);
  const std::string auto_extract = yes_no(s.auto_extract);
  const std::string language = language_word();
  // The installation summary names the wait program; the standard one has the default folder and
  // the overwrite choice instead.
  if (s.installer) {
    const std::string format = text(MSG_SUMMARY_INSTALLATION);
    const std::string wait = or_word(s.wait_name, MSG_NONE);
    char summary[kInstallationSummarySize];
    TK_PRINT(summary, sizeof summary, format.c_str(), exe.c_str(), command.c_str(), wait.c_str(),
             icon.c_str(), auto_extract.c_str(), language.c_str());
    SetDlgItemTextA(frame, IDC_PAGE_TEXT, summary);
    return;
  }
  const std::string format = text(MSG_SUMMARY_STANDARD);
  const std::string folder = or_word(s.default_folder, MSG_USERS_TEMP_FOLDER);
  const std::string overwrite = yes_no(s.overwrite);
  char summary[kStandardSummarySize];
  TK_PRINT(summary, sizeof summary, format.c_str(), exe.c_str(), folder.c_str(), command.c_str(),
           icon.c_str(), overwrite.c_str(), auto_extract.c_str(), language.c_str());
  SetDlgItemTextA(frame, IDC_PAGE_TEXT, summary);
}

}  // namespace

void show_summary_page() { show_page(kSummaryPage, summary_page); }

INT_PTR summary_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    // Hint 0 clears the line the previous page left there.
    start_page(kSummaryTopic, 0);
    // Every value has been asked for by now, so Finish is offered beside Next.
    EnableWindow(frame_button(IDC_WIZ_FINISH), TRUE);
    show_summary(frame);
    return 0;
  }
  if (message != WM_COMMAND || !is_click(wparam))
    return 0;
  switch (LOWORD(wparam)) {
    // Back retraces the way in, which depends on the edition: the standard one came from the
    // options page, the installation one from the icon page, or from the About page when the icon
    // page is not shown.
    case IDC_WIZ_BACK:
      if (!build_settings.installer)
        show_page(kOptionsPage, options_page);
      else if (icon_page_shown())
        show_page(kIconPage, icon_page);
      else
        show_page(kAboutPage, about_page);
      return 1;
    case IDC_WIZ_NEXT:
      show_page(kBuildPage, build_page);
      return 1;
  }
  // Finish has no case above, so it ends here with 0 and the frame opens the build page, the same
  // place Next leads to.
  return 0;
}

// The pages of the three texts: the opening message with its title and
// buttons, the About text, and the setup dialog's text (installation
// edition). Each text can be typed, loaded from a file (which then becomes
// the text's file) or saved to one.
#include "build/build_settings.h"
#include "command/text_files.h"
#include "messages.h"
#include "support/bounded_text.h"
#include "ui/file_dialogs.h"
#include "ui/message_loader.h"
#include "wizard/page_fields.h"
#include "wizard/wizard_ids.h"
#include "wizard/wizard_pages.h"

#include <initializer_list>

namespace {

const char kSourceName[] = "text_pages";

constexpr uint16_t kMessageTopic = 112;
constexpr uint16_t kAboutTopic = 118;
constexpr uint16_t kSetupDialogTopic = 110;
// These limits serve twice: as the most characters the user can enter in the control, and as the
// limit for a file loaded into it.
constexpr int kMessageLimit = 512;
constexpr int kTitleLimit = 64;
constexpr int kShortTextLimit = 256;

// Opens the text dialog on the text's file (or the suggested name); a
// chosen file becomes the text's file. False when nothing was chosen.
bool choose_text_file(HWND frame, FidString* file, const FidString& suggested, bool save) {
  // The dialog works on a copy, so cancelling leaves *file as it was.
  FidString name = file->HasText() ? *file : suggested;
  if (!(save ? browse_save_text(frame, &name) : browse_for_text(frame, &name)))
    return false;
  *file = name;
  return true;
}

// A file chosen for loading that the reader refuses is not kept as the
// text's file: the text shown stays what it was.
bool load_checked(HWND frame, int edit, uint32_t limit, bool required, uint32_t kind,
                  FidString* file, const FidString& suggested) {
  // Kept so that a refused file can be undone, since choose_text_file has already overwritten
  // *file by then.
  const FidString previous = *file;
  const bool chosen = choose_text_file(frame, file, suggested, false);
  // A cancelled dialog ends here, except when a text is required and no file is known. Then the
  // check below runs with an empty name, which shows the missing-name box and returns false.
  if (!chosen && (!required || file->HasText()))
    return false;
  if (!check_text_file(frame, edit, limit, required, kind, *file)) {
    *file = previous;
    return false;
  }
  return true;
}

// Title, buttons and Save have a meaning only beside a message, so they follow whether the message
// field holds text.
void enable_message_controls(HWND frame) {
  const bool has_message = item_has_text(frame, IDC_MESSAGE_TEXT);
  for (int id : {IDC_MESSAGE_SAVE, IDC_MESSAGE_TITLE_LABEL, IDC_MESSAGE_TITLE,
                 IDC_MESSAGE_BUTTONS_LABEL, IDC_MESSAGE_OK, IDC_MESSAGE_YESNO,
                 IDC_MESSAGE_OKCANCEL})
    enable_item(frame, id, has_message);
}

// Two flags hold three choices: OK gives false and false, Yes/No true and false, OK/Cancel true
// and true. They are stored at the click, while the texts wait until the page is left or saved.
void check_message_button(HWND frame, int id) {
  // Clears every button in the number range, so the three numbers must be consecutive with Yes/No
  // between the other two.
  CheckRadioButton(frame, IDC_MESSAGE_OK, IDC_MESSAGE_OKCANCEL, id);
  build_settings.message_buttons = id != IDC_MESSAGE_OK;
  build_settings.message_okcancel = id == IDC_MESSAGE_OKCANCEL;
}

// The title is stored first and stays stored even if the message is then refused. The message is
// optional, so the read fails only when it is too long for its buffer.
bool read_message_page(HWND frame) {
  const FidString title = read_control_text(frame, IDC_MESSAGE_TITLE, kTitleLimit);
  TK_COPY(build_settings.title, sizeof build_settings.title, title.HasText() ? title.GetAnsi() : "");
  build_settings.title_given = title.HasText();
  return read_text_field(frame, IDC_MESSAGE_TEXT, sizeof build_settings.opening_message,
                         build_settings.opening_message, false);
}

}  // namespace

INT_PTR message_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  BuildSettings& s = build_settings;
  if (message == WM_INITDIALOG) {
    start_page(kMessageTopic, MSG_HINT_TEXT_FILES);
    limit_text(frame, IDC_MESSAGE_TEXT, kMessageLimit);
    limit_text(frame, IDC_MESSAGE_TITLE, kTitleLimit);
    SetDlgItemTextA(frame, IDC_MESSAGE_TEXT, s.opening_message);
    SetDlgItemTextA(frame, IDC_MESSAGE_TITLE, s.title);
    focus_item(frame, IDC_MESSAGE_TEXT);
    // The reverse of check_message_button: message_okcancel counts only when message_buttons is
    // set.
    const int buttons = !s.message_buttons ? IDC_MESSAGE_OK
                        : s.message_okcancel ? IDC_MESSAGE_OKCANCEL
                                             : IDC_MESSAGE_YESNO;
    CheckRadioButton(frame, IDC_MESSAGE_OK, IDC_MESSAGE_OKCANCEL, buttons);
    enable_message_controls(frame);
    return 0;
  }
  if (message != WM_COMMAND)
    return 0;
  const int id = LOWORD(wparam);
  // Must come before the click test, which would drop EN_CHANGE.
  if (id == IDC_MESSAGE_TEXT && HIWORD(wparam) == EN_CHANGE) {
    enable_message_controls(frame);
    return 1;
  }
  if (!is_click(wparam))
    return 0;
  switch (id) {
    case IDC_MESSAGE_OK:
    case IDC_MESSAGE_YESNO:
    case IDC_MESSAGE_OKCANCEL:
      check_message_button(frame, id);
      return 1;
    case IDC_MESSAGE_LOAD:
      // The order matters: the file is chosen and checked first, and the settings are loaded from
      // it only when that passed. A refusal leaves both the field and the stored text alone.
      if (load_checked(frame, IDC_MESSAGE_TEXT, kMessageLimit, false, MSG_KIND_MESSAGE,
                       &s.message_file, suggested_message_file()) &&
          load_message_file(s.archive)) {
        SetDlgItemTextA(frame, IDC_MESSAGE_TEXT, s.opening_message);
        // Called directly, because a multiline edit sends no EN_CHANGE when its text is set by the
        // program.
        enable_message_controls(frame);
      }
      return 1;
    case IDC_MESSAGE_SAVE:
      // The field is stored first, because save_message_text is given no text of its own. A text
      // that is too long stops here, before the dialog opens.
      if (read_text_field(frame, IDC_MESSAGE_TEXT, sizeof s.opening_message, s.opening_message,
                          false) &&
          choose_text_file(frame, &s.message_file, suggested_message_file(), true))
        save_message_text(s.archive);
      return 1;
    case IDC_WIZ_BACK:
      // Back stores the fields as Next does, so typed text is not lost; a refused text keeps the
      // page open.
      if (read_message_page(frame))
        show_page(kArchivePage, archive_page);
      return 1;
    case IDC_WIZ_NEXT:
      if (read_message_page(frame)) {
        if (s.installer)
          show_page(kInstallOptionsPage, install_options_page);
        else
          show_page(kFolderPage, folder_page);
      }
      return 1;
    case IDC_WIZ_FINISH:
      // The result is turned round for the frame: a good read returns 0, which lets it open the
      // build page, and a refused one returns 1 and stays here.
      return !read_message_page(frame);
  }
  return 0;
}

// Follows the message page's pattern with a single field, so Save is the one control that depends
// on the text.
INT_PTR about_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  BuildSettings& s = build_settings;
  if (message == WM_INITDIALOG) {
    start_page(kAboutTopic, MSG_HINT_TEXT_FILES);
    limit_text(frame, IDC_ABOUT_TEXT, kShortTextLimit);
    SetDlgItemTextA(frame, IDC_ABOUT_TEXT, s.about_text);
    focus_item(frame, IDC_ABOUT_TEXT);
    enable_item(frame, IDC_ABOUT_SAVE, item_has_text(frame, IDC_ABOUT_TEXT));
    return 0;
  }
  if (message != WM_COMMAND)
    return 0;
  const int id = LOWORD(wparam);
  if (id == IDC_ABOUT_TEXT && HIWORD(wparam) == EN_CHANGE) {
    enable_item(frame, IDC_ABOUT_SAVE, item_has_text(frame, IDC_ABOUT_TEXT));
    return 1;
  }
  if (!is_click(wparam))
    return 0;
  // Shared by Save, Back, Next and Finish, so each of them stores the field before it goes on. An
  // empty text is accepted.
  const auto read = [&] {
    return read_text_field(frame, IDC_ABOUT_TEXT, sizeof s.about_text, s.about_text, false);
  };
  switch (id) {
    case IDC_ABOUT_LOAD:
      if (load_checked(frame, IDC_ABOUT_TEXT, kShortTextLimit, false, MSG_KIND_INFO,
                       &s.about_file, suggested_about_file()) &&
          load_about_text() == kTextFileRead) {
        SetDlgItemTextA(frame, IDC_ABOUT_TEXT, s.about_text);
        enable_item(frame, IDC_ABOUT_SAVE, item_has_text(frame, IDC_ABOUT_TEXT));
      }
      return 1;
    case IDC_ABOUT_SAVE:
      if (read() && choose_text_file(frame, &s.about_file, suggested_about_file(), true))
        save_about_text();
      return 1;
    case IDC_WIZ_BACK:
      if (read()) {
        // The page before this one differs by edition: the setup dialog's text for an
        // installation, the command page otherwise.
        if (s.installer)
          show_page(kSetupDialogPage, setup_dialog_page);
        else
          show_page(kCommandPage, command_page);
      }
      return 1;
    case IDC_WIZ_NEXT:
      if (read())
        show_page_after_about();
      return 1;
    case IDC_WIZ_FINISH:
      return !read();
  }
  return 0;
}

// Unlike the message and the About text, this one must not be empty when the user goes forward.
INT_PTR setup_dialog_page(HWND frame, UINT message, WPARAM wparam, LPARAM) {
  BuildSettings& s = build_settings;
  if (message == WM_INITDIALOG) {
    start_page(kSetupDialogTopic, MSG_HINT_TEXT_FILES);
    limit_text(frame, IDC_DIALOG_TEXT, kShortTextLimit);
    SetDlgItemTextA(frame, IDC_DIALOG_TEXT, s.dialog_text);
    focus_item(frame, IDC_DIALOG_TEXT);
    // Finish becomes available from this page on and stays so until a page disables it, since
    // show_page does not touch it.
    EnableWindow(frame_button(IDC_WIZ_FINISH), TRUE);
    enable_item(frame, IDC_DIALOG_SAVE, item_has_text(frame, IDC_DIALOG_TEXT));
    return 0;
  }
  if (message != WM_COMMAND)
    return 0;
  const int id = LOWORD(wparam);
  if (id == IDC_DIALOG_TEXT && HIWORD(wparam) == EN_CHANGE) {
    enable_item(frame, IDC_DIALOG_SAVE, item_has_text(frame, IDC_DIALOG_TEXT));
    return 1;
  }
  if (!is_click(wparam))
    return 0;
  // Next and Finish ask for a text; Save and Back pass false, so the user can leave backwards with
  // the field empty.
  const auto read = [&](bool required) {
    return read_text_field(frame, IDC_DIALOG_TEXT, sizeof s.dialog_text, s.dialog_text,
                           required);
  };
  switch (id) {
    case IDC_DIALOG_LOAD:
      // Passing true for required means that cancelling the dialog while no file is known shows
      // the missing-name box instead of doing nothing.
      if (load_checked(frame, IDC_DIALOG_TEXT, kShortTextLimit, true, MSG_KIND_DIALOG,
                       &s.dialog_text_file, suggested_dialog_file()) &&
          load_dialog_text() == kTextFileRead) {
        SetDlgItemTextA(frame, IDC_DIALOG_TEXT, s.dialog_text);
        enable_item(frame, IDC_DIALOG_SAVE, item_has_text(frame, IDC_DIALOG_TEXT));
      }
      return 1;
    case IDC_DIALOG_SAVE:
      if (read(false) &&
          choose_text_file(frame, &s.dialog_text_file, suggested_dialog_file(), true))
        save_dialog_text();
      return 1;
    case IDC_WIZ_BACK:
      if (read(false))
        show_page(kSetupCommandPage, setup_command_page);
      return 1;
    case IDC_WIZ_NEXT:
      if (read(true))
        show_page(kAboutPage, about_page);
      return 1;
    case IDC_WIZ_FINISH:
      // An empty text counts as a failed read here: the box is shown, 1 is returned and the build
      // page does not open.
      return !read(true);
  }
  return 0;
}

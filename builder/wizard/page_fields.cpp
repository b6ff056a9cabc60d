/*
 * Moves values between a page's controls and the build settings, and shows the box when a value is
 * refused. The checking functions return a bool, so a page can stay open on false with the focus
 * already on the control concerned. Suggested file names are worked out from
 * build_settings.archive at each call, so they follow a changed archive path.
 */
#include "wizard/page_fields.h"

#include "build/build_settings.h"
#include "command/text_files.h"
#include "fileid.h"
#include "messages.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"
#include "ui/boxes.h"
#include "ui/message_loader.h"

#include <memory>
#include <new>

namespace {

const char kSourceName[] = "page_fields";

// The archive's name part followed by "." and the suggestion's own text.
FidString suggestion_beside_name(uint32_t message) {
  // Gives an empty text when no archive is set or its path is not valid, so callers need no check
  // of their own.
  FileId archive(build_settings.archive);
  if (!build_settings.archive.HasText() || !archive.IsValid())
    return FidString(L"");
  return archive.GetName() + FidString(L".") +
         FidString(load_string_resource(message), CodePage::kAnsi);
}

}  // namespace

bool read_text_field(HWND page, int id, uint32_t room, char* destination, bool required) {
  HWND control = GetDlgItem(page, id);
  const int length = GetWindowTextLengthA(control);
  if (length == 0 && required) {
    SetFocus(control);
    show_error_box("%s", load_string_resource(MSG_FIELD_EMPTY));
    return false;
  }
  // The length leaves out the NUL, so a length equal to room is already too long: with room 64, 63
  // characters pass and 64 are refused. Nothing has been written to destination yet, so a refusal
  // keeps the old value.
  if (uint32_t(length) >= room) {
    SetFocus(control);
    show_error_box("%s", load_string_resource(MSG_FIELD_TOO_LONG));
    return false;
  }
  destination[0] = 0;
  GetWindowTextA(control, destination, int(room));
  return true;
}

FidString read_control_text(HWND page, int id, int maximum) {
  // The extra byte is for the NUL. Longer text is cut at maximum without a box, unlike in
  // read_text_field.
  std::unique_ptr<char[]> text(new char[size_t(maximum) + 1]());
  GetDlgItemTextA(page, id, text.get(), maximum + 1);
  return FidString(text.get(), CodePage::kAnsi);
}

bool check_text_file(HWND page, int id, uint32_t limit, bool required, uint32_t kind,
                     const FidString& file) {
  SetFocus(GetDlgItem(page, id));
  if (file.HasText()) {
    // Room for one byte over the limit, so that a longer file is told
    // apart by the reader's own box.
    uint32_t size = limit + 1;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]());
    if (buffer == nullptr)
      TK_FAIL();
    // A trial read: the content is dropped with the buffer, and the page loads the file itself
    // once this check has passed.
    const TextFileResult result = read_text_file(file, buffer.get(), &size, limit);
    if (result != kTextFileRead) {
      report_text_file_error(file, result, limit);
      return false;
    }
    return true;
  }
  if (!required)
    return true;
  char text[600];
  TK_PRINT(text, sizeof text, load_string_resource(MSG_FILE_NAME_MISSING),
           load_string_resource(kind));
  builder_seam().message_box(page, text, nullptr, MB_OK);
  return false;
}

FidString suggested_message_file() { return suggestion_beside_name(MSG_SUGGEST_MESSAGE); }

FidString suggested_about_file() { return suggestion_beside_name(MSG_SUGGEST_INFO); }

FidString suggested_dialog_file() {
  FileId archive(build_settings.archive);
  if (!build_settings.archive.HasText() || !archive.IsValid())
    return FidString(L"");
  // Unlike the other two suggestions this one keeps the folder, so the extension is taken off the
  // whole path and the dot put back before the suggestion's text.
  archive.SetExtension(FidString(L""));
  FidString path = archive.GetPathText();
  path.EnsureTrailingDot();
  return path + FidString(load_string_resource(MSG_SUGGEST_DIALOG), CodePage::kAnsi);
}

void set_item_text(HWND page, int id, const FidString& text) {
  SetDlgItemTextA(page, id, text.HasText() ? text.GetAnsi() : "");
}

// EM_LIMITTEXT limits what the user enters, not text set by the program, so read_text_field still
// has to check the length.
void limit_text(HWND page, int id, int characters) {
  SendDlgItemMessageA(page, id, EM_LIMITTEXT, WPARAM(characters), 0);
}

void focus_item(HWND page, int id) { SetFocus(GetDlgItem(page, id)); }

void check_item(HWND page, int id, bool checked) {
  CheckDlgButton(page, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool item_checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

void enable_item(HWND page, int id, bool enabled) {
  EnableWindow(GetDlgItem(page, id), enabled ? TRUE : FALSE);
}

bool item_has_text(HWND page, int id) { return GetWindowTextLengthA(GetDlgItem(page, id)) > 0; }

// The result points into the loader's ring of buffers; copy it before loading many more texts.
const char* yes_no(bool yes) { return load_string_resource(yes ? MSG_YES : MSG_NO); }

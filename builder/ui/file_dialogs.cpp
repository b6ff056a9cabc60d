/*
 * Wraps the common open and save dialogs in one helper, browse, which the four public functions
 * call with their own filter, default extension and mode. The name travels through a local buffer,
 * so the caller's FidString changes on success alone.
 */
#include "ui/file_dialogs.h"

#include "messages.h"
#include "support/bounded_text.h"
#include "ui/message_loader.h"

#include <commdlg.h>

namespace {

const char kSourceName[] = "file_dialogs";

bool browse(HWND owner, FidString* name, uint32_t filter_message, const char* extension,
            bool save) {
  // The string table separates the filter's parts by "|"; the dialog wants
  // them NUL-separated with a second NUL at the end.
  char filter[64] = {};
  TK_COPY(filter, sizeof filter, load_string_resource(filter_message));
  // Writing the NUL does not end the loop, because p moves on before the next test. A text
  // "A|*.A|" becomes two strings, and its last "|" supplies one of the two closing NULs.
  for (char* p = filter; *p; ++p)
    if (*p == '|') *p = 0;
  // Both input and output of the dialog; an empty first byte means no initial name.
  char file[MAX_PATH] = {};
  if (name->HasText())
    TK_COPY(file, sizeof file, name->GetAnsi());
  OPENFILENAMEA dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter;
  dialog.lpstrFile = file;
  dialog.nMaxFile = sizeof file;
  dialog.lpstrTitle = load_string_resource(MSG_BROWSE_TITLE);
  // Added by the dialog when the user types a name without an extension: "notes" becomes
  // "notes.TXT" for "TXT".
  dialog.lpstrDefExt = extension;
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (save)
    dialog.Flags |= OFN_OVERWRITEPROMPT;
  if (!(save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog)))
    return false;
  *name = FidString(file, CodePage::kAnsi);
  return true;
}

}  // namespace

bool browse_for_zip(HWND owner, FidString* name) {
  return browse(owner, name, MSG_ZIP_FILTER, "ZIP", false);
}

bool browse_for_text(HWND owner, FidString* name) {
  return browse(owner, name, MSG_TEXT_FILTER, "TXT", false);
}

bool browse_for_icon(HWND owner, FidString* name) {
  return browse(owner, name, MSG_ICON_FILTER, "ICO", false);
}

bool browse_save_text(HWND owner, FidString* name) {
  return browse(owner, name, MSG_TEXT_FILTER, "TXT", true);
}

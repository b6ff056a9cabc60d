#include "wizard/command_check.h"

#include "build/build_settings.h"
#include "fileid.h"
#include "messages.h"
#include "program.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"
#include "tkcmdl.h"
#include "ui/message_loader.h"
#include "wizard/wizard.h"

#include <initializer_list>

namespace {

const char kSourceName[] = "command_check";

// The command's program: its first token without quotes; empty when the
// command has none or its quote is not closed (the build's own split
// reports that one).
FidString command_program() {
  FidString program(L"");
  if (!build_settings.command.HasText())
    return program;
  try {
    CommandLineTokenizer tokens(build_settings.command);
    tokens.GetToken(&program);
  } catch (int) {
    return FidString(L"");
  }
  program.StripQuotes();
  return program;
}

bool extension_is_registered(const FidString& extension) {
  HKEY key;
  const FidString name = FidString(L".") + extension;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, name.GetAnsi(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

bool is_one_of(const FidString& extension, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (_stricmp(extension.GetAnsi(), name) == 0)
      return true;
  return false;
}

}  // namespace

bool check_command() {
  const FidString program = command_program();
  if (!program.HasText())
    return false;
  const FidString name = FileId(build_settings.archive).GetName();
  if (name.HasText() && (_stricmp(program.GetAnsi(), name.GetAnsi()) == 0 ||
                         _stricmp(program.GetAnsi(), (name + FidString(L".exe")).GetAnsi()) == 0)) {
    builder_seam().message_box(main_window, load_string_resource(MSG_COMMAND_IS_ARCHIVE),
                               nullptr, MB_OK | MB_ICONSTOP);
    return true;
  }
  const FileId file(program);
  const FidString extension = file.IsValid() ? file.GetExtension() : FidString(L"");
  build_settings.install_verb = extension.HasText() && is_one_of(extension, {"inf"});
  if (!build_settings.installer) {
    if (!extension.HasText() || extension_is_registered(extension))
      return false;
    char caption[64];
    TK_COPY(caption, sizeof caption, load_string_resource(MSG_WARNING));
    return builder_seam().message_box(main_window, load_string_resource(MSG_EXTENSION_UNREGISTERED),
                                      caption, MB_YESNO | MB_ICONQUESTION) == IDNO;
  }
  if (!extension.HasText() || is_one_of(extension, {"exe", "com", "pif", "bat", "inf"}))
    return false;
  builder_seam().message_box(main_window, load_string_resource(MSG_INSTALL_COMMAND_INVALID),
                             nullptr, MB_OK | MB_ICONSTOP);
  return true;
}

bool command_is_refused() { return check_command(); }

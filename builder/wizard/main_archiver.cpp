// The registered command names the program first, quoted when its path has
// blanks ("C:\Program Files\Tarlok\tarlok.exe" "%1"): the program is that
// first token without its quotes, and it is started quoted again, so that
// a path with blanks starts the same program.
#include "wizard/main_archiver.h"

#include "fileid.h"
#include "messages.h"
#include "program.h"
#include "support/builder_seam.h"
#include "tkcmdl.h"
#include "ui/boxes.h"
#include "ui/message_loader.h"
#include "wizard/page_fields.h"
#include "wizard/wizard_frame.h"
#include "wizard/wizard_mail.h"

namespace {

const char kOpenCommandKey[] = "tarlok\\shell\\open\\command";
constexpr DWORD kOpenCommandSize = 560;
constexpr int kArchiveNameLimit = 260;

// The program of the open command without its quotes; empty when the
// command has no program or an unclosed quote.
FidString command_program(const char* command) {
  FidString program(L"");
  try {
    CommandLineTokenizer tokens(FidString(command, CodePage::kAnsi));
    tokens.GetToken(&program);
  } catch (int) {
    return FidString(L"");
  }
  program.StripQuotes();
  return program;
}

}  // namespace

void start_main_archiver(HWND frame, int name_control) {
  char command[kOpenCommandSize];
  if (!read_registry_text(HKEY_CLASSES_ROOT, kOpenCommandKey, nullptr, command, sizeof command)) {
    builder_seam().message_box(frame, load_string_resource(MSG_MAIN_ARCHIVER_MISSING),
                               kProgramTitle, MB_OK);
    return;
  }
  const FidString program = command_program(command);
  set_frame_property(kFrameWaitsForArchive);
  FidString line = FidString(L"\"") + program + FidString(L"\"");
  FidString name = read_control_text(frame, name_control, kArchiveNameLimit);
  name.StripQuotes();
  if (name.HasText()) {
    FileId archive(name);
    if (archive.IsValid() && !archive.HasExtension()) {
      archive.SetExtension("zip", CodePage::kAnsi);
      name = archive.GetPathText();
    }
    line += FidString(L" \"") + name + FidString(L"\"");
  }
  if (!program.HasText() || WinExec(line.GetAnsi(), SW_SHOWNORMAL) < 32)
    builder_seam().message_box(frame, load_string_resource(MSG_MAIN_ARCHIVER_FAILED), nullptr,
                               MB_OK);
}

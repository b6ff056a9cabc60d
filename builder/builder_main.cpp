/*
 * Starts the builder and chooses what it does. builder_main checks the command line's length and
 * the Windows family, finds the program's folder, checks and binds the engine library, looks for
 * the help file and then calls dispatch. That function handles the two whole-line commands, parses
 * everything else and ends in a hand-over to a running builder, a build or the wizard. Results
 * travel through globals such as build_settings and windows_family, so the order of the steps
 * matters. Once the engine is bound, both roads meet again at release_engine before the exit code
 * is returned.
 */
#include "builder_main.h"

#include "build/build_entry.h"
#include "build/build_settings.h"
#include "command/command_line.h"
#include "command/text_files.h"
#include "engine_host/engine_binding.h"
#include "engine_host/peer_version.h"
#include "fileid.h"
#include "fileinfo.h"
#include "messages.h"
#include "program.h"
#include "setup/builder_install.h"
#include "setup/common_controls.h"
#include "setup/single_instance.h"
#include "support/builder_seam.h"
#include "support/file_helpers.h"
#include "ui/boxes.h"
#include "ui/busy_cursor.h"
#include "ui/message_loader.h"
#include "wizard/wizard.h"

#include <malloc.h>
#include <wchar.h>

namespace {

// The module's path, or empty when it cannot be had.
FidString own_module_path() {
  char path[300] = {};
  // One byte less than the zeroed buffer is offered, so the text stays terminated even when the
  // path is cut off.
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path - 1);
  return length > 0 ? FidString(path, CodePage::kAnsi) : FidString(L"");
}

void detect_windows_family() {
  // The low byte is the major version, the next one the minor, and a clear top bit means NT. A low
  // word of 0x0105 reads as 5.1.
  const DWORD version = builder_seam().packed_version();
  const int major = LOBYTE(LOWORD(version));
  const int minor = HIBYTE(LOWORD(version));
  if (!(version & 0x80000000)) {
    windows_family.nt = 1;
    windows_family.new_shell = major >= 4;
    // Version 3.51 has the minor number 51: it gets the new controls but not the new shell.
    windows_family.new_controls = major >= 4 || (major == 3 && minor > 50);
  } else if (major >= 4) {
    windows_family.new_shell = 1;
    windows_family.new_controls = 1;
  } else {
    windows_family.win32s = 1;
  }
}

void load_cursors() {
  // With a null instance these are shared system cursors: they must not be destroyed, and loading
  // them again does no harm.
  busy_cursor = LoadCursor(nullptr, IDC_WAIT);
  arrow_cursor = LoadCursor(nullptr, IDC_ARROW);
}

void set_program_folder(const FidString& module_path) {
  // Emptied first, so that a path that cannot be used leaves no folder rather than an old one.
  program_folder.MakeEmpty();
  if (!module_path.HasText())
    return;
  FileId id(module_path);
  if (!id.IsValid())
    return;
  FileId short_id(id);
  FidString folder;
  // The short form is preferred; if it cannot be made, the folder is taken from the expanded
  // module path instead.
  if (short_id.MakeShortPath()) {
    folder = short_id.GetDriveAndDirectory();
  } else {
    FidString expanded(module_path);
    expand_path_wildcards(&expanded);
    folder = FileId(expanded).GetDriveAndDirectory();
  }
  if (!folder.IsSeparator())
    folder.EnsureTrailingSeparator();
  program_folder = folder;
}

// The builder's own path in short form with another file name.
FidString beside_program(const FidString& module_path, const char* file_name) {
  FileId id(module_path);
  FileId short_id(id);
  // The path is shortened while it still names the running module; only then is the file name
  // replaced. Without a short form the path is used as it is.
  if (short_id.MakeShortPath())
    id = short_id;
  id.SetFileName(file_name, CodePage::kAnsi);
  return id.GetPathText();
}

int refuse(uint32_t message) {
  show_error_box("%s", load_string_resource(message));
  return kExitRefused;
}

// Steps after the help file check: the two whole-line commands, the parse
// and the road it asks for.
int dispatch(HINSTANCE instance, const FidString& line) {
  switch (whole_line_command(line)) {
    case WholeLineCommand::kUninstall:
      return uninstall_builder(instance, kProgramTitle);
    case WholeLineCommand::kSetupStartMenu:
      create_start_menu_group();
      return kExitSuccess;
    case WholeLineCommand::kNone:
      break;
  }
  // Set before the parse, so that it serves as the default and does not overwrite what the parse
  // stores.
  build_settings.language = 1;
  const int32_t answer = parse_command_line(line);
  // A stop is not always an error: the parser's flag decides which exit code it gets.
  if (answer == kParseStop)
    return parse_stopped_on_error ? kExitRefused : kExitSuccess;
  // Expanded before the message file, the hand-over and the build, so that they all work with the
  // same path.
  if (build_settings.archive.HasText())
    expand_path_wildcards(&build_settings.archive);
  if (!check_option_conflicts())
    return kExitRefused;
  if (!load_message_file(build_settings.archive))
    return kExitRefused;
  // A command-line build is never handed over; it runs in this process. Otherwise a running
  // builder that takes the archive ends this one, and a busy one makes it refuse.
  if (answer != kParseBuild) {
    switch (hand_over_archive(build_settings.archive)) {
      case HandOver::kHandedOver:
        return kExitSuccess;
      case HandOver::kRunningBuilderBusy:
        return kExitRefused;
      case HandOver::kNoRunningBuilder:
        break;
    }
  }
  load_cursors();
  // The first-run step is left out in post-install mode. Its answer 0 ends the program with
  // success, as nothing went wrong.
  if (!post_install_mode && first_run(false) == 0)
    return kExitSuccess;
  if (answer == kParseBuild)
    return run_command_line_build();
  run_wizard();
  return kExitSuccess;
}

}  // namespace

WholeLineCommand whole_line_command(const FidString& line) {
  if (!line.HasText())
    return WholeLineCommand::kNone;
  // The whole line must match exactly, case included. "-uninstall x" is no match and goes on to
  // the parser.
  if (wcscmp(line.GetData(), L"-uninstall") == 0)
    return WholeLineCommand::kUninstall;
  if (wcscmp(line.GetData(), L"-setupSM") == 0)
    return WholeLineCommand::kSetupStartMenu;
  return WholeLineCommand::kNone;
}

// True means too long, after the box. With a module path of 40 characters a line of 980 passes (40
// + 980 + 1 = 1021), while one of 981 is refused.
bool check_command_line_length(const FidString& line) {
  char path[300] = {};
  const DWORD module_length = GetModuleFileNameA(nullptr, path, 299);
  if (module_length + line.GetLength() + 1 < 1022)
    return false;
  show_error_box("%s", load_string_resource(MSG_COMMAND_LINE_TOO_LONG));
  return true;
}

// Besides checking, this fills in a default: in the installation edition a wait option without a
// name gets "_ISDEL". It therefore has to run after the parse and before wait_name is used.
bool check_option_conflicts() {
  if (build_settings.installer) {
    if (!build_settings.command.HasText()) {
      show_error_box("%s", load_string_resource(MSG_SETUP_WITHOUT_COMMAND));
      return false;
    }
    if (command_is_refused())
      return false;
    // A name that was given is kept.
    if (build_options.wait_option_given && !build_settings.wait_name.HasText())
      build_settings.wait_name = L"_ISDEL";
  } else if (build_options.wait_option_given || build_settings.dialog_text_file.HasText()) {
    show_error_box("%s", load_string_resource(MSG_WAIT_WITHOUT_SETUP));
    return false;
  }
  return true;
}

int run_command_line_build() {
  if (!build_settings.archive.HasText()) {
    show_error_box("Es wurde kein Archivname angegeben");
    return kExitRefused;
  }
  FileId archive(build_settings.archive);
  // An archive named "backup" becomes "backup.zip"; a name with an extension stays as it is.
  if (archive.IsValid() && !archive.HasExtension()) {
    archive.SetExtension("zip", CodePage::kAnsi);
    build_settings.archive = archive.GetPathText();
  }
  // Set before the build starts, so that it already holds while run_build works.
  command_line_build = 1;
  return run_build(nullptr) != 0 ? kExitSuccess : kExitRefused;
}

int builder_main(HINSTANCE instance, const FidString& line) {
  // Critical device errors, such as a drive without a disk, now fail the call that met them
  // instead of raising a system box.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  if (check_command_line_length(line))
    return kExitRefused;
  _heapmin();
  detect_windows_family();
  if (windows_family.win32s)
    return refuse(MSG_WIN32S);

  load_cursors();
  const FidString module_path = own_module_path();
  set_program_folder(module_path);
  read_common_controls_version();

  // A missing engine is reported as missing, before its version is asked
  // for (which would call it outdated).
  const FidString engine_path = beside_program(module_path, "TKARC.DLL");
  if (!PathExists(engine_path))
    return refuse(MSG_ENGINE_MISSING);
  // The version is checked before binding, so that functions are bound only from an engine that
  // passed.
  if (!check_peer_version(engine_path, MSG_ENGINE_OUTDATED, MSG_ENGINE_NEWER))
    return kExitRefused;
  if (!bind_engine(engine_path)) {
    release_engine();
    return refuse(MSG_ENGINE_MISSING);
  }

  int result;
  // The global path is set before the test and stays set for later use. From here on neither
  // branch returns directly, because the engine has to be released first.
  help_file_path = beside_program(module_path, "tarlokse.hlp");
  if (!PathExists(help_file_path))
    result = refuse(MSG_HELP_FILE_MISSING);
  else
    result = dispatch(instance, line);
  release_engine();
  return result;
}

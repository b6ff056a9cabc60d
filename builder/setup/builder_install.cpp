// The removal works on a running builder: its program file and the
// libraries it has loaded cannot be deleted while it runs, so they are
// scheduled for deletion at the next start of Windows, and message 480
// says so. Files of the program list go only when they carry the program's
// own date and time, so that a file of the same name that another program
// put into a shared folder stays; the same holds for the application paths,
// which go only when they name this program's folder.
#include "setup/builder_install.h"

#include "builder_main.h"
#include "fileid.h"
#include "fileinfo.h"
#include "messages.h"
#include "program.h"
#include "setup/main_archiver.h"
#include "setup/next_start_deletions.h"
#include "setup/registry.h"
#include "setup/registry_value.h"
#include "setup/settings.h"
#include "setup/shell_links.h"
#include "setup/single_instance.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"
#include "support/explorer.h"
#include "support/file_helpers.h"
#include "support/window_utils.h"
#include "ui/help.h"
#include "ui/message_loader.h"

#include <objbase.h>

#include <initializer_list>

namespace {

const char kSourceName[] = "builder_install";

const char kAppPaths[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const char kUninstallEntries[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kMainArchiverClass[] = "TarlokWClass";

// Deleted when they carry the program's own date and time.
const char* const kProgramFiles[] = {
    "README.TXT",  "TARLOKSE.HLP", "TARLOKSE.CNT", "TARLOKSE.EXE", "TKBUILD.EXE", "TKARC.DLL",
    "TKCRYPTO32.DLL", "CUSTOM.TXT", "FILE_ID.DIZ", "LICENSE.TXT", "ORDER.TXT", "VENDOR.TXT",
};

// The builder's own data, deleted whatever their date (the help system's
// index files read-only ones among them).
const char* const kProgramDataFiles[] = {
    "TARLOKSE.TXT", "tarlokse.dat", "tarlokse.ini", "tarlokse.gid", "tarlokse.fts",
};

// Scheduled with their folder; each with a marker of its name.
const char* const kLoadedLibraries[] = {"tkarc.dll", "tkcrypto32.dll"};

FidString message_text(uint32_t id) { return FidString(load_string_resource(id), CodePage::kAnsi); }

int ask(const char* text, const char* caption, UINT style) {
  return builder_seam().message_box(nullptr, text, caption, style);
}

FidString folder_of_program(const FidString& program) {
  FidString folder = GetDriveAndDirectoryPart(program);
  folder.EnsureTrailingSeparator();
  return folder;
}

// A folder for comparisons: no trailing separator, its long form when it
// exists.
FidString comparable_folder(FidString folder) {
  RemoveTrailingSeparator(folder);
  MakeLongPathText(folder);
  return folder;
}

// A missing file gives time 0, so callers must look at `found` to tell that from a stored time.
uint64_t last_write_of(const FidString& path, bool* found) {
  FileInfoRecord info;
  *found = FillFileInfo(path, &info, 1);
  return *found ? info.lastWrite.GetFileTime64() : 0;
}

void delete_program_files(const FidString& folder, uint64_t program_time) {
  for (const char* name : kProgramFiles) {
    const FidString path = folder + name;
    bool found;
    // The call has to stand left of `found`, because it is what sets it; && evaluates from left to
    // right. A file of the list with another time, or none at all, is passed over.
    if (last_write_of(path, &found) == program_time && found)
      delete_file_forced(path);
  }
  for (const char* name : kProgramDataFiles)
    delete_file_forced(folder + name);
}

// The shell's folder and shortcut objects need COM, so nothing is removed when it cannot be
// initialised. The single shortcut goes first, then the program group with its contents.
void remove_start_menu_entries() {
  if (FAILED(CoInitialize(nullptr)))
    return;
  remove_start_menu_shortcuts();
  SpecialFolder group(programs_folder_csidl(true), message_text(MSG_PROGRAM_GROUP));
  group.Delete();
  wait_for_explorer_window(load_string_resource(MSG_PROGRAM_GROUP),
                           load_string_resource(MSG_EXPLORER_CLASS));
  CoUninitialize();
}

// The application path `name` when its value lies in `folder`.
void remove_app_path(const char* name, const FidString& folder) {
  char path[1024];
  TK_PRINT(path, sizeof path, "%s\\%s", kAppPaths, name);
  RegistryValue value(path, nullptr, HKEY_LOCAL_MACHINE, kAcceptTexts);
  if (!value.IsOk())
    return;
  FidString named(value.Data(), CodePage::kAnsi);
  // The value may be stored in quotes, which would otherwise become part of the folder.
  named.StripQuotes();
  const FidString named_folder = GetDriveAndDirectoryPart(named);
  // Both sides take the same form first: "C:\Tarlok\" and "C:\Tarlok" compare as equal, and so do
  // the short and long spelling of an existing folder. A value without a folder never matches.
  if (named_folder.HasText() && comparable_folder(named_folder) == comparable_folder(folder))
    delete_registry_tree(HKEY_LOCAL_MACHINE, path);
}

// Schedules the program file and, beside it, each library it has loaded. A path that does not
// parse schedules nothing.
void schedule_program_deletion(const FidString& program) {
  FileId id(program);
  if (!id.IsValid())
    return;
  FileId short_id(id);
  // The short form is preferred; when there is none, the path stays as it came.
  if (short_id.MakeShortPath())
    id = short_id;
  delete_at_next_start(id.GetPathText(), true, "tkbuild.exe");
  for (const char* library : kLoadedLibraries) {
    // A copy of the program's path with only the file name exchanged, so each library is looked
    // for in the program's own folder.
    FileId beside(id);
    beside.SetFileName(library, CodePage::kAnsi);
    delete_at_next_start(beside.GetPathText(), true, library);
  }
}

// Another builder runs: it is brought to the front and the removal waits
// for it to end.
bool refused_for_running_builder(const char* caption) {
  if (!bring_running_builder_to_front())
    return false;
  ask(load_string_resource(MSG_BUILDER_RUNS_UNINSTALL), caption, MB_OK);
  return true;
}

// The main archiver that starts this builder runs: it must end first.
bool refused_for_running_main_archiver(bool registered, const char* caption) {
  // `registered` is true when the main archiver's entry names this very program. Otherwise an open
  // main archiver does not use this copy and need not end.
  if (!registered)
    return false;
  HWND main_archiver = FindWindowA(kMainArchiverClass, nullptr);
  if (main_archiver == nullptr)
    return false;
  BringWindowToTop(main_archiver);
  // The main archiver may have a dialog open; the box is owned by its last active popup so that it
  // appears above that and not behind it.
  HWND popup = GetLastActivePopup(main_archiver);
  BringWindowToTop(popup);
  builder_seam().message_box(popup, load_string_resource(MSG_MAIN_ARCHIVER_RUNS_UNINSTALL),
                             caption, MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
  return true;
}

}  // namespace

// Asks, checks and only then removes. Nothing is deleted before the second Yes: the first
// question, the two checks for running programs and the second question can each end the call. A
// No gives kExitSuccess, since the user's choice is no failure, while a running program gives
// kExitRefused. After that the order matters: the program's own time must be read before the files
// are compared with it, and what is in use is left to the next start of Windows.
int uninstall_builder(HINSTANCE, const char* caption) {
  FidString program;
  get_module_path(&program, nullptr);
  const FidString folder = folder_of_program(program);
  if (ask(load_string_resource(MSG_UNINSTALL_QUESTION), caption,
          MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2) != IDYES)
    return kExitSuccess;
  if (refused_for_running_builder(caption))
    return kExitRefused;
  char entry[1024];
  read_zip2exe_entry(entry, sizeof entry);
  // Paths are compared without regard to case, as Windows treats them. An empty entry or an
  // unknown program path counts as not registered.
  const bool registered = entry[0] != 0 && program.HasText() &&
                          lstrcmpiA(entry, program.GetAnsi()) == 0;
  if (refused_for_running_main_archiver(registered, caption))
    return kExitRefused;
  // The help window is told to close before the deletions, as the help file is among the files to
  // go.
  show_help_topic(nullptr, kHelpQuit, 0);
  if (ask(load_string_resource(MSG_UNINSTALL_CONFIRM), caption,
          MB_YESNO | MB_ICONSTOP | MB_DEFBUTTON2) != IDYES)
    return kExitSuccess;
  // Emptied only when it names this copy; an entry for a builder elsewhere is kept.
  if (registered)
    write_zip2exe_entry(FidString(L""));
  bool found;
  const uint64_t program_time = last_write_of(program, &found);
  // Without the program's own time there is nothing to recognise its files by, so the removal
  // stops before any file is deleted.
  if (!found) {
    char text[600];
    TK_PRINT(text, sizeof text,
             "Error Uninstalling, file %s is in use by another process, or corrupted.",
             program.GetAnsi());
    ask(text, caption, MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
    return kExitRefused;
  }
  delete_program_files(folder, program_time);
  remove_start_menu_entries();
  remove_uninstall_entry();
  remove_app_path("tarlokse.exe", folder);
  remove_app_path("tkbuild.exe", folder);
  schedule_program_deletion(program);
  remove_builder_keys();
  char text[1024];
  // The message is itself the format, so its text in the string table must hold exactly one %s,
  // for the program's path.
  TK_PRINT(text, sizeof text, load_string_resource(MSG_UNINSTALL_DONE),
           (folder + program_file_name.GetData()).GetAnsi());
  ask(text, caption, MB_OK);
  return kExitSuccess;
}

// Builds the program group anew with four shortcuts: the builder, its removal, the help file and
// the readme. COM is initialised here only when start_menu_com_ready says that no caller has done
// so, and only then is it released again at the end.
void create_start_menu_group() {
  const bool initialised_here = !start_menu_com_ready;
  if (initialised_here) {
    if (FAILED(CoInitialize(nullptr)))
      return;
    // Set before the call below, so that create_start_menu_shortcut finds COM ready and does not
    // initialise it a second time.
    start_menu_com_ready = 1;
  }
  if (create_start_menu_shortcut()) {
    SpecialFolder group(programs_folder_csidl(true), message_text(MSG_PROGRAM_GROUP));
    // An existing group is deleted first, so shortcuts from an earlier set-up do not stay beside
    // the new ones.
    group.Delete();
    wait_for_explorer_window(load_string_resource(MSG_PROGRAM_GROUP),
                             load_string_resource(MSG_EXPLORER_CLASS));
    group.Create();
    const FidString program = program_folder + program_file_name.GetData();
    // One record serves all four shortcuts; the mask names the optional fields in use, and
    // whatever is not changed carries over to the next.
    ShortcutFields fields;
    fields.target = program;
    fields.mask = ShortcutFields::kDescription;
    fields.description = message_text(MSG_START_MENU_SHORTCUT);
    group.CreateShortcut(fields);
    // The target is still the builder: this shortcut starts the same program with "-uninstall" and
    // shows the icon with index 1.
    fields.mask = ShortcutFields::kDescription | ShortcutFields::kArguments | ShortcutFields::kIcon;
    fields.description = message_text(MSG_UNINSTALL_SHORTCUT);
    fields.arguments = L"-uninstall";
    fields.icon_path = program;
    fields.icon_index = 1;
    group.CreateShortcut(fields);
    // Drops the arguments and the icon of the removal shortcut, which have no place on the two
    // documents that follow.
    fields.Reset();
    fields.target = help_file_path;
    fields.mask = ShortcutFields::kDescription;
    fields.description = message_text(MSG_HELP_SHORTCUT);
    group.CreateShortcut(fields);
    // The mask set for the help file still holds, so only target and description change.
    fields.target = program_folder + load_string_resource(MSG_README_FILE);
    fields.description = message_text(MSG_README_SHORTCUT);
    group.CreateShortcut(fields);
  }
  if (initialised_here) {
    CoUninitialize();
    start_menu_com_ready = 0;
  }
}

// `folder` must end in a separator, because the name is appended directly: "C:\Tarlok\" and
// "tkbuild.exe" give "C:\Tarlok\tkbuild.exe". remove_app_path later reads this value to see whose
// entry it is.
bool register_app_path(const FidString& folder, const char* file_name) {
  char path[300];
  TK_PRINT(path, sizeof path, "%s\\%s", kAppPaths, file_name);
  char value[MAX_PATH + 1];
  TK_PRINT(value, sizeof value, "%s%s", folder.GetAnsi(), file_name);
  return write_registry_text(HKEY_LOCAL_MACHINE, path, nullptr,
                             reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>(lstrlenA(value) + 1));
}

// The answer tells whether the program's path was found, not whether the shortcut could be
// written; create_start_menu_group goes on to the group only when it is true.
bool create_start_menu_shortcut() {
  const bool initialised_here = !start_menu_com_ready;
  if (initialised_here && FAILED(CoInitialize(nullptr)))
    return false;
  FidString program;
  const bool have_program = get_module_path(&program, nullptr) > 0;
  if (have_program) {
    const FidString name = message_text(MSG_START_MENU_SHORTCUT);
    const FidString own = special_folder_shortcut_path(CSIDL_STARTMENU, name);
    // The user's own shortcut goes before the new one is made. Windows shows the common and the
    // user's start menu merged, so one in each would appear twice.
    if (own.HasText() && PathExists(own))
      delete_file_forced(own);
    create_shortcut_file(program,
                         special_folder_shortcut_path(CSIDL_COMMON_STARTMENU, CSIDL_STARTMENU, name),
                         nullptr);
  }
  if (initialised_here)
    CoUninitialize();
  return have_program;
}

void remove_start_menu_shortcuts() {
  const FidString name = message_text(MSG_START_MENU_SHORTCUT);
  // Both menus are searched, as the shortcut may lie in either of them.
  for (int csidl : {CSIDL_COMMON_STARTMENU, CSIDL_STARTMENU}) {
    const FidString path = special_folder_shortcut_path(csidl, name);
    if (path.HasText() && PathExists(path))
      delete_file_forced(path);
  }
}

void remove_uninstall_entry() {
  char path[300];
  TK_PRINT(path, sizeof path, "%s\\Tarlok Self-Extractor", kUninstallEntries);
  delete_registry_tree(HKEY_LOCAL_MACHINE, path);
}

void remove_builder_keys() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    delete_registry_tree(root, kBuilderKey);
    // The builder's key is deleted with all below it, but this one only when empty, so that keys
    // of other programs under it survive.
    delete_key_if_empty(root, kMakerKey);
  }
}

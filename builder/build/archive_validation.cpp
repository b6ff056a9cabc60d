#include "build/archive_validation.h"

#include "build/archive_scan.h"
#include "build/build_settings.h"
#include "engine_host/engine_binding.h"
#include "file_handle.h"
#include "fileid.h"
#include "messages.h"
#include "program.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"
#include "support/file_helpers.h"
#include "ui/boxes.h"
#include "ui/message_loader.h"

#include <string.h>
#include <wctype.h>

namespace {

const char kSourceName[] = "validate";

bool refuse(const char* text) {
  show_error_box("%s", text);
  return false;
}

// A question about the .EXE, the name formatted into its text; the button.
int ask(HWND owner, const char* format, const FidString& exe, UINT style) {
  char text[600];
  TK_PRINT(text, sizeof text, format, exe.GetAnsi());
  return builder_seam().message_box(owner, text, kProgramTitle, style);
}

// The .EXE beside the archive, or on the spanning drive's root.
bool settle_exe_name(const FileId& archive) {
  if (!build_settings.spanning) {
    FileId exe(archive);
    exe.SetExtension("exe", CodePage::kAnsi);
    build_settings.exe = exe.GetPathText();
    return true;
  }
  if (towupper(archive.GetPathText().GetFirstChar()) == towupper(build_settings.span_drive))
    return refuse(load_string_resource(MSG_ARCHIVE_ON_SPAN_DRIVE));
  build_settings.exe = path_on_span_drive(archive.GetPathText(), ".exe");
  return true;
}

// The archive's name as the engine's check takes it, in the ANSI code
// page: the name itself where that holds it, else its short form where
// there is one that it holds.
bool engine_form_of(const FidString& archive, FidString* ansi) {
  if (holds_in_ansi(archive)) {
    *ansi = archive;
    return true;
  }
  wchar_t short_form[MAX_PATH + 1];
  const DWORD length = GetShortPathNameW(archive.GetData(), short_form, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH)
    return false;
  *ansi = FidString(short_form);
  return holds_in_ansi(*ansi);
}

// The engine's word: the end record is found, and on disk 0. A name the
// engine cannot be handed is answered by the builder's own look at the end
// records, which asks the same two questions.
bool is_whole_archive(const FidString& archive) {
  TK_ASSERT(engine::check_multi_volume != nullptr);
  int32_t disk = -1;
  FidString ansi;
  const bool found = engine_form_of(archive, &ansi)
                         ? engine::check_multi_volume(ansi.GetAnsi(), &disk) != 0
                         : (disk = end_record_disk(archive)) >= 0;
  if (!found)
    return refuse(load_string_resource(MSG_NOT_WHOLE_ARCHIVE));
  if (disk > 0)
    return refuse(load_string_resource(MSG_LAST_PART_OF_SET));
  return true;
}

// Opens the archive and scans it; false when it cannot be opened.
bool scan_file(const FidString& archive) {
  scan_state.path = archive;
  scan_state.handle =
      OpenFileHandle(archive, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING).Release();
  if (scan_state.handle == INVALID_HANDLE_VALUE)
    return refuse("Archiv konnte nicht zum Lesen ge\xf6"
                  "ffnet werden.");
  build_options.total_size = 0;
  scan_end_records();
  scan_archive();
  close_scan_handle();
  return true;
}

}  // namespace

bool validate_archive(FidString archive, bool asking) {
  build_options.needed_decoders = 0;
  if (!FileId(archive).IsValid() || !make_full_path(&archive))
    return refuse("Fehler im Archivnamen.");
  FileId name(archive);
  if (!name.HasExtension())
    name.SetExtension("zip", CodePage::kAnsi);
  else if (_stricmp(name.GetExtension().GetAnsi(), "zip") != 0)
    return refuse("Der Archivname muss auf .ZIP enden");
  archive = name.GetPathText();
  build_settings.archive = archive;
  if (!path_exists(archive)) {
    show_error_box("\"%s\" konnte nicht gefunden werden.  EXE-Datei wurde nicht erstellt",
                   archive.GetAnsi());
    return false;
  }
  if (!settle_exe_name(name) || !is_whole_archive(archive) || !scan_file(archive))
    return false;

  if (!scan_state.for_wizard_page && build_settings.installer && scan_state.holds_setup_ins &&
      !scan_state.holds_isdel &&
      builder_seam().message_box(main_window, load_string_resource(MSG_UNSUPPORTED_INSTALLER),
                                 kProgramTitle, MB_YESNO | MB_DEFBUTTON2 | MB_ICONSTOP) != IDYES)
    return false;
  if (build_settings.encrypted && !scan_state.encryption_hint_shown &&
      !build_options.assume_yes) {
    show_information_box(load_string_resource(MSG_ENCRYPTED_ARCHIVE));
    scan_state.encryption_hint_shown = true;
  }

  const FidString& exe = build_settings.exe;
  if (path_exists(exe) && (asking || (!scan_state.replace_agreed && !build_options.assume_yes))) {
    if (asking) {
      // Only noted: the build's own validation deletes the .EXE.
      if (build_settings.spanning)
        return true;
      if (ask(main_window, load_string_resource(MSG_REPLACE_EXE), exe,
              MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
      if (file_in_use(exe)) {
        ask(main_window, load_string_resource(MSG_EXE_IN_USE), exe, MB_OK);
        return false;
      }
      scan_state.replace_agreed = true;
      return true;
    }
    if (ask(GetActiveWindow(), "Datei \"%s\" existiert bereits. Ersetzen?", exe,
            MB_YESNO | MB_ICONQUESTION) != IDYES)
      return false;
  }
  // A build that does not span replaces the .EXE only once the new file is
  // whole (build_sfx.h); a spanned one writes over it on its disk.
  if (build_settings.spanning)
    DeleteFileW(exe.GetData());
  if (build_settings.spanning ? path_exists(exe) : file_in_use(exe))
    return refuse("EXE-Datei konnte nicht gel\xf6scht werden");
  return true;
}

bool validate_archive_from_wizard(const FidString& archive) {
  scan_state.for_wizard_page = true;
  build_settings.encrypted = 0;
  reset_scan_state();
  bool valid = false;
  try {
    valid = validate_archive(archive, true);
  } catch (...) {
    clear_archive_names();
    close_scan_handle();
  }
  scan_state.for_wizard_page = false;
  return valid;
}

void clear_archive_names() {
  build_settings.archive.MakeEmpty();
  build_settings.exe.MakeEmpty();
  reset_scan_state();
}

bool file_in_use(const FidString& path) {
  if (!path_exists(path))
    return false;
  return !OpenFileHandle(path, GENERIC_WRITE, 0, OPEN_EXISTING).IsOpen();
}

FidString path_on_span_drive(const FidString& path, const char* extension) {
  FidString out;
  out.Append(wchar_t(build_settings.span_drive)).Append(L':').Append(L'\\');
  out.Append(FileId(path).GetName());
  out.Append(FidString(extension, CodePage::kAnsi));
  return out;
}

/*
 * Moves the small texts of a build between files and the fixed buffers of build_settings, and
 * reports failures in error boxes. The setup-dialog and About texts go through read_text_file,
 * which refuses a file that is too long, and its caller decides whether to report the result. The
 * opening message is read separately: it is cut to its limit instead of refused, and shows its own
 * boxes. The save functions write the same buffers back through write_text_file. Paths come from
 * build_settings, so they must be set before a load or save.
 */
#include "command/text_files.h"

#include "build/build_settings.h"
#include "file_handle.h"
#include "fileid.h"
#include "messages.h"
#include "program.h"
#include "support/bounded_text.h"
#include "support/file_helpers.h"
#include "ui/boxes.h"
#include "ui/message_loader.h"

#include <windows.h>

#include <string.h>

namespace {

const char kSourceName[] = "text_files";

// The setup-dialog and About texts: 256 bytes and their NUL.
const uint32_t kShortTextLimit = 256;

// The opening message: 512 bytes are kept of a read of up to 520.
const uint32_t kMessageLimit = 512;
// Reading more than is kept is how an overlong file is noticed.
const uint32_t kMessageRead = 520;

// Split behind \xf6 because the escape would otherwise take in the two "f" that follow, which are
// hex digits.
const char kCannotOpen[] = "Die ausgew\xe4hlte Datei konnte nicht ge\xf6"
                           "ffnet werden.";

// "tarlokse.diz" in the archive's folder; null when there is no archive.
FidString default_message_file(const FidString& archive) {
  // For "C:\out\a.zip" the result is "C:\out\tarlokse.diz". An archive name that is not valid also
  // gives the null path.
  FileId id(archive);
  if (!archive.HasText() || !id.IsValid() || !id.SetFileName(kDefaultMessageFile, CodePage::kAnsi))
    return FidString();
  return id.GetPathText();
}

// No path counts as success and leaves the text untouched. Otherwise the old text is cleared
// first, so it is lost even when the read fails.
TextFileResult load_short_text(const FidString& path, char* text) {
  if (!path.HasText())
    return kTextFileRead;
  uint32_t size = kShortTextLimit + 1;
  // Clears 257 bytes, of which at most 256 are filled, so the text stays NUL-terminated. The
  // caller's buffer must have that size.
  memset(text, 0, size);
  return read_text_file(path, text, &size, kShortTextLimit);
}

}  // namespace

// On entry *size is the room in the buffer; it becomes the count of bytes read once a read was
// tried. No NUL is added, so callers clear the buffer first.
TextFileResult read_text_file(const FidString& path, char* buffer, uint32_t* size,
                              uint32_t limit) {
  // The wide name: a value from a response file may be longer than a narrow
  // view of the path can hold.
  OwnedHandle file = OpenFileHandle(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!file.IsOpen())
    return kTextFileMissing;
  const int64_t length = HandleSize(file.Get());
  if (length == -1)
    return kTextFileReadError;
  // With a room of 257 and a limit of 256, a file of 258 bytes ends here and one of exactly 257
  // bytes at the next check.
  if (length > *size)
    return kTextFileLargerThanBuffer;
  if (length > limit)
    return kTextFileOverLimit;
  const int64_t got = ReadSome(file.Get(), buffer, uint32_t(length));
  *size = got > 0 ? uint32_t(got) : 0;
  // A read that comes up short is an error, although its bytes are already in the buffer.
  return got == length ? kTextFileRead : kTextFileReadError;
}

// The limit appears only in the message for kTextFileOverLimit; the other messages take just the
// name.
void report_text_file_error(const FidString& path, int result, uint32_t limit) {
  char text[560];
  const char* name = path.GetAnsi();
  switch (result) {
    case kTextFileLargerThanBuffer:
      TK_PRINT(text, sizeof text, load_string_resource(MSG_INPUT_FILE_TOO_LARGE), name);
      break;
    case kTextFileReadError:
      TK_PRINT(text, sizeof text, load_string_resource(MSG_INPUT_FILE_UNREADABLE), name);
      break;
    case kTextFileMissing:
      TK_PRINT(text, sizeof text, load_string_resource(MSG_INPUT_FILE_MISSING), name);
      break;
    case kTextFileOverLimit:
      TK_PRINT(text, sizeof text, load_string_resource(MSG_INPUT_FILE_OVER_LIMIT), name,
               int(limit));
      break;
    default:
      TK_PRINT(text, sizeof text, load_string_resource(MSG_FILE_ACCESS_ERROR), name);
      break;
  }
  show_error_box("%s", text);
}

TextFileResult load_dialog_text() {
  return load_short_text(build_settings.dialog_text_file, build_settings.dialog_text);
}

TextFileResult load_about_text() {
  return load_short_text(build_settings.about_file, build_settings.about_text);
}

bool load_message_file(const FidString& archive) {
  BuildSettings& s = build_settings;
  // With a main window and no file named, the message is emptied and the default file is not
  // tried.
  if (main_window != nullptr && !s.message_file.HasText()) {
    s.opening_message[0] = 0;
    return true;
  }
  FidString path = s.message_file;
  if (!path.HasText() && build_options.message_option_given)
    path = default_message_file(archive);
  // Having no file is no failure: the opening message stays as it is.
  if (!path.HasText())
    return true;
  if (!path_exists(path)) {
    show_error_box("Name der Mitteilungsdatei ist fehlerhaft oder fehlt");
    return false;
  }
  OwnedHandle file = OpenFileHandle(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!file.IsOpen()) {
    show_error_box("%s", kCannotOpen);
    return false;
  }
  char text[kMessageRead] = {};
  const int64_t got = ReadSome(file.Get(), text, sizeof text);
  file.Close();
  // Read counts of 513 to 520 bring up this notice, and the load still succeeds with the first 512
  // bytes.
  if (got > kMessageLimit)
    show_error_box("Kommentardatei wurde auf 512 Byte gek\xfcrzt");
  // Copies the full 512 bytes, zeros included, so nothing of a longer earlier message remains.
  memcpy(s.opening_message, text, kMessageLimit);
  s.opening_message[kMessageLimit] = 0;
  return true;
}

bool write_text_file(const FidString& path, const char* text) {
  // CREATE_ALWAYS empties an existing file, so its old content is gone even when the write then
  // fails.
  OwnedHandle file = OpenFileHandle(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
  if (!file.IsOpen()) {
    show_error_box("%s", kCannotOpen);
    return false;
  }
  const bool complete = WriteAll(file.Get(), text, uint32_t(strlen(text)));
  // Closed before the box below, so the file is not held open while the box waits for the user.
  file.Close();
  if (!complete)
    show_error_box("Fehler beim Schreiben der Datei '%s'.", path.GetAnsi());
  return complete;
}

void save_message_text(const FidString& archive) {
  const FidString& named = build_settings.message_file;
  write_text_file(named.HasText() ? named : default_message_file(archive),
                  build_settings.opening_message);
}

void save_about_text() { write_text_file(build_settings.about_file, build_settings.about_text); }

void save_dialog_text() {
  write_text_file(build_settings.dialog_text_file, build_settings.dialog_text);
}

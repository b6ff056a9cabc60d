/*
 * Reads a small file whole into a caller's buffer, or tells by a result code why it could not. The
 * two public loaders go through load_short_text, which prepares a buffer in build_settings and
 * calls read_text_file. Reading shows no box: the caller passes the result on to
 * report_text_file_error.
 */
#include "text_files.h"

#include "bounded_text.h"
#include "boxes.h"
#include "build_settings.h"
#include "message_loader.h"
#include "messages.h"

#include <windows.h>

namespace {

const char kSourceName[] = "text_files";

// The setup-dialog and About texts: 256 bytes and their NUL.
const uint32_t kShortTextLimit = 256;

TextFileResult load_short_text(const FidString& path, char* text) {
  // No file named counts as success and must return before the buffer is cleared.
  if (!path.HasText())
    return kTextFileRead;
  // Room is one more than the limit, so a file of 257 bytes gives kTextFileOverLimit and one of
  // 258 gives kTextFileLargerThanBuffer.
  uint32_t size = kShortTextLimit + 1;
  // The destination must hold 257 bytes; after at most 256 bytes read, a zero is left as the end
  // of the text.
  memset(text, 0, size);
  return read_text_file(path, text, &size, kShortTextLimit);
}

}  // namespace

TextFileResult read_text_file(const FidString& path, char* buffer, uint32_t* size,
                              uint32_t limit) {
  // The wide name: a value from a response file may be longer than a narrow
  // view of the path can hold.
  HANDLE file = CreateFileW(path.GetData(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Any failure to open gives this result, a denied access as well as a missing file.
  if (file == INVALID_HANDLE_VALUE)
    return kTextFileMissing;
  LARGE_INTEGER length;
  TextFileResult result = kTextFileRead;
  if (!GetFileSizeEx(file, &length)) {
    result = kTextFileReadError;
  } else if (length.QuadPart > *size) {
    // Both checks compare the 64-bit length, so the casts to DWORD below lose nothing.
    result = kTextFileLargerThanBuffer;
  } else if (length.QuadPart > limit) {
    result = kTextFileOverLimit;
  } else {
    DWORD got = 0;
    // A read that succeeds but comes up short is an error too; *size then still tells how many
    // bytes arrived.
    if (!ReadFile(file, buffer, DWORD(length.QuadPart), &got, nullptr) ||
        got != DWORD(length.QuadPart))
      result = kTextFileReadError;
    *size = got;
  }
  CloseHandle(file);
  return result;
}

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
  // The finished text holds a file name, which may contain "%", so it must not be the format
  // itself.
  show_error_box("%s", text);
}

TextFileResult load_dialog_text() {
  return load_short_text(build_settings.dialog_text_file, build_settings.dialog_text);
}

TextFileResult load_about_text() {
  return load_short_text(build_settings.about_file, build_settings.about_text);
}

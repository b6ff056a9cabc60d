// read_parts: reads an archive through the multi-part reader from its first
// part's first byte to the end of its last part, into a file. The archive
// is the last part (its end record names the parts' count); the parts are
// found as the reader finds them, asking through the host callbacks.
//
//   read_parts ARCHIVE OUT
//
// Each disk prompt and each box is printed as a line on standard output,
// "disk N DRIVE" or "box TEXT" (line feeds in TEXT as \n), and answered by a
// line of standard input: a number, the callback's answer (2 cancels a
// prompt; a box takes the button's id). span_read_test.py changes the disk
// in drive A: before it answers.
//
// Exit: 0 the whole set was read; 1 a read failed; 4 interrupted; 64 usage.
#include "frame/host_callbacks.h"
#include "frame/texts.h"
#include "frame/unzip_run_release.h"
#include "io/archive_reader.h"

#include "byte_order.h"
#include "method_host.h"
#include "zip_format.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

int answer(const std::string& line) {
  std::string text;
  for (char c : line) text += c == '\n' ? std::string("\\n") : std::string(1, c);
  printf("%s\n", text.c_str());
  fflush(stdout);
  char reply[64];
  if (fgets(reply, sizeof reply, stdin) == nullptr) return 2;
  return atoi(reply);
}

int TK_CALL no_text(unsigned, char*, int) { return 0; }
void TK_CALL on_print(const char* text) { fprintf(stderr, "%s", text); }
void TK_CALL on_coded(int code, const char* text) { fprintf(stderr, "%d %s\n", code, text); }
int TK_CALL on_box(HWND, const char* text, const char*, unsigned) {
  return answer(std::string("box ") + text);
}
int TK_CALL on_disk(int disk, const wchar_t* drive, const char*) {
  char narrow[16];
  WideCharToMultiByte(CP_ACP, 0, drive, -1, narrow, sizeof narrow, nullptr, nullptr);
  return answer("disk " + std::to_string(disk) + " " + narrow);
}

int read_set(const char* archive, FILE* out) {
  unzip_shared.archive_reader =
      open_archive_input(FidString(archive, CodePage::kAnsi), 0x8000, 0x40);
  ArchiveReader* r = unzip_shared.archive_reader;
  if (r == nullptr) return 1;
  uint8_t end[kEndRecordSize];
  if (archive_seek(r, 2, kOpenPart, -int64_t(kEndRecordSize)) == -1 ||
      archive_read(r, end, kEndRecordSize, 0) != int32_t(kEndRecordSize) ||
      read_u32_le(end) != kEndRecordSignature)
    return 1;
  set_archive_disks(r, read_u16_le(end + kEndDisk), read_u16_le(end + kEndDisk));
  if (!position_archive_input(r, 0, 0)) return 1;
  int32_t got = input_count;
  do {
    fwrite(unzip_shared.input_buffer, 1, size_t(got), out);
    got = archive_read(r, unzip_shared.input_buffer, kInputBufferSize, 0);
  } while (got > 0);
  return got == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: read_parts ARCHIVE OUT\n");
    return 64;
  }
  _setmode(_fileno(stdout), _O_BINARY);
  string_lookup_hook = no_text;
  unzip_host.print_message = on_print;
  unzip_host.print_coded_message = on_coded;
  zip_host.show_message_box = on_box;
  unzip_host.ask_for_disk = on_disk;
  unzip_shared.input_buffer = new uint8_t[kInputBufferAllocation];
  FILE* out = fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  int code;
  try {
    code = read_set(argv[1], out);
  } catch (int) {
    code = 4;
  }
  fclose(out);
  close_archive_reader();
  return code;
}

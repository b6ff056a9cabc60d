/*
 * Assembles message texts from one or more string-table entries into buffers used in rotation, so
 * that callers need not free them. Problems are reported through loader_box, which uses fixed
 * formats and never loads a string itself.
 */
#include "ui/message_loader.h"

#include "program.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"

#include <string.h>

namespace {

const char kSourceName[] = "message_loader";

constexpr int kBuffers = 5;
constexpr size_t kTextLimit = 1024;

char buffers[kBuffers][kTextLimit + 1];
int next_buffer = 0;

void loader_box(const char* format, uint32_t id) {
  char text[80];
  TK_PRINT(text, sizeof text, format, static_cast<int>(id));
  builder_seam().message_box(nullptr, text, kProgramTitle, MB_OK | MB_ICONSTOP);
}

}  // namespace

const char* load_string_resource(uint32_t id) {
  char* text = buffers[next_buffer];
  next_buffer = (next_buffer + 1) % kBuffers;
  text[0] = 0;
  size_t used = 0;
  for (;;) {
    // Room for the leading "!", 1,024 characters and the NUL.
    char piece[kTextLimit + 2];
    int loaded = LoadStringA(program_instance, id, piece, sizeof piece);
    if (loaded <= 0) {
      loader_box("Internal error: string resource not found: %d", id);
      return text;
    }
    const bool continued = piece[0] == '!';
    const char* part = continued ? piece + 1 : piece;
    const size_t length = strlen(part);
    // With 1,000 characters used, a part of 24 still fits and one of 25 does not; the text before
    // it stays terminated.
    if (used + length > kTextLimit) {
      loader_box("Internal error: string resource too long: %d", id);
      return text;
    }
    memcpy(text + used, part, length + 1);
    used += length;
    if (!continued)
      return text;
    // "!AB" followed by "CD" gives "ABCD". An error box names the entry reached, not the first
    // one.
    ++id;
  }
}

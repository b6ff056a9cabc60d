/*
 * Composes the strings that travel with a self-extracting file, compresses them and appends the
 * result to an open file. write_text_block drives the steps: it trims the command, has
 * lay_out_text_block fill a buffer, compress_text_block shrink it, and writes the stream at the
 * end. A length of 0 means failure at every stage, and the failing step has already shown its box.
 * On the way split_command also sets shell_execute and install_verb in the shared build_settings.
 */
#include "build/text_block.h"

#include "build/build_settings.h"
#include "build/option_string.h"
#include "deflate.h"
#include "file_handle.h"
#include "fileid.h"
#include "sfxformat.h"
#include "support/bounded_text.h"
#include "tkcmdl.h"
#include "ui/boxes.h"

#include <string.h>
#include <wctype.h>

#include <memory>

namespace {

const char kSourceName[] = "textblock";

// The compressor's memory header (method and check value) before the raw
// stream.
constexpr uint32_t kMemoryHeaderSize = 6;

bool has_extension(const FidString& path, const char* extension) {
  // The extension is compared without its dot and without regard to case; a path that FileId does
  // not accept counts as having none.
  FileId id(path);
  return id.IsValid() && _stricmp(id.GetExtension().GetAnsi(), extension) == 0;
}

// Strings laid end to end with their NULs into a zeroed buffer.
class SlotWriter {
 public:
  // used_ must never pass room_, since the room left is an unsigned difference that would wrap.
  // Put asserts this before it copies.
  SlotWriter(char* out, uint32_t room) : out_(out), room_(room) {}
  void Put(const char* text) {
    const size_t length = strlen(text) + 1;
    TK_ASSERT(length <= room_ - used_);
    memcpy(out_ + used_, text, length);
    used_ += uint32_t(length);
  }
  void Put(const FidString& text) { Put(text.HasText() ? text.GetAnsi() : ""); }
  uint32_t used() const { return used_; }
  // end() and left() lend the free part of the buffer to another writer; Advance then has to be
  // told exactly how many bytes that writer used.
  char* end() { return out_ + used_; }
  uint32_t left() const { return room_ - used_; }
  void Advance(uint32_t count) { used_ += count; }

 private:
  char* out_;
  uint32_t room_;
  uint32_t used_ = 0;
};

}  // namespace

void trim_trailing_blanks(FidString* text) {
  while (text->GetLength() > 0 && iswspace(text->GetLastChar()))
    text->DropLastChar();
}

uint32_t split_command(char* out, uint32_t room, const FidString& command) {
  // Reset first, so that an empty or refused command does not keep the flags of an earlier one.
  build_settings.shell_execute = 0;
  build_settings.install_verb = 0;
  SlotWriter slots(out, room);
  if (!command.HasText()) {
    // Two empty strings still take two NUL bytes. The result is 2, which keeps 0 free to mean
    // failure.
    slots.Put("");
    slots.Put("");
    return slots.used();
  }
  FidString program, rest;
  try {
    // The tokenizer throws an int when a quote is left open. The token has to be consumed before
    // GetRest, so that the rest begins behind the program.
    CommandLineTokenizer tokens(command);
    tokens.GetToken(&program);
    tokens.ConsumeToken();
    tokens.GetRest(&rest);
  } catch (int) {
    show_error_box("Im Befehl fehlt ein schlie\xdf"
                   "endes Anf\xfchrungszeichen: %s",
                   command.GetAnsi());
    return 0;
  }
  program.StripQuotes();
  bool inf_test = true;
  if (build_settings.installer) {
    // For the installation edition "setup.exe data.inf" ends in "inf" but starts an ".exe", so the
    // test is skipped and both flags stay 0. "data.inf" alone sets both.
    inf_test = !has_extension(program, "exe");
    slots.Put(command);
    slots.Put("");
  } else {
    build_settings.shell_execute = 1;
    slots.Put(program);
    slots.Put(rest);
  }
  // The installation edition tests its whole command: only a command that
  // is one ".inf" file gets the verb.
  if (inf_test && has_extension(build_settings.installer ? command : program, "inf")) {
    build_settings.shell_execute = 1;
    build_settings.install_verb = 1;
  }
  return slots.used();
}

uint32_t lay_out_text_block(uint8_t* block, uint32_t room) {
  const BuildSettings& s = build_settings;
  memset(block, 0, room);
  SlotWriter slots(reinterpret_cast<char*>(block), room);
  const char* title = s.title_given ? s.title : "";
  if (s.installer) {
    slots.Put(s.about_text);
  } else {
    // Works on a copy, so the setting itself keeps its quotes.
    FidString folder(s.default_folder);
    if (folder.IsValid())
      folder.StripQuotes();
    slots.Put(folder);
  }
  // split_command writes two strings directly behind the first one; Advance below takes them into
  // account. It also settles the two command flags before the option string is built.
  const uint32_t command_slots = split_command(slots.end(), slots.left(), s.command);
  if (command_slots == 0)
    return 0;
  slots.Advance(command_slots);
  // The fourth string is empty in both editions but keeps its place, since strings are found only
  // by counting NULs.
  slots.Put("");
  // The editions order their strings differently: the about text is first in the installation
  // edition and seventh in the standard one, the opening message seventh and fifth. The title is
  // sixth in both.
  if (s.installer) {
    slots.Put(s.dialog_text);
    slots.Put(title);
    slots.Put(s.opening_message);
  } else {
    slots.Put(s.opening_message);
    slots.Put(title);
    slots.Put(s.about_text);
  }
  char options[kOptionStringLimit + 1];
  if (build_option_string(options, sizeof options) == 0) {
    show_error_box("Die Optionen der selbstextrahierenden Datei sind l\xe4nger als %u Zeichen.",
                   kOptionStringLimit);
    return 0;
  }
  slots.Put(options);
  return slots.used();
}

uint32_t compress_text_block(const uint8_t* block, uint32_t length, bool installer,
                             uint8_t* stream, uint32_t room) {
  const uint32_t inflated_limit = installer ? kInstInflatedLimit : kStdInflatedLimit;
  const uint32_t compressed_limit = installer ? kInstCompressedLimit : kStdCompressedLimit;
  // There are two limits: the plain length is tested before compressing, the stream's length after
  // it. Text that compresses well can still fail the first.
  if (length > inflated_limit) {
    show_error_box("Die Texte der selbstextrahierenden Datei sind zu lang: %u Byte, erlaubt "
                   "sind h\xf6"
                   "chstens %u Byte.",
                   length, inflated_limit);
    return 0;
  }
  std::unique_ptr<uint8_t[]> output(new uint8_t[kTextBlockOutputRoom]);
  const uint32_t written =
      compress_to_memory(output.get(), kTextBlockOutputRoom, block, length);
  // A result of 6 bytes or less holds no stream behind the memory header, so it counts as failure.
  // 1006 bytes written give a stream of 1000.
  if (written <= kMemoryHeaderSize) {
    show_error_box("Fehler beim Komprimieren der Daten");
    return 0;
  }
  const uint32_t stream_length = written - kMemoryHeaderSize;
  if (stream_length > compressed_limit) {
    show_error_box("Die Texte der selbstextrahierenden Datei sind zu lang: komprimiert %u Byte, "
                   "erlaubt sind h\xf6"
                   "chstens %u Byte.",
                   stream_length, compressed_limit);
    return 0;
  }
  TK_ASSERT(stream_length <= room);
  memcpy(stream, output.get() + kMemoryHeaderSize, stream_length);
  return stream_length;
}

uint32_t write_text_block(HANDLE file) {
  // Changes the setting itself, before the layout reads it. A command of nothing but blanks
  // becomes empty and so sets neither flag.
  trim_trailing_blanks(&build_settings.command);
  std::unique_ptr<uint8_t[]> block(new uint8_t[kTextBlockRoom]);
  const uint32_t length = lay_out_text_block(block.get(), kTextBlockRoom);
  if (length == 0)
    return 0;
  // Sized for the larger of the two editions' limits, so a stream that passes its own limit check
  // fits in either case.
  uint8_t stream[kInstCompressedLimit > kStdCompressedLimit ? kInstCompressedLimit
                                                            : kStdCompressedLimit];
  const uint32_t stream_length =
      compress_text_block(block.get(), length, build_settings.installer, stream, sizeof stream);
  if (stream_length == 0)
    return 0;
  if (SeekHandle(file, 0, FILE_END) == -1 || !WriteAll(file, stream, stream_length)) {
    show_error_box("Fehler beim Schreiben der EXE-Datei (Datentr\xe4ger voll?)");
    return 0;
  }
  return stream_length;
}

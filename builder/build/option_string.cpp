/*
 * Turns the build's settings into one line of option text. build_option_string goes through the
 * settings in a fixed order and hands each token to an OptionTokens, which joins them in its own
 * buffer and remembers when one did not fit. The result is copied to the caller only when it is
 * complete and fits the room there.
 */
#include "build/option_string.h"

#include "build/build_settings.h"
#include "support/file_helpers.h"

#include <string.h>

namespace {

// The tokens laid end to end, each followed by a blank, in a buffer of the
// longest string and its NUL; once a token does not fit, the string is
// marked too long and takes nothing more.
class OptionTokens {
 public:
  void Add(const char* token) {
    const size_t length = strlen(token);
    // used_ never passes the buffer's size, so the subtraction cannot wrap. With 500 of the 512
    // bytes used, an 11-character token and its blank just fit; a 12-character one sets too_long_,
    // and shorter tokens after it are refused too, so no string with a gap comes out.
    if (too_long_ || length + 1 > sizeof text_ - used_) {
      too_long_ = true;
      return;
    }
    memcpy(text_ + used_, token, length);
    text_[used_ + length] = ' ';
    used_ += uint32_t(length) + 1;
  }
  void Add(const FidString& token) { Add(token.GetAnsi()); }
  void AddIf(bool set, const char* token) {
    if (set)
      Add(token);
  }
  void AddFrom(const char* token, bool from_file) {
    // Room for a token of 14 characters, the star and the NUL; the longest one passed here is
    // "-mokcancel".
    char marked[16];
    strcpy(marked, token);
    if (from_file)
      strcat(marked, "*");
    Add(marked);
  }

  // Drops the last blank; the string's length, 0 when it is too long.
  uint32_t Finish() {
    if (too_long_ || used_ == 0)
      return 0;
    text_[--used_] = 0;
    return used_;
  }
  const char* text() const { return text_; }

 private:
  // One more than the limit: the blank behind the last token.
  char text_[kOptionStringLimit + 1];
  uint32_t used_ = 0;
  bool too_long_ = false;
};

bool is_installer_wait_name(const FidString& name) {
  return _stricmp(name.GetAnsi(), "_ISDEL") == 0 || _stricmp(name.GetAnsi(), "_DELIS") == 0;
}

}  // namespace

uint32_t build_option_string(char* out, uint32_t room) {
  const BuildSettings& s = build_settings;
  const BuildOptions& o = build_options;
  OptionTokens tokens;
  tokens.AddIf(s.option_3_given, "-3");
  if (o.external_stub) {
    tokens.Add("-f");
    tokens.Add(o.external_stub_path);
  } else {
    tokens.Add("-win32");
    tokens.AddIf(!s.add_section, "-noac");
  }
  tokens.AddIf(s.installer, "-setup");
  if (s.dialog_text[0] != 0)
    tokens.AddFrom("-t", s.dialog_text_file.HasText());
  if (s.about_text[0] != 0)
    tokens.AddFrom("-a", s.about_file.HasText());
  tokens.AddIf(s.icon_file.HasText(), "-i*");
  if (s.opening_message[0] != 0)
    tokens.AddFrom(!s.message_buttons ? "-m" : s.message_okcancel ? "-mokcancel" : "-myesno",
                   s.message_file.HasText() || o.message_option_given);
  if (s.window_title)
    tokens.Add("-sta");
  else
    tokens.AddIf(s.title_given, "-st");
  if (s.wait_name.HasText()) {
    if (is_installer_wait_name(s.wait_name)) {
      tokens.Add("-ishield");
    } else {
      tokens.Add("-wait");
      tokens.Add(s.wait_name);
    }
  }
  tokens.Add(s.language == 0 ? "-le" : "-lg");
  tokens.AddIf(s.argv0, "-argv0");
  tokens.AddIf(s.no_crc, "-nocrc");
  tokens.AddIf(s.auto_extract, "-auto");
  tokens.AddIf(s.silent, "-silent");
  tokens.AddIf(s.option_k_given, "-k");
  tokens.AddIf(o.comment_file.HasText(), "-z*");
  tokens.AddIf(s.default_folder.HasText(), "-d*");
  tokens.Add(s.overwrite ? "-overwrite" : "-nooverwrite");
  if (s.spanning) {
    tokens.Add(s.span_exe ? "-spanexe" : "-spanzip");
    const char drive[] = {to_narrow_char(wchar_t(s.span_drive), false), ':', 0};
    tokens.Add(drive);
  }
  tokens.AddIf(s.wipe_disk, "-wipedisk");
  if (s.command.HasText()) {
    tokens.Add("-c");
    tokens.Add(s.command);
  }
  const uint32_t length = tokens.Finish();
  // The language and overwrite tokens are added in every build, so 0 here can only mean too long.
  // A length equal to room is refused because the NUL needs a byte as well.
  if (length == 0 || length >= room)
    return 0;
  memcpy(out, tokens.text(), length + 1);
  return length;
}

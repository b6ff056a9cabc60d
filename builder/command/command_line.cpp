// The option parser. Options are tried in the order of kOptions and the
// first match wins, so a word listed early shadows the letter option of its
// first letter ("-dump" before "-d", "-overwrite" before "-o"), and "begins
// with" options also take longer words ("-normal" is "-nor").
//
// A value is the next token when the option token is exactly the option's
// name, else the text attached to it ("-tfile", "-st\"two words\"").
//
// Every message of the parse is formatted into one 500-byte buffer: user
// text reaches it only within its option's limit or shortened for display,
// so no line, however long, turns into an internal failure.
#include "command/command_line.h"

#include "build/build_settings.h"
#include "command/text_files.h"
#include "fileid.h"
#include "messages.h"
#include "program.h"
#include "resource_ids.h"
#include "setup/settings.h"
#include "setup/single_instance.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"
#include "support/file_helpers.h"
#include "support/window_utils.h"
#include "tkcmdl.h"
#include "ui/boxes.h"
#include "ui/message_loader.h"

#include <stdarg.h>
#include <string.h>

uint8_t parse_stopped_on_error = 0;
uint8_t post_install_mode = 0;
uint8_t command_may_hold_options = 0;
FidString response_file_path;

namespace {

const char kSourceName[] = "command_line";

// Handler answers besides a result of the parse (0 and above).
const int32_t kGoOn = -1;         // the next token follows
const int32_t kHandleAgain = -2;  // the current token is handled next

// Limits in ANSI bytes: each value ends up in a fixed field of the settings
// or of the written file.
const int kTitleLimit = 64;
const int kWaitNameLimit = 8;
const int kCommandLimit = 256;
const int kFolderLimit = 260;

// The response buffer: the first 8,193 bytes of achBuf.
const uint32_t kResponseLimit = 8192;
// A response file that names itself, directly or through others, would be
// read forever.
const int kMaxResponseReads = 16;

const char kUsage[] =
    "Self-Extractor Standardformat:\n"
    "\ttkbuild Zip-Archiv [Optionen]\n"
    "Format Softwareinstallation:\n"
    "\ttkbuild Zip-Archiv -setup -t <Dialog.txt> [Optionen] -c <Standardbefehl>\n"
    "Optionen:\n"
    "        Allgemein\n"
    "\t[-y] [-le | -lg] [-st <Titel>] [-a <Info.txt>] [-spanzip <Laufwerk> | -spanexe "
    "<Laufwerk>] [-auto]\n"
    "\t[-m <Mitteilung.txt> | -mok <Mitteilung.txt> | -mokcancel <Mitteilung.txt> | -myesno "
    "<Mitteilung.txt>]\n"
    "\t[-i <icon.ico>] [-wipedisk] [-o] [-c <Standardbefehl>]\n"
    "\n"
    "        Nur Standard Self-Extractor\n"
    "\t[-overwrite | -nooverwrite] [-d <Standard-Zielverzeichnis>]\n"
    "\n"
    "        Nur Softwareinstallation\n"
    "\t[-ishield3 | -wait <Name>]";

// Option names are ASCII: only ASCII letters are folded.
wchar_t ascii_upper(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - 32) : c; }

// True when `text` begins with `name`, ignoring case; with `whole`, when it
// is `name`.
bool starts_with_name(const wchar_t* text, const wchar_t* name, bool whole) {
  for (; *name != 0; ++text, ++name) {
    // A text that ends before the name stops here, because its closing NUL differs from the name's
    // next character.
    if (ascii_upper(*text) != ascii_upper(*name))
      return false;
  }
  // With whole unset, "mokcancel" matches the name "mok"; with it set, the text must end where the
  // name ends.
  return !whole || *text == 0;
}

// The finished text goes to the box through "%s", so a percent sign in a user's file name is not
// read as a format a second time.
void show_formatted(const char* format, va_list args) {
  char text[500];
  TK_VPRINT(text, sizeof text, format, args);
  show_error_box("%s", text);
}

void show_parse_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void show_parse_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  show_formatted(format, args);
  va_end(args);
}

// For names quoted in a message: the token may be of any length, while the message buffer holds
// 500 bytes.
FidString shortened(const FidString& text) {
  FidString out;
  shorten_for_display(&out, text);
  return out;
}

// One parse of one line. Run fetches the tokens, the handlers of kOptions pull their own values
// from the same tokenizer, and a handler's answer tells Run how to continue.
class OptionParser {
 public:
  explicit OptionParser(const FidString& line) : tokens_(line) {}

  int32_t Run();

  // For the handlers of kOptions.
  const FidString& option() const { return option_; }
  const char* letter() const { return letter_.GetAnsi(); }
  void AskForBuild() { state_ = kParseBuild; }
  int32_t state() const { return state_; }
  // name_length counts the option's name without its prefix character, so it is 1 for "-t" and 7
  // for "-spanzip".
  bool ReadValue(int name_length, FidString* value);
  bool ReadStrippedValue(int name_length, FidString* value);
  bool value_was_separate() const { return value_was_separate_; }
  void TakeRestOfLine(FidString* out) const;
  bool MoreFollowsValue() const { return tokens_.RestLongerThanToken(); }

 private:
  int32_t HandleToken(const FidString& token);
  int32_t HandleOption(const FidString& token);
  int32_t ReadResponseFile(const FidString& token);
  void TakeArchiveName(const FidString& token);

  // The reading position shared by Run and the handlers: a value read by a handler is already
  // consumed when Run asks for the next token. A response file replaces its content.
  CommandLineTokenizer tokens_;
  // 0 until the first token, then kParseWizard, and kParseBuild once an option has asked for a
  // build. It never falls back, since Run sets it only while it is 0.
  int32_t state_ = 0;
  // Each response file replaces the rest of the line, so a second read can only come from the text
  // of the first. The count is therefore the length of the chain: 16 reads pass, the 17th is
  // refused.
  int response_reads_ = 0;
  FidString option_;  // the option token without its prefix character
  FidString letter_;  // the prefix and first character as typed ("-t", "/T")
  // Set by ReadValue, so it has a meaning only after a value was read for the current option.
  bool value_was_separate_ = false;
};

// Shows the message and stops the parse on an error.
int32_t refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
// kParseStop is not negative, so a handler that returns this answer ends Run at once. Settings
// made by earlier options stay as they are.
int32_t refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  show_formatted(format, args);
  va_end(args);
  parse_stopped_on_error = 1;
  return kParseStop;
}

// For messages without placeholders: the resource text is passed as an argument, not as the
// format.
int32_t refuse_with(uint32_t message) { return refuse("%s", load_string_resource(message)); }

// A value that the stub reads as bytes of the ANSI code page (title,
// command, folder, wait name) cannot carry a character that page lacks.
int32_t refuse_outside_ansi(const char* option) {
  // The literal is split behind \xfc because a hex escape takes in every hex digit that follows,
  // and the "b" of the next word is one.
  return refuse("Die Angabe nach %s enth\xe4lt Zeichen, die in der ANSI-Codepage nicht "
                "darstellbar sind, und kann nicht in die EXE-Datei \xfc"
                "bernommen werden.",
                option);
}

// "-t", "-a", "-i": a file that exists, else message 4290 with the option.
bool read_existing_file(OptionParser& parse, FidString* file) {
  // The order matters: the path is looked up only when a value with text was read.
  return parse.ReadStrippedValue(1, file) && path_exists(*file);
}

int32_t refuse_missing_file(OptionParser& parse) {
  return refuse(load_string_resource(MSG_SWITCH_FILE_MISSING), parse.letter());
}

// Serves both options, whose names are 7 characters long. "-spanzip a" gives "a", then "a:", the
// letter 'A' and the root "A:\" for the drive type query.
int32_t span(OptionParser& parse, uint8_t exe) {
  FidString drive;
  // The answer is not used: the drive check below decides whether a usable value came in.
  parse.ReadStrippedValue(7, &drive);
  if (drive.GetLength() == 1)
    drive.Append(L':');
  if (!drive.IsDriveSpec())
    return refuse_with(MSG_NO_SPAN_DRIVE);
  const wchar_t letter = ascii_upper(drive[0]);
  const char root[] = {char(letter), ':', '\\', 0};
  if (builder_seam().drive_type(root) != DRIVE_REMOVABLE)
    return refuse_with(MSG_SPAN_DRIVE_NOT_REMOVABLE);
  // Written only after both checks, so a refused drive leaves the spanning settings untouched.
  build_settings.spanning = 1;
  build_settings.span_exe = exe;
  build_settings.span_drive = uint16_t(letter);
  return kGoOn;
}

int32_t title(OptionParser& parse) {
  // An "a" right behind "st" counts as part of the name: "-staDemo" has a name of 3 characters and
  // sets "Demo" as the title, with the window_title flag.
  const bool window_title = ascii_upper(parse.option()[2]) == L'A';
  FidString text;
  // A missing or empty title is passed over without a message and the earlier title stays, unlike
  // the missing value of "-wait", which is refused.
  if (!parse.ReadStrippedValue(window_title ? 3 : 2, &text))
    return kGoOn;
  if (!holds_in_ansi(text))
    return refuse_outside_ansi("-st");
  // Counted in bytes of the ANSI form, so in a double-byte code page fewer than 64 characters can
  // already be too many. The check above must come first, since it makes sure that the ANSI form
  // carries the whole text.
  if (text.GetAnsiLength() > kTitleLimit)
    return refuse_with(MSG_TITLE_TOO_LONG);
  TK_COPY(build_settings.title, sizeof build_settings.title, text.GetAnsi());
  build_settings.title_given = 1;
  if (window_title)
    build_settings.window_title = 1;
  return kGoOn;
}

int32_t wait_name(OptionParser& parse) {
  FidString name;
  if (!parse.ReadStrippedValue(4, &name))
    return refuse_with(MSG_WAIT_NAME_MISSING);
  if (!holds_in_ansi(name))
    return refuse_outside_ansi("-wait");
  if (name.GetAnsiLength() > kWaitNameLimit)
    return refuse_with(MSG_WAIT_NAME_TOO_LONG);
  // Set together with the name after all checks. "-ishield3" sets the same flag with an empty
  // name, so the flag does not promise a name.
  build_options.wait_option_given = 1;
  build_settings.wait_name = name;
  return kGoOn;
}

// Handles "-m", "-mok", "-mokcancel" and "-myesno". The matched name's length tells ReadValue
// where an attached file name begins.
int32_t message_file(OptionParser& parse) {
  int name_length = 1;
  if (starts_with_name(parse.option().GetData(), L"myesno", false)) {
    name_length = 6;
    build_settings.message_buttons = 1;
    build_settings.message_okcancel = 0;
  } else if (starts_with_name(parse.option().GetData(), L"mokcancel", false)) {
    // This test must precede the one for "mok": otherwise "-mokcancel" would be read as "-mok"
    // with the attached file name "cancel".
    name_length = 9;
    build_settings.message_buttons = 1;
    build_settings.message_okcancel = 1;
  } else if (starts_with_name(parse.option().GetData(), L"mok", false)) {
    // "-mok" sets no button flags, just as plain "-m" does not.
    name_length = 3;
  }
  // Lets load_message_file fall back to the default file in the archive's folder when no file name
  // was given.
  build_options.message_option_given = 1;
  FidString file;
  // In "-m -auto" the token "-auto" has already been fetched as the value. kHandleAgain makes Run
  // take that same token as an option instead of moving past it.
  if (parse.ReadValue(name_length, &file) && file.GetFirstChar() == L'-') {
    // An option where the file was expected: message_file keeps its value
    // and the option is taken as one. Attached, the text is dropped.
    if (parse.value_was_separate())
      return kHandleAgain;
  } else {
    // Also reached when no token follows. Without text the stored name is emptied, which drops the
    // file of an earlier "-m" and leaves the choice to the default file.
    file.StripQuotes();
    if (file.HasText())
      build_settings.message_file = file;
    else
      build_settings.message_file.MakeEmpty();
  }
  parse.AskForBuild();
  return kGoOn;
}

int32_t about_text(OptionParser& parse) {
  FidString file;
  if (!read_existing_file(parse, &file))
    return refuse_missing_file(parse);
  // Must be stored before the load, because load_about_text takes the path from the settings.
  build_settings.about_file = file;
  const TextFileResult result = load_about_text();
  if (result == kTextFileRead)
    return kGoOn;
  // The error box comes from the shared reporter and not from refuse, so the stop flag has to be
  // set by hand below.
  report_text_file_error(file, result, sizeof build_settings.about_text - 1);
  parse_stopped_on_error = 1;
  return kParseStop;
}

// The test for '-' looks at the value before its quotes are removed: "-d -y" is refused as a
// missing folder, while a quoted folder name may begin with a dash.
int32_t default_folder(OptionParser& parse) {
  FidString folder;
  if (!parse.ReadValue(1, &folder) || folder.GetFirstChar() == L'-' ||
      !folder.StripQuotes().HasText())
    return refuse("Zielordner fehlt nach %s", "-d");
  if (!holds_in_ansi(folder))
    return refuse_outside_ansi("-d");
  if (folder.GetAnsiLength() > kFolderLimit)
    return refuse("Ung\xfcltiger Zielordnerpfad (l\xe4nger als %d Zeichen).", kFolderLimit);
  build_settings.default_folder = folder;
  parse.AskForBuild();
  return kGoOn;
}

// Takes everything up to the end of the line as the command and then ends the parse, so all other
// options have to stand before "-c".
int32_t command(OptionParser& parse) {
  FidString text;
  if (!parse.ReadValue(1, &text))
    return refuse("Befehl zum Ausf\xfchren fehlt nach %s", parse.letter());
  // In "-c setup.exe readme.txt" the value is just "setup.exe"; since more follows, the whole rest
  // of the line replaces it. Quotes are not stripped here, as they may belong to the command.
  if (parse.MoreFollowsValue())
    parse.TakeRestOfLine(&text);
  if (!holds_in_ansi(text))
    return refuse_outside_ansi(parse.letter());
  // Checked before the message below quotes the command, which therefore puts at most 256 bytes of
  // it into the 500-byte buffer.
  if (text.GetAnsiLength() > kCommandLimit)
    return refuse_with(MSG_COMMAND_TOO_LONG);
  // "-c setup.exe /s" is refused because the command holds " /". "-o" lifts this, but only when it
  // comes earlier on the line, as nothing behind "-c" is parsed as an option.
  if (!command_may_hold_options && (text.Find(L" -", 0) >= 0 || text.Find(L" /", 0) >= 0))
    return refuse(load_string_resource(MSG_COMMAND_HOLDS_OPTIONS), text.GetAnsi());
  build_settings.command = text;
  parse.AskForBuild();
  // The state is kParseBuild by now. Returning it instead of kGoOn is what ends Run.
  return parse.state();
}

int32_t external_stub(OptionParser& parse) {
  FidString file;
  // -1 stands for "no usable file", so a missing value and a missing file end in the same message
  // as a failed length query.
  int64_t length = -1;
  if (parse.ReadStrippedValue(1, &file) && path_exists(file))
    length = file_length_of(file);
  // The size is kept in 32 bits, so a file of 2 GB or more is turned down as well.
  if (length < 0 || length > INT32_MAX)
    return refuse("Datei \"%s\" wurde nicht gefunden", shortened(file).GetAnsi());
  make_full_path(&file);
  build_options.external_stub_path = file;
  build_options.external_stub_size = int32_t(length);
  build_options.external_stub = 1;
  build_options.assume_yes = 1;
  return kGoOn;
}

// Stops the run without setting parse_stopped_on_error, so that a dump does not count as a
// refusal.
int32_t dump(OptionParser&) {
  builder_seam().message_box(main_window, "Dumping Tarlok Registry Settings", kProgramTitle, MB_OK);
  dump_settings(help_file_path);
  return kParseStop;
}

// kWord needs the whole option, kBeginsWith allows text attached to the name, and kLetter looks at
// the first character alone.
enum class Match { kWord, kBeginsWith, kLetter };

// The handler answers kGoOn, kHandleAgain or a result of 0 and above, which becomes the result of
// the whole parse.
struct Option {
  const wchar_t* name;  // a letter option's letter in upper case
  Match match;
  int32_t (*handle)(OptionParser& parse);
};

// A new word must stand before any shorter entry that it begins with: placed behind "ST",
// "-standard" would set the window title "ndard". A mistyped word falls through to its letter, so
// "-autp" is "-a" with the file "utp".
const Option kOptions[] = {
    {L"oem", Match::kWord, [](OptionParser&) { build_options.oem_names = 1; return kGoOn; }},
    {L"spanexe", Match::kBeginsWith, [](OptionParser& p) { return span(p, 1); }},
    {L"spanzip", Match::kBeginsWith, [](OptionParser& p) { return span(p, 0); }},
    {L"wipedisk", Match::kWord, [](OptionParser&) { build_settings.wipe_disk = 1; return kGoOn; }},
    {L"noabout", Match::kWord, [](OptionParser&) { build_options.no_about = 1; return kGoOn; }},
    {L"argv0", Match::kWord, [](OptionParser&) { build_settings.argv0 = 1; return kGoOn; }},
    {L"dump", Match::kWord, dump},
    {L"L", Match::kLetter,
     [](OptionParser& p) {
       // Only a "g" in second place selects 1; "-le", a bare "-l" and any other letter give 0.
       const wchar_t language = ascii_upper(p.option()[1]);
       build_settings.language = language == L'G' ? 1 : 0;
       return kGoOn;
     }},
    {L"standard", Match::kWord, [](OptionParser&) { return refuse_with(MSG_NO_16_BIT); }},
    {L"compact", Match::kWord, [](OptionParser&) { return refuse_with(MSG_NO_16_BIT); }},
    {L"DOS", Match::kWord, [](OptionParser&) { return refuse_with(MSG_NO_16_BIT); }},
    // The builder makes only 32-bit stubs.
    {L"WIN32", Match::kWord, [](OptionParser&) { return kGoOn; }},
    {L"nocrc", Match::kWord, [](OptionParser&) { build_settings.no_crc = 1; return kGoOn; }},
    {L"silent", Match::kWord, [](OptionParser&) { build_settings.silent = 1; return kGoOn; }},
    {L"auto", Match::kWord, [](OptionParser&) { build_settings.auto_extract = 1; return kGoOn; }},
    {L"SETUP", Match::kWord,
     [](OptionParser& p) {
       build_settings.installer = 1;
       build_options.assume_yes = 1;
       p.AskForBuild();
       return kGoOn;
     }},
    {L"noac", Match::kWord, [](OptionParser&) { build_settings.add_section = 0; return kGoOn; }},
    {L"ST", Match::kBeginsWith, title},
    {L"nooverwrite", Match::kWord, [](OptionParser&) { build_settings.overwrite = 0; return kGoOn; }},
    {L"overwrite", Match::kWord, [](OptionParser&) { build_settings.overwrite = 1; return kGoOn; }},
    {L"ISHIELD3", Match::kWord,
     [](OptionParser& p) {
       build_settings.installer = 1;
       build_options.assume_yes = 1;
       p.AskForBuild();
       // Replaces an earlier command and, below, an earlier wait name. A "-wait" or "-c" that
       // comes later on the line still overrides them.
       build_settings.command = L"setup";
       build_options.wait_option_given = 1;
       build_settings.wait_name.MakeEmpty();
       return kGoOn;
     }},
    {L"WAIT", Match::kBeginsWith, wait_name},
    {L"Manual_WAIT", Match::kWord, [](OptionParser&) { build_options.manual_wait = 1; return kGoOn; }},
    {L"T", Match::kLetter,
     [](OptionParser& p) {
       FidString file;
       if (!read_existing_file(p, &file))
         return refuse_missing_file(p);
       // load_dialog_text reads the path from the settings, so it has to be stored first.
       build_settings.dialog_text_file = file;
       // A text that cannot be read is not reported: the build reads it again.
       load_dialog_text();
       return kGoOn;
     }},
    {L"A", Match::kLetter, about_text},
    {L"I", Match::kLetter,
     [](OptionParser& p) {
       // The file is checked before the system is, so a missing icon is refused even where the
       // icon would not be used.
       FidString file;
       if (!read_existing_file(p, &file))
         return refuse_missing_file(p);
       // Icons are replaced only where the resource functions can do it.
       if (build_settings.nt_family && !build_settings.nt_5_2)
         build_settings.icon_file = file;
       return kGoOn;
     }},
    {L"V", Match::kLetter, [](OptionParser&) { build_options.build_log = 1; return kGoOn; }},
    {L"Z", Match::kLetter,
     [](OptionParser& p) {
       // The same test as read_existing_file, but with a message of its own.
       FidString file;
       if (!p.ReadStrippedValue(1, &file) || !path_exists(file))
         return refuse("Name der Kommentardatei fehlt nach %s", p.letter());
       build_options.comment_file = file;
       build_options.comment_option = 1;
       return kGoOn;
     }},
    {L"?", Match::kLetter, [](OptionParser&) { return show_usage(); }},
    {L"Y", Match::kLetter,
     [](OptionParser& p) {
       build_options.assume_yes = 1;
       p.AskForBuild();
       return kGoOn;
     }},
    {L"E", Match::kLetter,
     [](OptionParser& p) {
       // Accepted with a notice and otherwise without effect: the parse goes on and does not count
       // as refused.
       show_parse_message("Ung\xfcltige Option '%s': ignoriert!", p.letter());
       return kGoOn;
     }},
    {L"3", Match::kLetter,
     [](OptionParser& p) {
       build_settings.option_3_given = 1;
       p.AskForBuild();
       return kGoOn;
     }},
    {L"K", Match::kLetter, [](OptionParser&) { build_settings.option_k_given = 1; return kGoOn; }},
    {L"M", Match::kLetter, message_file},
    {L"R", Match::kLetter,
     [](OptionParser&) {
       // Set before the step runs. The answer of post_install goes straight to Run, which ends the
       // parse on 0 or above.
       post_install_mode = 1;
       return post_install(IDD_SETUP_COMPLETE);
     }},
    {L"nor", Match::kBeginsWith,
     [](OptionParser&) {
       post_install_mode = 1;
       return post_install(IDD_SETUP_COMPLETE_NOR);
     }},
    {L"D", Match::kLetter, default_folder},
    {L"O", Match::kLetter, [](OptionParser&) { command_may_hold_options = 1; return kGoOn; }},
    {L"C", Match::kLetter, command},
    {L"F", Match::kLetter, external_stub},
};

// Compares the option without its prefix, so "-" and "/" are equal here.
bool matches(const Option& candidate, const FidString& option) {
  switch (candidate.match) {
    case Match::kWord:
      return starts_with_name(option.GetData(), candidate.name, true);
    case Match::kBeginsWith:
      return starts_with_name(option.GetData(), candidate.name, false);
    case Match::kLetter:
      // Only the typed letter is folded, which is why the table has to hold it in upper case.
      return ascii_upper(option.GetFirstChar()) == candidate.name[0];
  }
  return false;
}

// Loops until the tokens run out or a handler gives a final answer. An empty line never enters the
// loop and answers 0.
int32_t OptionParser::Run() {
  FidString token;
  tokens_.GetToken(&token);
  while (token.HasText()) {
    // The first token, whatever it is, turns "empty line" into "wizard". Later options can raise
    // this to a build.
    if (state_ == 0)
      state_ = kParseWizard;
    const int32_t step = HandleToken(token);
    if (step >= 0)
      return step;
    // GetToken reads the token at the current position again: the option found behind "-m", or the
    // first token of a response file. Next moves on instead.
    if (step == kHandleAgain)
      tokens_.GetToken(&token);
    else if (!tokens_.Next(&token))
      break;
  }
  return state_;
}

int32_t OptionParser::HandleToken(const FidString& token) {
  const wchar_t first = token.GetFirstChar();
  if (first == L'-' || first == L'/')
    return HandleOption(token);
  // Both @"my file.txt" and "@my file.txt" name a response file, so the '@' may stand behind an
  // opening quote.
  if (first == L'@' || (first == L'"' && token[1] == L'@'))
    return ReadResponseFile(token);
  TakeArchiveName(token);
  return kGoOn;
}

int32_t OptionParser::HandleOption(const FidString& token) {
  option_ = token.MidFrom(1);
  // A lone "-" has just one character to copy; "-title" gives "-t".
  letter_ = FidString(token.GetData(), token.GetLength() < 2 ? token.GetLength() : 2);
  for (const Option& candidate : kOptions) {
    if (matches(candidate, option_))
      return candidate.handle(*this);
  }
  // An unknown option is reported and skipped, not refused. A value behind it is then a token of
  // its own: in "-x foo" the word "foo" is taken as an archive name.
  show_parse_message("Die Option %s wird nicht unterst\xfctzt", letter());
  return kGoOn;
}

// For "-tfile" with a name length of 1, the option's 5 characters differ from 1, so the value
// starts after 2 characters, prefix included. For "-t file" the lengths agree and the next token
// is the value.
bool OptionParser::ReadValue(int name_length, FidString* value) {
  value_was_separate_ = option_.GetLength() == name_length;
  if (value_was_separate_)
    return tokens_.Next(value);
  return tokens_.NextAfter(name_length + 1, value);
}

// A value of two quotes alone is consumed, yet answers false like a missing one.
bool OptionParser::ReadStrippedValue(int name_length, FidString* value) {
  return ReadValue(name_length, value) && value->StripQuotes().HasText();
}

void OptionParser::TakeRestOfLine(FidString* out) const { tokens_.GetRest(out); }

int32_t OptionParser::ReadResponseFile(const FidString& token) {
  if (++response_reads_ > kMaxResponseReads)
    return refuse("Antwortdateien sind zu tief verschachtelt (mehr als %d).", kMaxResponseReads);
  FidString name(token);
  // Quotes are stripped twice because they can stand outside or inside the '@': the first call
  // serves "@my file.txt", the last one @"my file.txt".
  name.StripQuotes().DropFirstChar().StripQuotes();
  if (!FileId(name).IsValid() || !make_full_path(&name))
    return refuse("Fehler im Namen der Antwortdatei.");
  FileId path(name);
  // The short form is tried on a copy, so that the long path is still whole when there is none.
  FileId short_path(path);
  if (short_path.MakeShortPath())
    path = short_path;
  response_file_path = path.GetPathText();

  TK_ASSERT(achBuf != nullptr && achBuf_size > kResponseLimit);
  char* text = reinterpret_cast<char*>(achBuf);
  // Clears one byte more than can be read, so the text always ends in a NUL; read_text_file does
  // not add one.
  memset(text, 0, kResponseLimit + 1);
  uint32_t size = kResponseLimit + 1;
  const TextFileResult result = read_text_file(response_file_path, text, &size, kResponseLimit);
  if (result != kTextFileRead) {
    report_text_file_error(response_file_path, result, kResponseLimit);
    parse_stopped_on_error = 1;
    return kParseStop;
  }
  // Reached after a successful read only; after a failure the name stays set.
  response_file_path.MakeEmpty();
  // The file's text takes the place of the rest of the line.
  FidString line(text, CodePage::kAnsi);
  // Line breaks and tabs become blanks, so the options may be spread over several lines.
  line.TranslateChars(L"\r\n\t", L"   ");
  // Anything that followed the response file on the line is dropped here. kHandleAgain then starts
  // with the first token of the new text.
  tokens_.Reset(line);
  return kHandleAgain;
}

// The first valid name wins. Neither a second name nor an invalid one stops the parse, and after
// an invalid one a later token can still supply the archive.
void OptionParser::TakeArchiveName(const FidString& token) {
  if (build_settings.archive.HasText()) {
    show_parse_message("Archivname existiert bereits - \"%s\" ignoriert!",
                       shortened(token).GetAnsi());
    return;
  }
  FidString name(token);
  name.StripQuotes();
  if (!FileId(name).IsValid() || !make_full_path(&name)) {
    show_parse_message("Fehler im Archivnamen.");
    return;
  }
  FileId path(name);
  FileId short_path(path);
  if (short_path.MakeShortPath())
    path = short_path;
  build_settings.archive = path.GetPathText();
}

}  // namespace

// A quoted program name ends at its closing quote, an unquoted one at the first blank: "C:\My
// Dir\b.exe" -y a.zip gives -y a.zip. If the closing quote is missing, the result is empty.
FidString command_line_arguments(const wchar_t* whole) {
  const wchar_t* p = whole;
  if (*p == L'"') {
    for (++p; *p != 0 && *p != L'"'; ++p) {
    }
    if (*p == L'"')
      ++p;
  } else {
    while (*p != 0 && *p != L' ' && *p != L'\t')
      ++p;
  }
  while (*p == L' ' || *p == L'\t')
    ++p;
  return FidString(p);
}

int32_t parse_command_line(const FidString& line) {
  try {
    return parse_options(line);
  } catch (...) {
    // A line the tokenizer cannot read ends the run as a refusal: the
    // wizard would wait for a user whom a script does not have.
    show_error_box("%s", load_string_resource(MSG_INVALID_PARAMETER));
    // Has to be set here, since parse_options cleared it at its start and an exception bypasses
    // refuse.
    parse_stopped_on_error = 1;
    return kParseStop;
  }
}

int32_t parse_options(const FidString& line) {
  // Only this flag starts afresh. post_install_mode and command_may_hold_options keep their values
  // from an earlier parse.
  parse_stopped_on_error = 0;
  OptionParser parse(line);
  return parse.Run();
}

int32_t show_usage() {
  builder_seam().message_box(nullptr, kProgramInformation, kProgramTitle,
                             MB_OK | MB_ICONINFORMATION);
  builder_seam().message_box(nullptr, kUsage, kProgramTitle, MB_OK | MB_ICONINFORMATION);
  return kParseStop;
}

// What the build composes before it writes: the option string, the command
// split into the text block's program and parameters, the block's limits
// per edition, and the text files it reads (the opening message among
// them). The strings of whole blocks are checked against Python's zlib in
// text_block_test.py.
#include "build/build_settings.h"
#include "build/option_string.h"
#include "build/text_block.h"
#include "command/text_files.h"
#include "deflate.h"
#include "messages.h"
#include "program.h"
#include "sfxformat.h"
#include "ui/message_loader.h"

#include "recording_seam.h"
#include "temp_folder.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// The settings, options and window handle are globals, so this fixture puts them back before and
// after each test. Tests that loop over cases call Reset themselves, because otherwise one case
// would inherit the settings of the one before.
class Composing : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    Reset();
  }
  void TearDown() override {
    // Runs before the base class is torn down, the reverse of the order in SetUp.
    Reset();
    BuilderTest::TearDown();
  }
  // The settings as the builder's start leaves them before its parse.
  void Reset() {
    reset_build_settings();
    build_options = BuildOptions{};
    // Set after the general reset, which would overwrite it. The value 1 yields the token "-lg", 0
    // yields "-le".
    build_settings.language = 1;
    // A case with an open wizard sets this handle, and load_message_file behaves differently while
    // it is not null.
    main_window = nullptr;
    seam.boxes.clear();
  }
  std::string Options() {
    // One byte more than the limit, for the terminator. A result of 0 means the string did not
    // fit; the text returned instead matches no expected string, so the failure shows up in the
    // comparison.
    char out[kOptionStringLimit + 1];
    return build_option_string(out, sizeof out) != 0 ? out : "(too long)";
  }
  TempFolder folder_;
};

// The first case gives the string of untouched settings; the others state only what differs from
// it. The wait name "_isdel" is compared as a whole and without regard to case: "_DeLiS" becomes
// "-ishield", while "_isdel2" stays an ordinary "-wait".
TEST_F(Composing, TheOptionStringHoldsItsTokensInTheirOrder) {
  BuildSettings& s = build_settings;
  BuildOptions& o = build_options;
  struct Case {
    std::function<void()> set;
    const char* options;
  } cases[] = {
      {[] {}, "-win32 -lg -overwrite"},
      {[&] { s.wait_name = L"_isdel"; }, "-win32 -ishield -lg -overwrite"},
      {[&] { s.wait_name = L"_DeLiS"; }, "-win32 -ishield -lg -overwrite"},
      {[&] { s.wait_name = L"_isdel2"; }, "-win32 -wait _isdel2 -lg -overwrite"},
      {[&] {
         // Sets nearly every option at once to fix the order of the tokens. The dialog text comes
         // from a named file and gives "-t*"; the about text has no file and gives a bare "-a".
         // The command comes last and keeps its double blank, since everything behind "-c "
         // belongs to it.
         s.option_3_given = 1;
         s.add_section = 0;
         s.installer = 1;
         s.dialog_text_file = L"d.txt";
         strcpy(s.dialog_text, "Bitte warten");
         strcpy(s.about_text, "Getippt");
         s.icon_file = L"x.ico";
         strcpy(s.opening_message, "Hallo");
         s.message_buttons = 1;
         s.message_okcancel = 1;
         s.title_given = 1;
         s.window_title = 1;
         s.wait_name = L"prog";
         s.language = 0;
         s.argv0 = s.no_crc = s.auto_extract = s.silent = s.option_k_given = 1;
         o.comment_file = L"c.txt";
         s.default_folder = L"C:\\Ziel";
         s.overwrite = 0;
         s.spanning = 1;
         s.span_drive = L'A';
         s.wipe_disk = 1;
         s.command = L"setup.exe  /q";
       },
       "-3 -win32 -noac -setup -t* -a -i* -mokcancel -sta -wait prog -le -argv0 -nocrc -auto "
       "-silent -k -z* -d* -nooverwrite -spanzip A: -wipedisk -c setup.exe  /q"},
      {[&] {
         // A stub of one's own replaces "-win32" by "-f" and its path, and "-noac" is absent
         // although add_section is 0. The title without window_title gives "-st" instead of
         // "-sta", and span_exe turns "-spanzip" into "-spanexe".
         o.external_stub = 1;
         o.external_stub_path = L"C:\\Stubs\\eigener.exe";
         s.add_section = 0;
         s.about_file = L"a.txt";
         strcpy(s.about_text, "Aus der Datei");
         strcpy(s.opening_message, "Frage?");
         s.message_buttons = 1;
         o.message_option_given = 1;
         s.title_given = 1;
         s.spanning = 1;
         s.span_exe = 1;
         s.span_drive = L'B';
       },
       "-f C:\\Stubs\\eigener.exe -a* -myesno* -st -lg -overwrite -spanexe B:"},
      // A text named but empty gives no token.
      {[&] { s.about_file = L"a.txt"; s.message_file = L"m.txt"; },
       "-win32 -lg -overwrite"},
  };
  for (const Case& c : cases) {
    // Must come before the case's own settings, since it wipes them.
    Reset();
    c.set();
    EXPECT_EQ(c.options, Options());
  }
}

TEST_F(Composing, TheOptionStringNeverPasses511Characters) {
  build_options.external_stub = 1;
  build_options.external_stub_path = L"C:\\stub.exe";
  // "-f C:\stub.exe -lg -overwrite -c " is 33 characters.
  build_settings.command = FidString(std::wstring(478, L'x').c_str());
  char out[kOptionStringLimit + 1];
  // 33 + 478 = 511, the longest string allowed. One more letter in the command gives 512 and is
  // refused.
  EXPECT_EQ(511u, build_option_string(out, sizeof out));
  EXPECT_EQ(511u, strlen(out));
  build_settings.command = FidString(std::wstring(479, L'x').c_str());
  // Shows that a refused string leaves the start of the buffer alone.
  memset(out, 0x55, sizeof out);
  EXPECT_EQ(0u, build_option_string(out, sizeof out));
  EXPECT_EQ(0x55, uint8_t(out[0]));

  // The text block refuses such a build with a box.
  uint8_t block[4096];
  // The command of 479 letters is still set, so the refusal comes from the option string and not
  // from the size of the block.
  EXPECT_EQ(0u, lay_out_text_block(block, sizeof block));
  EXPECT_EQ((std::vector<std::string>{
                "Die Optionen der selbstextrahierenden Datei sind l\xe4nger als 511 Zeichen."}),
            box_texts());
}

// The standard edition ends the program at the first blank or at the closing quote and drops the
// blanks before the parameters. The installer edition keeps the whole command, quotes included, as
// the program and leaves the parameters empty. There only a bare "install.inf" keeps the two
// flags: "setup.inf /q" and a command that merely ends in "x.inf" lose them.
TEST_F(Composing, TheCommandSplitsIntoProgramAndParametersByEdition) {
  struct Case {
    uint8_t installer;
    const wchar_t* command;
    const char* program;
    const char* parameters;
    uint8_t shell_execute, install_verb;
  } cases[] = {
      {0, L"liesmich.txt", "liesmich.txt", "", 1, 0},
      {0, L"\"mein text.txt\"  /p x", "mein text.txt", "/p x", 1, 0},
      {0, L"treiber.inf", "treiber.inf", "", 1, 1},
      {0, L"TREIBER.INF /x", "TREIBER.INF", "/x", 1, 1},
      {0, L"", "", "", 0, 0},
      {1, L"setup.exe /s", "setup.exe /s", "", 0, 0},
      {1, L"\"my setup.exe\" x.inf", "\"my setup.exe\" x.inf", "", 0, 0},
      {1, L"install.inf", "install.inf", "", 1, 1},
      {1, L"setup", "setup", "", 0, 0},
      {1, L"setup.inf /q", "setup.inf /q", "", 0, 0},
  };
  for (const Case& c : cases) {
    Reset();
    build_settings.installer = c.installer;
    // Both start at 1, so an expected 0 proves that split_command cleared the flag.
    build_settings.shell_execute = build_settings.install_verb = 1;
    char out[600];
    memset(out, 0x55, sizeof out);
    const uint32_t written = split_command(out, sizeof out, FidString(c.command));
    // Both strings are written with their terminators, hence + 2: "mein text.txt" and "/p x" give
    // 13 + 4 + 2 = 19.
    EXPECT_EQ(strlen(c.program) + strlen(c.parameters) + 2, written) << c.command;
    EXPECT_STREQ(c.program, out) << c.command;
    // The parameters start right behind the program's terminator, even when they are empty.
    EXPECT_STREQ(c.parameters, out + strlen(out) + 1) << c.command;
    EXPECT_EQ(c.shell_execute, build_settings.shell_execute) << c.command;
    EXPECT_EQ(c.install_verb, build_settings.install_verb) << c.command;
  }
  char out[600];
  // An opening quote without its closing one is refused with a box. The last case has left
  // installer at 1, so this runs as the installer edition.
  EXPECT_EQ(0u, split_command(out, sizeof out, FidString(L"\"setup.exe /s")));
  EXPECT_EQ(1u, seam.boxes.size());
}

TEST_F(Composing, TrailingWhiteSpaceLeavesTheCommand) {
  FidString command(L"setup.exe /s \t ");
  trim_trailing_blanks(&command);
  EXPECT_TRUE(command == L"setup.exe /s");
  // A string of nothing but blanks must shrink to empty, without running past its start.
  FidString blanks(L"   ");
  trim_trailing_blanks(&blanks);
  EXPECT_EQ(0, blanks.GetLength());
}

// Bytes that do not compress: each adds about one byte to the stream.
std::vector<uint8_t> noise(uint32_t length, uint32_t seed = 12345) {
  std::vector<uint8_t> bytes(length);
  // A fixed seed gives the same bytes in every run, so the lengths found with them stay the same.
  uint32_t state = seed;
  for (uint8_t& b : bytes) {
    // Unsigned arithmetic wraps at 32 bits, which this generator relies on.
    state = state * 1103515245 + 12345;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
    b = uint8_t(state >> 16);
  }
  return bytes;
}

// Noise whose stream is exactly `target` bytes long; empty when none of the
// tries is.
std::vector<uint8_t> noise_compressing_to(uint32_t target) {
  std::vector<uint8_t> out(kTextBlockOutputRoom);
  for (uint32_t seed = 1; seed < 20; ++seed) {
    // The compressed length cannot be computed beforehand, so lengths around the target are tried
    // one by one. The target must be at least 200, or the subtraction wraps.
    for (uint32_t length = target - 200; length < target + 50; ++length) {
      const std::vector<uint8_t> block = noise(length, seed);
      // compress_to_memory counts 6 bytes more than compress_text_block reports for the same
      // input, and the limits apply to the smaller number.
      if (compress_to_memory(out.data(), uint32_t(out.size()), block.data(), length) ==
          target + 6)
        return block;
    }
  }
  return {};
}

// The box of a block beyond its limit ("komprimiert " for the stream's).
std::string too_long(const char* which, uint32_t length, uint32_t limit) {
  // The literal is split after \xf6 because a hex escape takes in all hex digits that follow, and
  // the "c" of "chstens" is one.
  return "Die Texte der selbstextrahierenden Datei sind zu lang: " + std::string(which) +
         std::to_string(length) + " Byte, erlaubt sind h\xf6" + "chstens " +
         std::to_string(limit) + " Byte.";
}

// Both limits are inclusive: a block exactly at the limit passes, one byte more returns 0 with a
// box naming the actual length and the limit. The two kinds of input separate the limits, since
// repeated text stays small when compressed and noise does not.
TEST_F(Composing, TheBlockKeepsTheLimitsOfItsEdition) {
  struct Case {
    bool installer;
    uint32_t compressed, inflated;
  } cases[] = {{true, kInstCompressedLimit, kInstInflatedLimit},
               {false, kStdCompressedLimit, kStdInflatedLimit}};
  uint8_t stream[4096];
  for (const Case& c : cases) {
    // Repeated text: the inflated limit comes first.
    const std::vector<uint8_t> text(c.inflated + 1, 'a');
    seam.boxes.clear();
    EXPECT_GT(compress_text_block(text.data(), c.inflated, c.installer, stream, sizeof stream),
              0u);
    EXPECT_EQ(0u,
              compress_text_block(text.data(), c.inflated + 1, c.installer, stream, sizeof stream));
    EXPECT_EQ((std::vector<std::string>{too_long("", c.inflated + 1, c.inflated)}), box_texts());

    // Noise: the compressed limit.
    seam.boxes.clear();
    const std::vector<uint8_t> at_limit = noise_compressing_to(c.compressed);
    const std::vector<uint8_t> over = noise_compressing_to(c.compressed + 1);
    // An empty vector means the search found no fitting noise. The test must stop there, since
    // going on would check the wrong thing.
    ASSERT_FALSE(at_limit.empty());
    ASSERT_FALSE(over.empty());
    EXPECT_EQ(c.compressed, compress_text_block(at_limit.data(), uint32_t(at_limit.size()),
                                                c.installer, stream, sizeof stream));
    EXPECT_TRUE(seam.boxes.empty());
    EXPECT_EQ(0u, compress_text_block(over.data(), uint32_t(over.size()), c.installer, stream,
                                      sizeof stream));
    EXPECT_EQ((std::vector<std::string>{too_long("komprimiert ", c.compressed + 1, c.compressed)}),
              box_texts());
  }
}

TEST_F(Composing, TheStreamIsAppendedOrNothingIsWritten) {
  const std::string path = folder_.MakeFile("new.exe", "STUB");
  strcpy(build_settings.opening_message, "Willkommen");
  // Opening leaves the file position at 0, in front of "STUB".
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  const uint32_t length = write_text_block(file);
  EXPECT_GT(length, 0u);
  // Only a stream placed behind the four bytes of "STUB" gives this size; one written from
  // position 0 would overwrite them.
  EXPECT_EQ(4 + length, GetFileSize(file, nullptr));

  // Texts that hardly compress pass the standard edition's limit.
  std::string text;
  // Maps each byte to 0x21 to 0x7E or 0xA0 to 0xFF, 94 + 96 = 190 values. No zero byte can end a
  // text early, and no ordinary blank or control character appears.
  for (uint8_t b : noise(1300)) text += char(b % 190 < 94 ? '!' + b % 190 : 0xA0 + b % 190 - 94);
  // The four texts take consecutive parts of the noise, 512 + 256 + 260 + 256 = 1284 of the 1300
  // bytes, so no part repeats another and helps the compression.
  memcpy(build_settings.opening_message, text.data(), 512);
  memcpy(build_settings.about_text, text.data() + 512, 256);
  build_settings.default_folder = FidString(text.substr(768, 260).c_str(), CodePage::kAnsi);
  build_settings.command = FidString(text.substr(1028, 256).c_str(), CodePage::kAnsi);
  EXPECT_EQ(0u, write_text_block(file));
  // The size is unchanged, so the limit is checked before the first byte is written.
  EXPECT_EQ(4 + length, GetFileSize(file, nullptr));
  ASSERT_EQ(1u, seam.boxes.size());
  // Compares only the beginning, since the length named in the box depends on how well the noise
  // compresses.
  EXPECT_EQ(0u, seam.boxes[0].text.find("Die Texte der selbstextrahierenden Datei sind zu lang"));
  CloseHandle(file);
}

// Size goes in as the room in the buffer and comes back as the bytes read, but only on success;
// after a failure it still holds the room. Ten bytes fit a room and a limit of ten. The file of 40
// bytes fails on whichever of the two is 32.
TEST_F(Composing, ReadTextFileResultsAndTheirBoxes) {
  const std::string fits = folder_.MakeFile("fits.txt", std::string(10, 'f'));
  const std::string large = folder_.MakeFile("large.txt", std::string(40, 'l'));
  struct Case {
    const std::string path;
    uint32_t room, limit;
    TextFileResult result;
    uint32_t size_after;
  } cases[] = {
      {fits, 32, 16, kTextFileRead, 10},
      {fits, 10, 10, kTextFileRead, 10},
      {large, 32, 64, kTextFileLargerThanBuffer, 32},
      {large, 64, 32, kTextFileOverLimit, 64},
      {folder_.path() + "missing.txt", 32, 32, kTextFileMissing, 32},
  };
  for (const Case& c : cases) {
    // As large as the largest room of the table, so no case can write past it.
    char buffer[64] = {};
    uint32_t size = c.room;
    EXPECT_EQ(c.result,
              read_text_file(FidString(c.path.c_str(), CodePage::kAnsi), buffer, &size, c.limit))
        << c.path;
    EXPECT_EQ(c.size_after, size) << c.path;
  }

  const FidString name(L"x.txt");
  // Indexed by the result code, with entry 0 unused. Only the text for code 4 contains the limit
  // passed in.
  const char* message_of[] = {"", "Eingabedatei 'x.txt' ist zu gro\xdf.",
                              "Eingabedatei 'x.txt' ist zu gro\xdf, um gelesen zu werden.",
                              "Eingabedatei 'x.txt' nicht gefunden",
                              "Eingabedatei 'x.txt' ist zu gro\xdf. Die maximal zul\xe4ssige "
                              "Dateigr\xf6\xdf"
                              "e betr\xe4gt 256 Byte."};
  // 5 and -1 lie outside the table and get the general access error.
  for (int code : {1, 2, 3, 4, 5, -1}) {
    seam.boxes.clear();
    report_text_file_error(name, code, 256);
    EXPECT_EQ((std::vector<std::string>{code <= 4 && code > 0
                                            ? message_of[code]
                                            : "Fehler beim Zugriff auf die Datei 'x.txt'."}),
              box_texts())
        << code;
  }
}

TEST_F(Composing, TheOpeningMessageFile) {
  const std::string archive = folder_.MakeFile("a.zip", "PK");
  // 500 + 13 = 513 characters, one too many. Cutting to 512 drops just the final "c", so the
  // comparison shows exactly where the cut falls.
  const std::string text513 = std::string(500, 'm') + "0123456789abc";
  folder_.MakeFile("m512.txt", text513.substr(0, 512));
  folder_.MakeFile("m513.txt", text513);
  const std::string cut = "Kommentardatei wurde auf 512 Byte gek\xfcrzt";
  const std::string missing = "Name der Mitteilungsdatei ist fehlerhaft oder fehlt";
  struct Case {
    // A named file is used whether or not the wizard is open. Without one, the message stays as it
    // is unless the option was given; then "tarlokse.diz" is read, and its absence is an error.
    // With the wizard open the option empties the message instead, even though the file is there.
    const char* message_file;  // in the folder; null: none named
    bool option_given, diz_present, wizard_open;
    // Cutting a long file still counts as loaded, although it shows a box.
    bool loaded;
    std::string message;  // the message afterwards ("kept": unchanged)
    std::vector<std::string> boxes;
  } cases[] = {
      {"m512.txt", false, false, false, true, text513.substr(0, 512), {}},
      {"m513.txt", false, false, false, true, text513.substr(0, 512), {cut}},
      {nullptr, true, true, false, true, "Aus tarlokse.diz", {}},
      {nullptr, true, false, false, false, "kept", {missing}},
      {"none.txt", false, false, false, false, "kept", {missing}},
      {nullptr, false, true, false, true, "kept", {}},
      {nullptr, true, true, true, true, "", {}},
      {"m512.txt", false, false, true, true, text513.substr(0, 512), {}},
  };
  for (const Case& c : cases) {
    Reset();
    const std::string diz = folder_.path() + "tarlokse.diz";
    // All cases share one folder, so a file made by an earlier case has to be deleted when it
    // should be absent.
    if (c.diz_present)
      folder_.MakeFile("tarlokse.diz", "Aus tarlokse.diz");
    else
      DeleteFileA(diz.c_str());
    // A known text from before the call, so that a failed load can be seen to leave it alone.
    strcpy(build_settings.opening_message, "kept");
    if (c.message_file)
      build_settings.message_file =
          FidString((folder_.path() + c.message_file).c_str(), CodePage::kAnsi);
    build_options.message_option_given = c.option_given;
    if (c.wizard_open)
      main_window = GetDesktopWindow();
    // The archive's path serves only to find the folder in which "tarlokse.diz" is looked for.
    EXPECT_EQ(c.loaded, load_message_file(FidString(archive.c_str(), CodePage::kAnsi)))
        << (c.message_file ? c.message_file : "(none)") << c.option_given << c.diz_present;
    EXPECT_EQ(c.message, build_settings.opening_message);
    EXPECT_EQ(c.boxes, box_texts());
  }
  // Without an archive there is no folder to look for "tarlokse.diz" in.
  Reset();
  build_options.message_option_given = 1;
  strcpy(build_settings.opening_message, "kept");
  EXPECT_TRUE(load_message_file(FidString()));
  EXPECT_STREQ("kept", build_settings.opening_message);
}

TEST_F(Composing, SavedTextsReadBackAsTheyWere) {
  const std::string archive = folder_.MakeFile("a.zip", "PK");
  strcpy(build_settings.opening_message, "Neue Mitteilung\r\nZeile 2");
  // No message file is named, so the text has to land where load_message_file looks when only the
  // option was given.
  save_message_text(FidString(archive.c_str(), CodePage::kAnsi));
  // Emptied so that the text compared below can only come from the file.
  build_settings.opening_message[0] = 0;
  build_options.message_option_given = 1;
  EXPECT_TRUE(load_message_file(FidString(archive.c_str(), CodePage::kAnsi)));
  EXPECT_STREQ("Neue Mitteilung\r\nZeile 2", build_settings.opening_message);

  build_settings.about_file = FidString((folder_.path() + "about.txt").c_str(), CodePage::kAnsi);
  strcpy(build_settings.about_text, "Info");
  save_about_text();
  build_settings.about_text[0] = 0;
  // Returns a TextFileResult, unlike load_message_file, which returns true or false.
  EXPECT_EQ(kTextFileRead, load_about_text());
  EXPECT_STREQ("Info", build_settings.about_text);

  build_settings.dialog_text_file =
      FidString((folder_.path() + "no\\such\\d.txt").c_str(), CodePage::kAnsi);
  save_dialog_text();
  // The list is compared as a whole, so it also proves that the saves and loads before this one
  // showed no box. The folder "no\\such" does not exist, which makes the opening fail.
  EXPECT_EQ((std::vector<std::string>{"Die ausgew\xe4hlte Datei konnte nicht ge\xf6"
                                      "ffnet werden."}),
            box_texts());
}

}  // namespace

// The archive's validation: its name, the engine's word on the end record
// (a fake engine answers as each case asks; the real engine's answers for
// real archives come with the build), the scan's notes that lead to
// questions, the .EXE that an existing file may replace, and the build
// entry's catch of a refused scan.
#include "build/archive_scan.h"
#include "build/archive_validation.h"
#include "build/build_entry.h"
#include "build/build_settings.h"
#include "build/stub_choice.h"
#include "engine_host/engine_binding.h"
#include "messages.h"
#include "program.h"
#include "ui/message_loader.h"
#include "zip_format.h"

#include "recording_seam.h"
#include "temp_folder.h"
#include "zip_fixture.h"

#include <string>
#include <vector>

namespace {

// The message resource itself is the printf format, so this suits only messages whose sole
// placeholder takes the path. Text beyond 599 characters is cut by the buffer.
std::string text_of(uint32_t message, const std::string& path) {
  char text[600];
  snprintf(text, sizeof text, load_string_resource(message), path.c_str());
  return text;
}

// Settings, options and scan state are globals, so the fixture puts them back to their defaults
// around each test and binds the fake engine in between. Its two hooks steer the engine's answer
// and read back the archive name the engine received.
class Validation : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    // A failed assertion here leaves SetUp at once, and googletest then skips the test's body but
    // still runs TearDown.
    ASSERT_TRUE(bind_engine(FidString(fake_engine_path("ok").c_str(), CodePage::kAnsi)));
    // The hooks are looked up in engine_module, so the engine must be bound before this. FARPROC
    // has another signature, hence the cast to the one under which the hook is called.
    answer_ = reinterpret_cast<void (*)(int, int)>(
        reinterpret_cast<void*>(GetProcAddress(engine_module, "fake_check_multi_volume_answers")));
    last_archive_ = reinterpret_cast<const char* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(engine_module, "fake_check_multi_volume_archive")));
    ASSERT_NE(nullptr, answer_);
    // An answer of 1 with disk 0 is the pair that validation accepts, so tests that never call
    // answer_ get past the engine's check.
    answer_(1, 0);
    Reset();
  }

  void TearDown() override {
    // The handle must be closed before Reset, which overwrites scan_state and would lose the only
    // reference to it.
    close_scan_handle();
    release_engine();
    Reset();
    BuilderTest::TearDown();
  }

  // Tests also call this between cases. It leaves seam.box_answer, the engine's answer and the
  // files in the folder as they are, so a case sets its box answer itself.
  void Reset() {
    reset_build_settings();
    build_options = BuildOptions{};
    scan_state = ScanState{};
    seam.boxes.clear();
  }

  // The archive's file in the folder; its full path.
  std::string Archive(const std::string& name, const std::string& content) {
    return folder_.MakeFile(name, content);
  }

  // With asking set, a yes to replacing the .EXE is remembered in scan_state.replace_agreed;
  // without it, the question is worded differently and a yes is not remembered.
  bool Validate(const std::string& path, bool asking = false) {
    return validate_archive(FidString(path.c_str(), CodePage::kAnsi), asking);
  }

  std::string Exe() const { return build_settings.exe.HasText() ? build_settings.exe.GetAnsi() : ""; }

  // The path ends in a separator, since the tests append file names to it directly.
  TempFolder folder_;
  // Takes the engine's answer, then the disk number it reports.
  void (*answer_)(int, int) = nullptr;
  const char* (*last_archive_)() = nullptr;
};

// Boxes are never cleared within this test, so the list at its end also proves that the accepted
// names added none.
TEST_F(Validation, TheNameGetsZipWhenItHasNoExtensionAndNoOther) {
  const std::string archive = Archive("a.zip", zip_of({"readme.txt"}));
  const std::string base = folder_.path() + "a";
  EXPECT_TRUE(Validate(base));
  EXPECT_EQ(archive, build_settings.archive.GetAnsi());
  EXPECT_EQ(base + ".exe", Exe());
  // The engine must receive the completed name "a.zip", not the "a" that was passed in.
  EXPECT_EQ(archive, last_archive_());
  EXPECT_TRUE(box_texts().empty());

  // The extension may be in either case. The .7z file holds a proper zip, so its refusal can rest
  // only on the name.
  Archive("b.ZIP", zip_of({"readme.txt"}));
  EXPECT_TRUE(Validate(folder_.path() + "b.ZIP"));
  Archive("c.7z", zip_of({"readme.txt"}));
  EXPECT_FALSE(Validate(folder_.path() + "c.7z"));
  EXPECT_FALSE(Validate(folder_.path() + "missing.zip"));
  // CON is a device name in Windows, and it is refused as a bad name rather than reported as a
  // missing file.
  EXPECT_FALSE(Validate(folder_.path() + "con.zip"));
  EXPECT_EQ((std::vector<std::string>{
                "Der Archivname muss auf .ZIP enden",
                "\"" + folder_.path() + "missing.zip\" konnte nicht gefunden werden.  EXE-Datei "
                "wurde nicht erstellt",
                "Fehler im Archivnamen."}),
            box_texts());
}

// The archive stays the same in each case, so only the engine's answer and disk decide: 1 with
// disk 2 is the last part of a set, 1 with disk 0 is whole.
TEST_F(Validation, TheEngineMustFindTheEndRecordOnDisk0) {
  const std::string archive = Archive("a.zip", zip_of({"readme.txt"}));
  struct Case {
    int answer, disk;
    bool valid;
    uint32_t message;  // 0: no box
  } cases[] = {{0, -1, false, MSG_NOT_WHOLE_ARCHIVE},
               {1, 2, false, MSG_LAST_PART_OF_SET},
               {1, 0, true, 0}};
  for (const Case& c : cases) {
    seam.boxes.clear();
    answer_(c.answer, c.disk);
    EXPECT_EQ(c.valid, Validate(archive)) << c.answer << " " << c.disk;
    // Comparing the whole list also fails on an extra box, which a look at the first entry would
    // miss.
    EXPECT_EQ(c.message ? std::vector<std::string>{load_string_resource(c.message)}
                        : std::vector<std::string>{},
              box_texts());
  }
}

// Only the archive's base name survives: Daten.zip from the temp folder with drive A gives
// "A:\Daten.exe".
TEST_F(Validation, SpanningPutsTheExeOnTheDrivesRootButNotTheArchive) {
  const std::string archive = Archive("Daten.zip", zip_of({"readme.txt"}));
  build_settings.spanning = 1;
  build_settings.span_drive = L'A';
  EXPECT_TRUE(Validate(archive));
  EXPECT_EQ("A:\\Daten.exe", Exe());
  // The first character of the full path is its drive letter. In lower case it must still match,
  // so for an archive on C: the test sets 'c'.
  build_settings.span_drive = wchar_t(tolower(archive[0]));
  EXPECT_FALSE(Validate(archive));
  EXPECT_EQ((std::vector<std::string>{load_string_resource(MSG_ARCHIVE_ON_SPAN_DRIVE)}),
            box_texts());
}

// The question comes only when setup.ins is there, _isdel.exe is not, the installer setting is on
// and the call is not the wizard's. Each row after the first two takes away one of these
// conditions, with IDNO waiting so that an unwanted question would also fail the validation.
TEST_F(Validation, AnInstallationWithSetupInsButNoIsdelIsAskedAbout) {
  const std::string unsupported = Archive("ins.zip", zip_of({"data.z", "SETUP.INS"}));
  const std::string supported = Archive("both.zip", zip_of({"_ISDEL.EXE", "setup.ins"}));
  struct Case {
    // A reference, so the two path strings must outlive the table.
    const std::string& archive;
    uint8_t installer;
    bool wizard;
    int answer;
    bool valid, asked;
  } cases[] = {
      {unsupported, 1, false, IDNO, false, true}, {unsupported, 1, false, IDYES, true, true},
      {unsupported, 0, false, IDNO, true, false}, {unsupported, 1, true, IDNO, true, false},
      {supported, 1, false, IDNO, true, false},
  };
  for (const Case& c : cases) {
    Reset();
    build_settings.installer = c.installer;
    seam.box_answer = c.answer;
    const FidString path(c.archive.c_str(), CodePage::kAnsi);
    EXPECT_EQ(c.valid, c.wizard ? validate_archive_from_wizard(path) : validate_archive(path, false))
        << c.archive;
    // This has to be fatal, because the lines below index the first box.
    ASSERT_EQ(c.asked ? 1u : 0u, seam.boxes.size()) << c.archive;
    if (c.asked) {
      EXPECT_EQ(load_string_resource(MSG_UNSUPPORTED_INSTALLER), seam.boxes[0].text);
      // The second button is the default, so pressing Enter declines the unsupported installer.
      EXPECT_EQ(UINT(MB_YESNO | MB_DEFBUTTON2 | MB_ICONSTOP), seam.boxes[0].style);
    }
  }
}

// The hint depends on state kept between validations, so the steps build on each other and their
// order matters.
TEST_F(Validation, TheEncryptionHintComesOnceUntilTheScanStateIsReset) {
  const std::string archive = Archive("enc.zip", zip_of({"a.txt"}, kFlagEncrypted));
  const std::vector<std::string> hint = {load_string_resource(MSG_ENCRYPTED_ARCHIVE)};
  EXPECT_TRUE(Validate(archive));
  EXPECT_EQ(hint, box_texts());
  EXPECT_EQ(UINT(MB_OK | MB_ICONINFORMATION), seam.boxes[0].style);
  EXPECT_EQ(1, build_settings.encrypted);
  EXPECT_TRUE(Validate(archive));
  // The list still holds a single hint, so the second validation added no box.
  EXPECT_EQ(hint, box_texts());
  reset_scan_state();
  EXPECT_TRUE(Validate(archive));
  EXPECT_EQ(2u, seam.boxes.size());
  Reset();
  // Reset has just forgotten the earlier hint, so the silence that follows is due to assume_yes
  // alone.
  build_options.assume_yes = 1;
  EXPECT_TRUE(Validate(archive));
  EXPECT_TRUE(seam.boxes.empty());
}

// Each row gives the starting state, the user's answer, and then the expected result, boxes and
// remembered agreement. An agreement is newly recorded only for asking, yes and a file not in use;
// an earlier agreement or assume_yes skips the question altogether.
TEST_F(Validation, AnExistingExeIsAskedAboutOrReplaced) {
  const std::string archive = Archive("a.zip", zip_of({"readme.txt"}));
  const std::string exe = folder_.path() + "a.exe";
  const std::string replace = text_of(MSG_REPLACE_EXE, exe);
  const std::string in_use = text_of(MSG_EXE_IN_USE, exe);
  const std::string question = "Datei \"" + exe + "\" existiert bereits. Ersetzen?";
  const std::string not_deleted = "EXE-Datei konnte nicht gel\xf6scht werden";
  struct Case {
    bool asking, agreed, assume_yes, in_use;
    int answer;
    bool valid;
    std::vector<std::string> boxes;
    bool agreed_after;
  } cases[] = {
      {true, false, false, false, IDYES, true, {replace}, true},
      {true, false, false, false, IDNO, false, {replace}, false},
      {true, false, false, true, IDYES, false, {replace, in_use}, false},
      {false, false, false, false, IDYES, true, {question}, false},
      {false, false, false, false, IDNO, false, {question}, false},
      {false, true, false, false, IDNO, true, {}, true},
      {false, false, true, false, IDNO, true, {}, false},
      {false, false, true, true, IDNO, false, {not_deleted}, false},
  };
  for (const Case& c : cases) {
    Reset();
    folder_.MakeFile("a.exe", "MZ");
    // Must follow Reset, which replaces the whole scan_state.
    scan_state.replace_agreed = c.agreed;
    build_options.assume_yes = c.assume_yes;
    seam.box_answer = c.answer;
    // A share mode of 0 denies every other open, deletion included, for as long as the handle
    // lives. That is how the .EXE counts as in use.
    HANDLE held = c.in_use ? CreateFileA(exe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                         nullptr)
                           : INVALID_HANDLE_VALUE;
    const std::string where = std::string(c.asking ? "asking " : "") +
                              (c.agreed ? "agreed " : "") + (c.assume_yes ? "-y " : "") +
                              (c.in_use ? "in use " : "") + (c.answer == IDYES ? "yes" : "no");
    EXPECT_EQ(c.valid, Validate(archive, c.asking)) << where;
    // Closed within the round, because the next one writes a.exe again.
    if (held != INVALID_HANDLE_VALUE)
      CloseHandle(held);
    EXPECT_EQ(c.boxes, box_texts()) << where;
    // The failed deletion is an error box and not a question, so its style is left out of this
    // check.
    if (!c.boxes.empty() && c.boxes[0] != not_deleted) {
      EXPECT_EQ(UINT(MB_YESNO | MB_ICONQUESTION), seam.boxes[0].style) << where;
    }
    // Two boxes arise only when the user agreed and the file then proved to be in use.
    if (c.boxes.size() == 2) {
      EXPECT_EQ(UINT(MB_OK), seam.boxes[1].style) << where;
    }
    // The .EXE stays in every case: a build replaces it only once its new
    // file is whole.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(exe.c_str())) << where;
    EXPECT_EQ(c.agreed_after, scan_state.replace_agreed) << where;
  }
}

// The entry is matched in any case, but the command keeps the archive's own spelling, "Setup.Exe".
TEST_F(Validation, OnlyTheWizardsPageTakesSetupExeAsTheCommand) {
  const std::string archive = Archive("a.zip", zip_of({"docs/", "Setup.Exe"}));
  EXPECT_TRUE(Validate(archive));
  EXPECT_FALSE(build_settings.command.IsValid());
  EXPECT_TRUE(validate_archive_from_wizard(FidString(archive.c_str(), CodePage::kAnsi)));
  EXPECT_TRUE(build_settings.command == L"Setup.Exe");
  // The mark for the wizard must be off again after the call, or a later plain validation would
  // run as the wizard's.
  EXPECT_FALSE(scan_state.for_wizard_page);
  // A command that is already set wins over the one found in the archive.
  build_settings.command = L"other.exe";
  EXPECT_TRUE(validate_archive_from_wizard(FidString(archive.c_str(), CodePage::kAnsi)));
  EXPECT_TRUE(build_settings.command == L"other.exe");
}

TEST_F(Validation, ARefusedScanIsCaughtWithItsFileClosed) {
  // Four stray bytes move the first header away from offset 0. The fake engine still accepts the
  // archive, so the refusal comes from the scan.
  const std::string bad = Archive("bad.zip", "XXXX" + zip_of({"readme.txt"}));
  const std::vector<std::string> refusal = {"Erwarteter Zip-Header nicht gefunden"};
  // The wizard's page forgets the archive.
  EXPECT_FALSE(validate_archive_from_wizard(FidString(bad.c_str(), CodePage::kAnsi)));
  EXPECT_EQ(refusal, box_texts());
  EXPECT_FALSE(build_settings.archive.HasText());
  EXPECT_FALSE(build_settings.exe.HasText());
  EXPECT_EQ(INVALID_HANDLE_VALUE, scan_state.handle);

  // The build's own validation throws to the build entry, which closes it.
  Reset();
  // The exception leaves the scan's file open. Whoever catches it has to close the file, which
  // this test does by hand two lines on.
  EXPECT_THROW(Validate(bad), int);
  EXPECT_NE(INVALID_HANDLE_VALUE, scan_state.handle);
  close_scan_handle();
  build_settings.archive = FidString(bad.c_str(), CodePage::kAnsi);
  EXPECT_EQ(0, run_build(nullptr));
  EXPECT_EQ(INVALID_HANDLE_VALUE, scan_state.handle);
  // One box comes from the direct validation and one from run_build; Reset had removed the
  // wizard's.
  EXPECT_EQ(2u, seam.boxes.size());
}

// The archive is valid, so the build gets past validation and stops only where it needs the stub.
TEST_F(Validation, ABuildWithoutTheStubsResourceStopsOnInternalError1) {
  build_settings.archive =
      FidString(Archive("a.zip", zip_of({"readme.txt"})).c_str(), CodePage::kAnsi);
  EXPECT_EQ(0, run_build(nullptr));
  EXPECT_EQ((std::vector<std::string>{"Interner Fehler 1"}), box_texts());
}

TEST_F(Validation, TheAuthorsStubIsReadWhole) {
  // Distinct first and last bytes make a read that loses either end show up in the comparison.
  std::string stub(100 * 1024, 'S');
  stub[0] = 'M';
  stub.back() = 'E';
  const std::string path = Archive("stub.exe", stub);
  build_options.external_stub = 1;
  build_options.external_stub_path = FidString(path.c_str(), CodePage::kAnsi);
  build_options.external_stub_size = int32_t(stub.size());
  StubImage image;
  ASSERT_TRUE(load_stub_image(&image));
  EXPECT_EQ(stub, std::string(reinterpret_cast<const char*>(image.data), image.size));

  // The file has shrunk since the option took its size; it has gone.
  build_options.external_stub_size = int32_t(stub.size() + 1);
  // The size is now one byte more than the file holds, so the read falls short. After the deletion
  // the open itself fails, which gives the second message.
  EXPECT_FALSE(load_stub_image(&image));
  DeleteFileA(path.c_str());
  EXPECT_FALSE(load_stub_image(&image));
  // The literal is split after \xf6 because the "ff" that follows would otherwise be read as part
  // of the hex escape.
  EXPECT_EQ((std::vector<std::string>{"Fehler beim Lesen des externen Headers",
                                      "Header konnte nicht ge\xf6"
                                      "ffnet werden."}),
            box_texts());
}

}  // namespace

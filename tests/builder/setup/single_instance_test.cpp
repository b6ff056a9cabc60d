// The hand-over to a running builder against a frame of this test that
// records what reaches it, the first run's terms and the make-EXE question,
// and the post-install step, its dialogs answered from a second thread;
// the registry roots redirected.
#include "program.h"
#include "resource_ids.h"
#include "setup/main_archiver.h"
#include "setup/settings.h"
#include "setup/single_instance.h"

#include "dialog_driver.h"
#include "recording_seam.h"
#include "registry_redirect.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

const std::string kBuilder = "SOFTWARE\\Korvane\\Tarlok Self-Extractor";
const std::string kMainArchiver = "SOFTWARE\\Korvane\\Tarlok";
// The box texts are compared as ANSI bytes, so umlauts are written as hex escapes. Such an escape
// runs on over any hex digit after it; here it ends at the "t" of "später". A letter from a to f
// in that place would need a split literal.
const char kBusy[] = "Tarlok Self-Extractor ist ausgelastet. Bitte versuchen Sie es sp\xe4ter erneut.";

struct Received {
  std::string how;  // "atom" or "copydata"
  uintptr_t number;  // wParam of the message, dwData of the copy
  std::string path;
};

// Global because a window procedure gets no pointer to the fixture. SetUp() empties it, and a test
// with several hand-overs empties it again before each one, so that index 0 is the current
// message.
std::vector<Received> received;

// Takes the path in both forms of the hand-over and copies it into `received` before returning,
// since the memory behind a WM_COPYDATA is valid only while that message is handled.
LRESULT CALLBACK frame_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kHandOverMessage) {
    // Larger than the 255 characters a global atom's name can hold, so the name cannot be cut off
    // here.
    char path[300] = {};
    GlobalGetAtomNameA(static_cast<ATOM>(lparam), path, sizeof path);
    // The atom belongs to the receiver once the message has arrived. Without this call it would
    // stay in the global atom table, and the GlobalFindAtomA() check of the test below would find
    // it.
    GlobalDeleteAtom(static_cast<ATOM>(lparam));
    received.push_back({"atom", wparam, path});
    return 0;
  }
  if (message == WM_COPYDATA) {
    const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // The length comes from cbData and not from a search for the zero, so a terminating zero that
    // was sent along shows up in the recorded path and can be checked.
    received.push_back({"copydata", data->dwData,
                        std::string(static_cast<const char*>(data->lpData), data->cbData)});
    return TRUE;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

class HandOverTest : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    received.clear();
    WNDCLASSA frame_class = {};
    frame_class.lpfnWndProc = frame_proc;
    frame_class.hInstance = GetModuleHandleA(nullptr);
    frame_class.lpszClassName = "TkHandOverFrame";
    // The result is not checked: the class stays registered after a test, so a later call in the
    // same process fails and the first registration goes on serving.
    RegisterClassA(&frame_class);
  }
  void TearDown() override {
    // The frames must be gone before the next test, or its find_running_builder() would meet a
    // leftover window.
    for (HWND window : windows_) DestroyWindow(window);
    BuilderTest::TearDown();
  }

  // Makes a window that passes for a running builder. What marks it is the property named
  // kProgramTitle, whose value says whether the frame can take an archive.
  HWND frame(intptr_t property) {
    HWND window = CreateWindowExA(0, "TkHandOverFrame", "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  10, 10, 200, 100, nullptr, nullptr, GetModuleHandleA(nullptr),
                                  nullptr);
    // The property holds a small number in the place of a handle; nothing is opened and nothing
    // has to be closed for it.
    SetPropA(window, kProgramTitle, reinterpret_cast<HANDLE>(property));
    windows_.push_back(window);
    return window;
  }

  // Empties this thread's queue and returns at once when nothing is left, where GetMessageA()
  // would wait. Messages sent from elsewhere are delivered during the peek too.
  void pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }

  std::vector<HWND> windows_;
};

TEST_F(HandOverTest, NoRunningBuilderMeansThisOneGoesOn) {
  EXPECT_EQ(nullptr, find_running_builder());
  EXPECT_EQ(HandOver::kNoRunningBuilder, hand_over_archive(FidString(L"C:\\A.ZIP")));
  EXPECT_FALSE(bring_running_builder_to_front());
  EXPECT_TRUE(seam.boxes.empty());
}

TEST_F(HandOverTest, AWaitingFrameGetsThePathByAtomOrByCopy) {
  HWND window = frame(kFrameWaitsForArchive);
  EXPECT_EQ(window, find_running_builder());
  EXPECT_TRUE(bring_running_builder_to_front());
  // Paths of 8.3 names, as the builder's short archive names are.
  std::string folders = "C:";
  while (folders.size() < 300) folders += "\\ABCDEFGH";
  // 255 and 256 lie on either side of the longest atom name, where the hand-over changes from atom
  // to copy. The shortest path is 6 characters of folders and 6 of name: "C:\ABC" and "\A.ZIP"
  // give 12.
  for (size_t length : {12u, 255u, 256u, 260u}) {
    received.clear();
    std::string path = folders.substr(0, length - 6) + "\\A.ZIP";
    ASSERT_EQ(length, path.size());
    EXPECT_EQ(HandOver::kHandedOver,
              hand_over_archive(FidString(path.c_str(), CodePage::kAnsi)));
    // A posted message reaches frame_proc() only through this loop, so the count has to come after
    // it.
    pump();
    ASSERT_EQ(1u, received.size()) << length;
    if (length <= 255) {
      EXPECT_EQ("atom", received[0].how);
      EXPECT_EQ(1u, received[0].number);
      EXPECT_EQ(path, received[0].path);
      EXPECT_EQ(0, GlobalFindAtomA(path.c_str())) << "the receiver deleted it";
    } else {
      EXPECT_EQ("copydata", received[0].how);
      // dwData repeats the number of the hand-over message, which lets a receiver tell this copy
      // from other WM_COPYDATA traffic.
      EXPECT_EQ(uintptr_t(kHandOverMessage), received[0].number);
      EXPECT_EQ(path + std::string(1, '\0'), received[0].path) << "the whole path and its zero";
    }
  }
  EXPECT_TRUE(seam.boxes.empty());
}

TEST_F(HandOverTest, AFrameThatDoesNotWaitOrShowsABoxIsBusy) {
  HWND open = frame(kFrameOpen);
  EXPECT_EQ(HandOver::kRunningBuilderBusy, hand_over_archive(FidString(L"C:\\A.ZIP")));
  // Pumped first, so that the empty list also rules out a message still waiting in the queue.
  pump();
  EXPECT_TRUE(received.empty());
  ASSERT_EQ(1u, seam.boxes.size());
  EXPECT_EQ(kBusy, seam.boxes[0].text);
  // The box belongs to the frame of the running builder, not to the instance that was just
  // started.
  EXPECT_EQ(open, seam.boxes[0].owner);
  EXPECT_EQ("(default)", seam.boxes[0].caption);
  EXPECT_EQ(UINT(MB_OK | MB_ICONSTOP | MB_TASKMODAL), seam.boxes[0].style);
}

// The registry roots redirected, the help file named, and the dialogs of
// the first run answered by a driver.
class FirstRun : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    help_file_path = L"C:\\Kit\\tarlokse.hlp";
    // The kind of the main archiver's settings is remembered between calls. It is forgotten here
    // and in TearDown(), so that no test works with what another one's registry held.
    forget_main_archiver_settings_kind();
  }
  void TearDown() override {
    forget_main_archiver_settings_kind();
    help_file_path = FidString();
    BuilderTest::TearDown();
  }

  // An absent stamp reads as empty text, which the declining test relies on.
  std::string stamp() {
    char text[260];
    read_version_stamp(text);
    return text;
  }

  // The main archiver of the registry kind, of `version`, whose "programs"
  // key is there.
  void main_archiver(const char* version) {
    set_text(HKEY_CURRENT_USER, kMainArchiver + "\\winini", "win32_version", version);
    // The value "other" only brings the key into being; the make-EXE entry itself stays empty.
    set_text(HKEY_CURRENT_USER, kMainArchiver + "\\programs", "other", "1");
  }

  std::string zip2exe() {
    char entry[300];
    read_zip2exe_entry(entry, sizeof entry);
    return entry;
  }

  // As a member it is built before SetUp() and destroyed after TearDown(), so the fixture's own
  // calls run with the roots redirected as well.
  RegistryRedirect redirect;
};

TEST_F(FirstRun, AStampedVersionGoesOnWithoutTheTerms) {
  write_version_stamp("3.0");
  // The driver stands ready to accept, so terms shown by mistake would not hang the test; they
  // would turn the count of steps done from 0 into 1.
  DialogDriver driver({{IDC_TERMS_ACCEPT, IDC_TERMS_ACCEPT}});
  EXPECT_EQ(1, first_run(false));
  EXPECT_EQ(0, driver.Finish());
}

TEST_F(FirstRun, TheTermsOpenWithTheFocusOnHelpAndDecliningEndsTheRun) {
  for (int button : {IDC_TERMS_DECLINE, IDCANCEL}) {
    seam.help_calls.clear();
    int focus = 0;
    HWND shown = nullptr;
    // The driver's callback runs on its own thread, so the thread that owns the dialog has to be
    // noted here for the focus query.
    const DWORD thread = GetCurrentThreadId();
    // Help leaves the dialog open, hence two steps on the same dialog: the first looks at the
    // focus and presses Help, the second closes it.
    DialogDriver driver({{IDC_TERMS_ACCEPT, IDC_TERMS_HELP, false,
                          [&](HWND dialog) {
                            shown = dialog;
                            focus = GetDlgCtrlID(focus_of_thread(thread));
                          }},
                         {IDC_TERMS_ACCEPT, button}});
    EXPECT_EQ(0, first_run(false)) << button;
    EXPECT_EQ(2, driver.Finish());
    EXPECT_EQ(IDC_TERMS_HELP, focus);
    bool topic_shown = false;
    // The list is searched instead of counted, so other help calls may stand beside the one for
    // the topic.
    for (const RecordedHelp& call : seam.help_calls) {
      if (call.data == 889) {
        topic_shown = true;
        EXPECT_EQ(shown, call.caller);
        EXPECT_EQ("C:\\Kit\\tarlokse.hlp", call.file);
      }
    }
    EXPECT_TRUE(topic_shown) << "help topic 889";
    // Declining leaves no stamp, so a later run shows the terms again.
    EXPECT_EQ("", stamp());
    EXPECT_TRUE(seam.boxes.empty());
  }
}

TEST_F(FirstRun, AcceptingTheFirstTimeStampsAndOffersTheMakeExeTool) {
  main_archiver("6.0");
  seam.box_answer = IDNO;
  DialogDriver driver({{IDC_TERMS_ACCEPT, IDC_TERMS_ACCEPT}});
  // 2 means accepted for the first time, 1 that the run goes on, 0 that the terms were declined.
  EXPECT_EQ(2, first_run(false));
  EXPECT_EQ(1, driver.Finish());
  EXPECT_EQ("3.0", stamp());
  ASSERT_EQ(1u, seam.boxes.size());
  EXPECT_EQ(0u, seam.boxes[0].text.find("Tarlok erstellt aus einem"));
  EXPECT_NE(std::string::npos, seam.boxes[0].text.find("Soll Tarlok Self-Extractor dort"));
  EXPECT_EQ(UINT(MB_YESNO | MB_ICONQUESTION), seam.boxes[0].style);
  EXPECT_EQ("", zip2exe()) << "No";

  // Forced again (the post-install step): the terms, but no question.
  seam.boxes.clear();
  DialogDriver again({{IDC_TERMS_ACCEPT, IDC_TERMS_ACCEPT}});
  EXPECT_EQ(1, first_run(true));
  EXPECT_EQ(1, again.Finish());
  EXPECT_TRUE(seam.boxes.empty());
}

TEST_F(FirstRun, TheMakeExeQuestionFollowsTheMainArchiversVersionAndKind) {
  struct Case {
    const char* command;  // the kind by its open command; null: its key
    const char* version;
    bool asked;
  } cases[] = {
      {nullptr, "5.5", false},
      {nullptr, "5.6", false},
      {"C:\\T\\tarlok32.exe %1", "5.6", false},
      {"C:\\T\\tarlok.exe %1", "5.6", true},
      {nullptr, "5.61", true},
      {nullptr, "6.0", true},
      {nullptr, "R6.0", true},
      {"C:\\T\\tarlok32.exe %1", "R5.6", false},
      {nullptr, "10.0", false},
      {nullptr, "", false},
  };
  for (const Case& c : cases) {
    // Every trace of the case before is removed: both registry places, the profile section (a null
    // key name deletes it whole) and the remembered kind. Otherwise a case without a command would
    // still find the open command of its predecessor.
    remove_key(HKEY_CURRENT_USER, "SOFTWARE");
    remove_key(HKEY_CLASSES_ROOT, "tarlok");
    WriteProfileStringA("tarlok", nullptr, nullptr);
    forget_main_archiver_settings_kind();
    seam.boxes.clear();
    if (c.command == nullptr) {
      main_archiver(c.version);
    } else {
      set_text(HKEY_CLASSES_ROOT, "tarlok\\shell\\open\\command", nullptr, c.command);
      // The key follows the program named in the command: "tarlok32.exe" contains "32" and gets
      // "win32_version", "tarlok.exe" gets "version".
      WriteProfileStringA("tarlok", strstr(c.command, "32") ? "win32_version" : "version",
                          c.version);
    }
    offer_make_exe_tool();
    EXPECT_EQ(c.asked ? 1u : 0u, seam.boxes.size()) << c.version << " " << (c.command ? c.command : "");
  }
  // The profile section is not part of the redirected registry, so it is cleared by hand whichever
  // case ends the table.
  WriteProfileStringA("tarlok", nullptr, nullptr);
}

TEST_F(FirstRun, YesEntersTheBuilderAndARunningMainArchiverIsTold) {
  main_archiver("6.0");
  seam.box_answer = IDYES;
  offer_make_exe_tool();
  char module[MAX_PATH];
  GetModuleFileNameA(nullptr, module, sizeof module);
  std::string expected(module);
  // Keeps the backslash: "C:\T\x.exe" becomes "C:\T\", and the entry must name tkbuild.exe there,
  // whatever this test program is called.
  expected.resize(expected.rfind('\\') + 1);
  expected += "tkbuild.exe";
  EXPECT_EQ(expected, zip2exe());
  EXPECT_EQ(1u, seam.boxes.size());

  WNDCLASSA main_class = {};
  main_class.lpfnWndProc = DefWindowProcA;
  main_class.hInstance = GetModuleHandleA(nullptr);
  // The window is never shown; its class is what makes it pass for a running main archiver.
  main_class.lpszClassName = "TarlokWClass";
  RegisterClassA(&main_class);
  HWND running = CreateWindowExA(0, "TarlokWClass", "Tarlok", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
  seam.boxes.clear();
  offer_make_exe_tool();
  // The window goes before its class, since a class with a living window cannot be unregistered.
  DestroyWindow(running);
  UnregisterClassA("TarlokWClass", GetModuleHandleA(nullptr));
  // The question comes first although the entry already exists, and the note about the restart
  // second.
  ASSERT_EQ(2u, seam.boxes.size());
  EXPECT_EQ("Tarlok wird gerade ausgef\xfchrt. Diese \xc4nderungen treten erst nach einem "
            "Neustart von Tarlok in Kraft.",
            seam.boxes[1].text);
  EXPECT_EQ("Tarlok Self-Extractor", seam.boxes[1].caption);
}

TEST_F(FirstRun, ThePostInstallStepRegistersAndEndsByItsDialog) {
  char module[MAX_PATH];
  GetModuleFileNameA(nullptr, module, sizeof module);
  std::string folder(module);
  folder.resize(folder.rfind('\\') + 1);
  // Starting the builder answers 1, closing the dialog 3. Declined terms also answer 3, and then
  // the closing dialog never appears.
  struct Case {
    int dialog;
    int terms_button;
    int button;  // 0: the dialog does not come
    int32_t answer;
  } cases[] = {{IDD_SETUP_COMPLETE, IDC_TERMS_ACCEPT, IDC_START_BUILDER, 1},
               {IDD_SETUP_COMPLETE, IDC_TERMS_ACCEPT, IDCANCEL, 3},
               {IDD_SETUP_COMPLETE_NOR, IDC_TERMS_ACCEPT, IDC_START_BUILDER, 1},
               {IDD_SETUP_COMPLETE_NOR, IDC_TERMS_DECLINE, 0, 3}};
  for (const Case& c : cases) {
    // Emptied so that each case has to register anew. The declined case expects both App Paths
    // entries too: registration does not hang on the terms.
    remove_key(HKEY_LOCAL_MACHINE, "SOFTWARE");
    // Declared before the driver, whose callback writes to it from the other thread, and read only
    // after Finish().
    std::string caption;
    std::vector<DialogDriver::Step> steps = {{IDC_TERMS_ACCEPT, c.terms_button}};
    if (c.button != 0)
      steps.push_back({IDC_START_BUILDER, c.button, true, [&](HWND dialog) {
                         char text[200];
                         GetWindowTextA(dialog, text, sizeof text);
                         caption = text;
                       }});
    DialogDriver driver(steps);
    EXPECT_EQ(c.answer, post_install(c.dialog)) << c.dialog;
    EXPECT_EQ(static_cast<int>(steps.size()), driver.Finish()) << c.dialog;
    if (c.button != 0) {
      EXPECT_EQ("Tarlok Self-Extractor - Installation abgeschlossen", caption);
    }
    for (const char* name : {"TARLOKSE.EXE", "TKBUILD.EXE"}) {
      DWORD type;
      std::string bytes;
      EXPECT_TRUE(raw_value(HKEY_LOCAL_MACHINE,
                            std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") +
                                name,
                            nullptr, &type, &bytes));
      // The raw bytes of the value include its terminating zero.
      EXPECT_EQ(folder + name + std::string(1, '\0'), bytes);
    }
  }
}

}  // namespace

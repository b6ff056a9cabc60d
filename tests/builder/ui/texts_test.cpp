// The builder's texts and boxes: the message loader with its five buffers
// and continuation entries, the error box, the boxes of the utility layer,
// and help through the seam and through HTML Help itself.
#include "messages.h"
#include "program.h"
#include "ui/boxes.h"
#include "ui/help.h"
#include "ui/message_loader.h"

#include "failure_double.h"
#include "recording_seam.h"

#include <string.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using Texts = BuilderTest;

TEST_F(Texts, EntriesBeginningWithAnExclamationMarkJoinTheNext) {
  EXPECT_STREQ("Erster Teil, zweiter Teil", load_string_resource(60001));
  EXPECT_STREQ("ABC", load_string_resource(60010));
  EXPECT_TRUE(seam.boxes.empty());
}

TEST_F(Texts, TheBuildersOwnTextsAreGerman) {
  EXPECT_STREQ("Kein Laufwerk f\xfcr Wechseldatentr\xe4ger auffindbar.",
               load_string_resource(MSG_NO_REMOVABLE_DRIVE));
  EXPECT_STREQ("***** Unerwarteter Win32 API-Fehler: %s\n\nDateiname:%s\nZeile:%d",
               load_string_resource(MSG_API_FAILURE));
}

TEST_F(Texts, ATextOf1024CharactersLoadsAndAContinuationBeyondItIsCut) {
  EXPECT_EQ(std::string(1024, 'x'), load_string_resource(60020));
  EXPECT_TRUE(seam.boxes.empty());
  EXPECT_EQ(std::string(1000, 'a'), load_string_resource(60030));
  ASSERT_EQ(1u, seam.boxes.size());
  EXPECT_EQ("Internal error: string resource too long: 60031", seam.boxes[0].text);
  EXPECT_EQ(nullptr, seam.boxes[0].owner);
  EXPECT_EQ("Tarlok Self-Extractor", seam.boxes[0].caption);
  EXPECT_EQ(UINT(MB_OK | MB_ICONSTOP), seam.boxes[0].style);
}

TEST_F(Texts, AMissingEntryShowsItsBoxAndGivesWhatWasAssembled) {
  EXPECT_STREQ("", load_string_resource(60099));
  EXPECT_STREQ("Ende fehlt", load_string_resource(60040));
  EXPECT_EQ((std::vector<std::string>{"Internal error: string resource not found: 60099",
                                      "Internal error: string resource not found: 60041"}),
            box_texts());
}

TEST_F(Texts, FiveTextsStayValidAndTheSixthCallReusesTheFirstBuffer) {
  const char* texts[6];
  for (int i = 0; i < 6; ++i) texts[i] = load_string_resource(60050 + i);
  EXPECT_STREQ("Zwei", texts[1]);
  EXPECT_STREQ("F\xfcnf", texts[4]);
  EXPECT_EQ(texts[0], texts[5]);
  EXPECT_STREQ("Sechs", texts[0]);
}

TEST_F(Texts, TheErrorBoxFormatsInto600BytesAndIsOwnedByTheMainWindow) {
  main_window = reinterpret_cast<HWND>(0x1234);
  show_error_box("Datei %s fehlt", "a.txt");
  main_window = nullptr;
  ASSERT_EQ(1u, seam.boxes.size());
  EXPECT_EQ("Datei a.txt fehlt", seam.boxes[0].text);
  EXPECT_EQ(reinterpret_cast<HWND>(0x1234), seam.boxes[0].owner);
  EXPECT_EQ(UINT(MB_OK | MB_ICONSTOP), seam.boxes[0].style);
  show_error_box("%s", std::string(599, 'y').c_str());
  EXPECT_INTERNAL_FAILURE(show_error_box("%s", std::string(600, 'y').c_str()), "assert", "boxes");
}

TEST_F(Texts, MessageBoxWithTopicComesToTheForeground) {
  struct Case {
    UINT style;
    UINT shown;
  } cases[] = {
      {MB_OK, MB_OK | 0x10000},
      {MB_YESNO | MB_ICONQUESTION, MB_YESNO | MB_ICONQUESTION | 0x10000},
      {MB_OK | 0x1000, MB_OK | 0x50000},
  };
  for (const Case& c : cases) message_box_with_topic(0, nullptr, "Text", "Titel", c.style);
  ASSERT_EQ(3u, seam.boxes.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cases[i].shown, seam.boxes[i].style) << i;
    EXPECT_EQ(nullptr, seam.boxes[i].owner);
  }
}

TEST_F(Texts, ShowLastErrorShowsTheSystemTextAndNothingForError0) {
  SetLastError(0);
  show_last_error();
  EXPECT_TRUE(seam.boxes.empty());
  SetLastError(ERROR_FILE_NOT_FOUND);
  show_last_error();
  ASSERT_EQ(1u, seam.boxes.size());
  EXPECT_FALSE(seam.boxes[0].text.empty());
  EXPECT_EQ("Tarlok Self-Extractor", seam.boxes[0].caption);
  EXPECT_EQ(UINT(MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND), seam.boxes[0].style);
}

// WinHelp's commands become HTML Help's own: a context number through the
// file's topic map (0x0F), the contents for data 1 (0x01 with data 0), and
// the quit command closes every help window (0x12). HTML Help's command 1
// with a context number as its data would be read as a topic pointer.
TEST_F(Texts, HelpGoesToHtmlHelpWithItsOwnCommands) {
  help_file_path = FidString(L"C:\\TARLOK\\tarlokse.hlp");
  program_folder = FidString(L"C:\\");
  seam.help_window = reinterpret_cast<HWND>(0x55);
  EXPECT_TRUE(show_help_topic(nullptr, kHelpContext, 9999));
  EXPECT_TRUE(show_help_topic(nullptr, kHelpContext, 1));
  EXPECT_FALSE(show_help_topic(nullptr, kHelpOnHelp, 0));
  show_help_topic(nullptr, kHelpContext, 14000);
  show_help_topic(nullptr, kHelpContext, 20000);
  show_help_topic(nullptr, kHelpContext, 15000);
  show_help_topic(nullptr, kHelpFinder, 0);
  show_help_topic(nullptr, kHelpQuit, 0);
  EXPECT_FALSE(show_help_topic(nullptr, 0x101, 108));  // WinHelp's key search: nothing
  EXPECT_INTERNAL_FAILURE(show_help_topic(nullptr, kHelpPartialKey, 0), "assert", "help");

  // Initialised once (the cookie came back nonzero), then one call each.
  ASSERT_EQ(8u, seam.help_calls.size());
  EXPECT_EQ(0x1Cu, seam.help_calls[0].command);
  struct Expected {
    const char* file;
    UINT command;
    DWORD_PTR data;
  } expected[] = {
      {"C:\\TARLOK\\tarlokse.hlp", 0x0F, 9999}, {"C:\\TARLOK\\tarlokse.hlp", 0x01, 0},
      {"(none)", 0x0F, 14000},                  {"(none)", 0x0F, 20000},
      {"C:\\TARLOK\\tarlokse.hlp", 0x0F, 15000}, {"C:\\TARLOK\\tarlokse.hlp", 0x01, 0},
      {"(none)", 0x12, 0},  // closing every help window names no file
  };
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(expected[i].file, seam.help_calls[i + 1].file) << i;
    EXPECT_EQ(expected[i].command, seam.help_calls[i + 1].command) << i;
    EXPECT_EQ(expected[i].data, seam.help_calls[i + 1].data) << i;
  }
  ASSERT_EQ(1u, seam.boxes.size());
  EXPECT_EQ("This function is not supported by HTML help and will be removed from the menu later",
            seam.boxes[0].text);
  EXPECT_EQ("Helpless", seam.boxes[0].caption);
}

struct ClassCount {
  const char* window_class;
  std::atomic<int> count{0};
  bool close;  // posts WM_CLOSE to each window counted
};

BOOL CALLBACK count_window(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<ClassCount*>(param);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  if (IsWindowVisible(window) && strcmp(name, search->window_class) == 0) {
    ++search->count;
    if (search->close)
      PostMessageA(window, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

// The visible windows of the class among those of this thread.
int windows_of_class(const char* window_class) {
  ClassCount search{window_class, {0}, false};
  EnumThreadWindows(GetCurrentThreadId(), count_window, reinterpret_cast<LPARAM>(&search));
  return search.count;
}

// HTML Help itself with the builder's help file (built beside TKBUILD.exe):
// a topic of the file's map opens its window, and the quit command closes
// it; a topic the map lacks opens no window and shows no box (a box that
// came anyway is closed by a watching thread, and counted).
TEST_F(Texts, HtmlHelpShowsMappedTopicsOnly) {
  install_builder_seam(nullptr);
  char module[MAX_PATH];
  GetModuleFileNameA(nullptr, module, sizeof module);
  std::string folder(module);
  folder.resize(folder.rfind('\\') + 1);
  const std::string builder = folder + "..\\builder\\";
  help_file_path = FidString((builder + "tarlokse.hlp").c_str(), CodePage::kAnsi);
  program_folder = FidString(builder.c_str(), CodePage::kAnsi);
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((builder + "tarlokse.hlp").c_str()));

  const DWORD thread = GetCurrentThreadId();
  std::atomic<bool> watching{true};
  ClassCount boxes{"#32770", {0}, true};
  std::thread watcher([&] {
    while (watching) {
      EnumThreadWindows(thread, count_window, reinterpret_cast<LPARAM>(&boxes));
      Sleep(100);
    }
  });
  EXPECT_FALSE(show_help_topic(nullptr, kHelpContext, 4242));
  EXPECT_EQ(0, windows_of_class("HH Parent"));
  EXPECT_TRUE(show_help_topic(nullptr, kHelpContext, 108));
  EXPECT_EQ(1, windows_of_class("HH Parent"));
  show_help_topic(nullptr, kHelpQuit, 0);
  MSG message;
  for (int i = 0; i < 50 && windows_of_class("HH Parent") > 0; ++i) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    Sleep(20);
  }
  EXPECT_EQ(0, windows_of_class("HH Parent"));
  watching = false;
  watcher.join();
  EXPECT_EQ(0, boxes.count.load());
}

}  // namespace

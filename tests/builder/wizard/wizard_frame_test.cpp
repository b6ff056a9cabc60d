// The wizard's frame in the test program: its controls and fonts, page
// switches, a template it cannot build, the busy state, help for every
// page, the property a second builder looks for, and the two ways an
// archive is handed over.
#include "build/build_settings.h"
#include "messages.h"
#include "program.h"
#include "ui/busy_cursor.h"
#include "ui/message_loader.h"
#include "wizard/page_template.h"
#include "wizard/wizard_frame.h"
#include "wizard/wizard_ids.h"
#include "wizard/wizard_pages.h"

#include "wizard_run.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using WizardFrame = WizardTest;

int font_weight(HWND window) {
  LOGFONTA font = {};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font.lfWeight;
}

// The control numbers of a page's template, without the page area.
std::vector<int> template_ids(const char* page) {
  HRSRC found = FindResourceA(program_instance, page, RT_DIALOG);
  std::vector<PageControl> controls;
  read_page_template(LockResource(LoadResource(program_instance, found)),
                     SizeofResource(program_instance, found), &controls);
  std::vector<int> ids;
  for (const PageControl& control : controls)
    if (control.id != IDC_WIZ_PAGE_AREA)
      ids.push_back(control.id);
  return ids;
}

const std::vector<int> kFrameIds = {IDC_WIZ_HELP,   IDC_WIZ_SEPARATOR, IDC_WIZ_BACK,
                                    IDC_WIZ_NEXT,   IDC_WIZ_CLOSE,     IDC_WIZ_PAGE_AREA,
                                    IDC_WIZ_BITMAP, IDC_WIZ_FINISH,    IDC_WIZ_HINT};

std::vector<int> frame_and_page_ids(const char* page) {
  std::vector<int> ids = kFrameIds;
  for (int id : template_ids(page)) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The property of the frame as it is destroyed.
HHOOK destroy_hook = nullptr;
HANDLE property_at_destroy = reinterpret_cast<HANDLE>(-1);
LRESULT CALLBACK watch_destroy(int code, WPARAM wparam, LPARAM lparam) {
  const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code >= 0 && message->message == WM_NCDESTROY && message->hwnd == main_window)
    property_at_destroy = GetPropA(message->hwnd, "Tarlok Self-Extractor");
  return CallNextHookEx(destroy_hook, code, wparam, lparam);
}

TEST_F(WizardFrame, TheFrameOpensOnTheWelcomePageWithItsControlsAndFonts) {
  destroy_hook = SetWindowsHookExA(WH_CALLWNDPROC, watch_destroy, nullptr, GetCurrentThreadId());
  HDC screen = GetDC(nullptr);
  const int height = -(GetDeviceCaps(screen, LOGPIXELSY) * 8 / 72);
  ReleaseDC(nullptr, screen);
  const int result = run_wizard_steps({[&](HWND frame) {
    EXPECT_STREQ("WIZ_WELCOME", current_page_name());
    EXPECT_EQ(frame_and_page_ids("WIZ_WELCOME"), child_ids(frame));
    EXPECT_FALSE(item_visible(frame, IDC_WIZ_PAGE_AREA));
    EXPECT_EQ(IDC_WIZ_NEXT, default_button(frame));
    EXPECT_EQ(uintptr_t(1), uintptr_t(GetPropA(frame, "Tarlok Self-Extractor")));
    EXPECT_EQ(std::string("Tarlok Self-Extractor"), [&] {
      char caption[64] = {};
      GetWindowTextA(frame, caption, sizeof caption);
      return std::string(caption);
    }());
    EXPECT_EQ(FW_BOLD, font_weight(GetDlgItem(frame, IDC_WIZ_NEXT)));
    for (int id : {IDC_WIZ_HELP, IDC_WIZ_BACK, IDC_WIZ_CLOSE, IDC_WIZ_FINISH, IDC_WIZ_HINT})
      EXPECT_EQ(FW_NORMAL, font_weight(GetDlgItem(frame, id))) << id;
    LOGFONTA font = {};
    GetObjectA(reinterpret_cast<HFONT>(SendDlgItemMessageA(frame, IDC_WIZ_NEXT, WM_GETFONT, 0, 0)),
               sizeof font, &font);
    EXPECT_EQ(height, font.lfHeight);
    EXPECT_STREQ("MS Shell Dlg", font.lfFaceName);
    EXPECT_FALSE(item_enabled(frame, IDC_WIZ_BACK));
    EXPECT_FALSE(item_enabled(frame, IDC_WIZ_FINISH));
    EXPECT_EQ(load_string_resource(MSG_WELCOME_TEXT), item_text(frame, IDC_WELCOME_TEXT));
    // The picture sits in its control: the wizard's palette is loaded.
    EXPECT_NE(nullptr, GetDlgItem(frame, IDC_WIZ_BITMAP));
  }});
  UnhookWindowsHookEx(destroy_hook);
  EXPECT_EQ(IDC_WIZ_CLOSE, result);
  EXPECT_EQ(nullptr, property_at_destroy) << "the property outlived the frame";
  EXPECT_EQ(nullptr, main_window);
}

TEST_F(WizardFrame, TwoHundredSwitchesLeaveTheFrameAndTheCurrentPageOnly) {
  run_wizard_steps({[](HWND frame) {
    press(frame, IDC_WIZ_NEXT);
    for (int i = 0; i < 100; ++i) {
      press(frame, IDC_WIZ_NEXT);
      press(frame, IDC_WIZ_BACK);
    }
    EXPECT_STREQ("WIZ_PANEL1", current_page_name());
    EXPECT_EQ(frame_and_page_ids("WIZ_PANEL1"), child_ids(frame));
  }});
}

// A template that cannot be found, is of the extended form, or names a
// class that cannot be created: the box "DLGERR_RESOURCE_PROBLEM" (no
// caption) over the frame, and the page procedure stays the current one.
TEST_F(WizardFrame, APageThatCannotBeBuiltShowsItsBoxAndThePageStays) {
  run_wizard_steps({[&](HWND frame) {
    press(frame, IDC_WIZ_NEXT);
    const std::vector<int> before = child_ids(frame);
    for (const char* name : {"WIZ_NO_SUCH_PAGE", "WIZ_TEST_EXTENDED"}) {
      show_page(name, welcome_page);
      EXPECT_STREQ("WIZ_PANEL1", current_page_name()) << name;
      EXPECT_EQ(before, child_ids(frame)) << name;
    }
    show_page("WIZ_TEST_NO_CLASS", welcome_page);
    EXPECT_STREQ("WIZ_PANEL1", current_page_name());
    ASSERT_EQ(3u, seam.boxes.size());
    for (const RecordedBox& box : seam.boxes) {
      EXPECT_EQ("DLGERR_RESOURCE_PROBLEM", box.text);
      EXPECT_EQ("(default)", box.caption);
      EXPECT_EQ(frame, box.owner);
    }
    // Back and Next still work on what is left.
    press(frame, IDC_WIZ_NEXT);
    EXPECT_STREQ("WIZ_SPANN_CHECK", current_page_name());
  }});
}

TEST_F(WizardFrame, WhileBusyCancelAndCloseAreIgnored) {
  const int result = run_wizard_steps({[](HWND frame) {
    set_busy(true, frame);
    press(frame, IDCANCEL);
    press(frame, IDC_WIZ_CLOSE);
    set_busy(false, frame);
  }, [](HWND frame) {
    EXPECT_TRUE(IsWindow(frame) && IsWindowVisible(frame)) << "closed while busy";
    press(frame, IDCANCEL);
  }});
  EXPECT_EQ(IDCANCEL, result);
}

struct PageHelp {
  const char* page;
  PageProcedure procedure;
  uint16_t topic;
  uint32_t hint;  // 0: empty
};

// Help (105) and F1 on every page ask HTML Help for the page's topic; each
// page shows its hint line. (The build page runs a build when it opens: it
// is left to the tests that build.)
TEST_F(WizardFrame, HelpAndF1ShowEveryPagesTopicAndEachPageItsHint) {
  const PageHelp pages[] = {
      {kWelcomePage, welcome_page, 108, MSG_HINT_HELP},
      {kKindPage, kind_page, 101, MSG_HINT_KIND},
      {kSpanningQuestionPage, spanning_question_page, 117, MSG_HINT_HELP},
      {kSpanningPage, spanning_page, 116, MSG_HINT_SPAN_METHOD},
      {kArchivePage, archive_page, 102, MSG_HINT_ARCHIVE},
      {kMessagePage, message_page, 112, MSG_HINT_TEXT_FILES},
      {kFolderPage, folder_page, 103, 0},
      {kCommandPage, command_page, 104, MSG_HINT_COMMAND},
      {kAboutPage, about_page, 118, MSG_HINT_TEXT_FILES},
      {kIconPage, icon_page, 115, MSG_HINT_HELP},
      {kOptionsPage, options_page, 105, 0},
      {kInstallOptionsPage, install_options_page, 111, 0},
      {kSetupCommandPage, setup_command_page, 109, MSG_HINT_WAIT},
      {kSetupDialogPage, setup_dialog_page, 110, MSG_HINT_TEXT_FILES},
      {kSummaryPage, summary_page, 113, 0},
      {kTestPage, test_page, 107, 0},
      {kDonePage, done_page, 121, 0},
  };
  help_file_path = FidString(L"C:\\TARLOK\\tarlokse.hlp");
  std::vector<WizardStep> steps;
  for (const PageHelp& page : pages) {
    steps.push_back([&page, this](HWND frame) {
      show_page(page.page, page.procedure);
      EXPECT_STREQ(page.page, current_page_name());
      EXPECT_EQ(page.hint ? load_string_resource(page.hint) : "", item_text(frame, IDC_WIZ_HINT))
          << page.page;
      seam.help_calls.clear();
      press(frame, IDC_WIZ_HELP);
      PostMessageA(GetFocus(), WM_KEYDOWN, VK_F1, 1);
    });
    steps.push_back([&page, this](HWND) {
      std::vector<DWORD_PTR> topics;
      for (const RecordedHelp& call : seam.help_calls)
        if (call.command == 0x0F)
          topics.push_back(call.data);
      EXPECT_EQ((std::vector<DWORD_PTR>{page.topic, page.topic}), topics) << page.page;
    });
  }
  run_wizard_steps(steps);
}

// A box open over the frame (a real one, closed by the test's timer): F1
// in it asks for no help.
int box_ticks = 0;
void CALLBACK press_f1_then_ok(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND box = GetLastActivePopup(main_window);
  if (box == main_window)
    return;
  if (++box_ticks == 1) {
    PostMessageA(GetFocus(), WM_KEYDOWN, VK_F1, 1);
    return;
  }
  KillTimer(nullptr, timer);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
}

TEST_F(WizardFrame, F1WithABoxOpenOverTheFrameDoesNothing) {
  run_wizard_steps({[&](HWND frame) {
    seam.help_calls.clear();
    box_ticks = 0;
    SetTimer(nullptr, 0, 50, press_f1_then_ok);
    MessageBoxA(frame, "offen", "Tarlok Self-Extractor", MB_OK);
    EXPECT_EQ(2, box_ticks);
  }, [&](HWND) {
    EXPECT_TRUE(seam.help_calls.empty());
  }});
}

// Message 2024: the atom's path becomes the archive, the atom is deleted,
// the property is 1 again; wparam 1 (the frame waited for it) shows the
// archive page with the path, 0 the kind page. With a window open over the
// frame, message 4080 and the page stays.
TEST_F(WizardFrame, AnArchiveHandedOverByAtomOpensItsPage) {
  ATOM atoms[3] = {};
  HWND popup = nullptr;
  run_wizard_steps({
      [&](HWND frame) {
        set_frame_property(kFrameWaitsForArchive);
        atoms[0] = GlobalAddAtomA("C:\\Kits\\tool.zip");
        PostMessageA(frame, WM_WIZ_HAND_OVER, 1, atoms[0]);
      },
      [&](HWND frame) {
        EXPECT_STREQ("WIZ_GETFILE", current_page_name());
        EXPECT_EQ("C:\\Kits\\tool.zip", item_text(frame, IDC_ARCHIVE_NAME));
        EXPECT_STREQ("C:\\Kits\\tool.zip", build_settings.archive.GetAnsi());
        char text[64];
        EXPECT_EQ(0u, GlobalGetAtomNameA(atoms[0], text, sizeof text)) << "the atom stayed";
        EXPECT_EQ(uintptr_t(1), uintptr_t(GetPropA(frame, "Tarlok Self-Extractor")));
        atoms[1] = GlobalAddAtomA("C:\\Kits\\other.zip");
        PostMessageA(frame, WM_WIZ_HAND_OVER, 0, atoms[1]);
      },
      [&](HWND frame) {
        EXPECT_STREQ("WIZ_PANEL1", current_page_name());
        EXPECT_STREQ("C:\\Kits\\other.zip", build_settings.archive.GetAnsi());
        popup = CreateWindowExA(0, "Static", "offen", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, frame,
                                nullptr, nullptr, nullptr);
        atoms[2] = GlobalAddAtomA("C:\\Kits\\third.zip");
        PostMessageA(frame, WM_WIZ_HAND_OVER, 1, atoms[2]);
      },
      [&](HWND frame) {
        EXPECT_STREQ("WIZ_PANEL1", current_page_name());
        EXPECT_STREQ("C:\\Kits\\other.zip", build_settings.archive.GetAnsi());
        char text[64];
        EXPECT_EQ(0u, GlobalGetAtomNameA(atoms[2], text, sizeof text)) << "the atom stayed";
        ASSERT_EQ(1u, seam.boxes.size());
        EXPECT_EQ(load_string_resource(MSG_CANNOT_OPEN_NOW), seam.boxes[0].text);
        EXPECT_EQ("Tarlok Self-Extractor", seam.boxes[0].caption);
        EXPECT_EQ(frame, seam.boxes[0].owner);
        DestroyWindow(popup);
      },
  });
}

LRESULT copy_data(HWND frame, ULONG_PTR kind, const std::string& bytes) {
  COPYDATASTRUCT data = {kind, DWORD(bytes.size()), const_cast<char*>(bytes.data())};
  return SendMessageA(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

// WM_COPYDATA carries paths that no atom holds: dwData 2024 and the ANSI
// path with its NUL count as message 2024 with wparam 1. A text longer than
// 260 characters, without its NUL, or of another kind is refused (FALSE).
TEST_F(WizardFrame, AnArchiveHandedOverByCopyDataKeepsItsWholePath) {
  std::string path = "C:\\" + std::string(251, 'k') + "\\a.zip";
  ASSERT_EQ(260u, path.size());
  run_wizard_steps({[&](HWND frame) {
    EXPECT_EQ(FALSE, copy_data(frame, 2024, path + "x" + std::string(1, '\0')));
    EXPECT_EQ(FALSE, copy_data(frame, 2024, path));
    EXPECT_EQ(FALSE, copy_data(frame, 2025, path + std::string(1, '\0')));
    EXPECT_STREQ("WIZ_WELCOME", current_page_name());
    EXPECT_EQ(TRUE, copy_data(frame, 2024, path + std::string(1, '\0')));
    EXPECT_STREQ("WIZ_GETFILE", current_page_name());
    EXPECT_EQ(path, build_settings.archive.GetAnsi());
    EXPECT_EQ(path, item_text(frame, IDC_ARCHIVE_NAME));
  }});
}

}  // namespace

// The build, test and done pages with the fake engine and the builder's
// stubs: the build page while the build runs (its title, buttons and
// meter) and for at least 250 ms, Stopp back to the summary with nothing
// written, Close ending the wizard once the build has stopped, and the
// test page after a build.
#include "build/build_settings.h"
#include "engine_host/engine_callbacks.h"
#include "messages.h"
#include "resource_ids.h"
#include "ui/message_loader.h"
#include "wizard/wizard_frame.h"
#include "wizard/wizard_ids.h"
#include "wizard/wizard_pages.h"

#include "wizard_run.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using FinalPages = WizardTest;

std::string text(uint32_t message) { return load_string_resource(message); }

bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// An archive of one stored entry of `size` zero bytes, most of it a hole
// in the file: the fake engine copies it a mebibyte at a time and asks for
// Cancel after each.
std::string sparse_archive(const std::string& path, uint32_t size) {
  const std::string name = "zeros";
  std::string local(30, '\0'), central(46, '\0'), end(22, '\0');
  auto put = [](std::string* s, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) (*s)[at + i] = char(value >> (8 * i));
  };
  put(&local, 0, 0x04034B50, 4);
  put(&local, 4, 10, 2);
  put(&local, 18, size, 4);
  put(&local, 22, size, 4);
  put(&local, 26, uint32_t(name.size()), 2);
  local += name;
  put(&central, 0, 0x02014B50, 4);
  put(&central, 4, 10, 2);
  put(&central, 6, 10, 2);
  put(&central, 20, size, 4);
  put(&central, 24, size, 4);
  put(&central, 28, uint32_t(name.size()), 2);
  central += name;
  put(&end, 0, 0x06054B50, 4);
  put(&end, 8, 1, 2);
  put(&end, 10, 1, 2);
  put(&end, 12, uint32_t(central.size()), 4);
  put(&end, 16, uint32_t(local.size()) + size, 4);
  std::ofstream out(path, std::ios::binary);
  out << local;
  out.seekp(std::streamoff(local.size()) + size);
  out << central << end;
  return path;
}

// The summary of a standard edition for `archive`, checked and ready.
void to_summary(HWND frame, const std::string& archive) {
  show_page(kArchivePage, archive_page);
  SetDlgItemTextA(frame, IDC_ARCHIVE_NAME, archive.c_str());
  press(frame, IDC_WIZ_NEXT);
  ASSERT_STREQ("WIZ_GETDIZ", current_page_name());
  show_page(kSummaryPage, summary_page);
}

TEST_F(FinalPages, TheBuildPageWhileItBuildsThenTheTestPage) {
  const std::string archive = Archive("tool.zip");
  const std::string exe = folder_.path() + "tool.exe";
  DWORD start = 0;
  run_wizard_steps({
      [&](HWND frame) {
        to_summary(frame, archive);
        start = GetTickCount();
        PostMessageA(frame, WM_COMMAND, IDC_WIZ_NEXT, 0);
      },
      {[](HWND frame) { return FindWindowExA(frame, nullptr, "Meter", nullptr) != nullptr; },
       [&](HWND frame) {
        EXPECT_STREQ("WIZ_BUILD", current_page_name());
        char title[600];
        snprintf(title, sizeof title, text(MSG_BUILDING).c_str(), exe.c_str());
        EXPECT_EQ(title, item_text(frame, IDC_PAGE_TEXT));
        EXPECT_FALSE(item_enabled(frame, IDC_WIZ_BACK));
        EXPECT_FALSE(item_enabled(frame, IDC_WIZ_NEXT));
        EXPECT_TRUE(item_enabled(frame, IDC_WIZ_FINISH));
        EXPECT_EQ(text(MSG_STOP), item_text(frame, IDC_WIZ_FINISH));
      }},
      on_page("WIZ_TEST", [&](HWND frame) {
        EXPECT_GE(GetTickCount() - start, 250u);
        EXPECT_TRUE(exists(exe));
        EXPECT_EQ(nullptr, FindWindowExA(frame, nullptr, "Meter", nullptr));
        char built[1024];
        snprintf(built, sizeof built, text(MSG_FILE_BUILT).c_str(), exe.c_str());
        EXPECT_EQ(built, item_text(frame, IDC_TEST_TEXT));
        EXPECT_TRUE(item_checked_now(frame, IDC_TEST_RUN));
        EXPECT_FALSE(item_enabled(frame, IDC_WIZ_FINISH));
        EXPECT_EQ(text(MSG_FINISH), item_text(frame, IDC_WIZ_FINISH));
        // Without the test the done page starts nothing.
        CheckDlgButton(frame, IDC_TEST_RUN, BST_UNCHECKED);
        press(frame, IDC_WIZ_NEXT);
        EXPECT_STREQ("WIZ_DONE", current_page_name());
        press(frame, IDC_WIZ_BACK);
        EXPECT_STREQ("WIZ_TEST", current_page_name());
        press(frame, IDC_WIZ_BACK);
        EXPECT_STREQ("WIZ_GENERIC", current_page_name());
      }),
  });
  EXPECT_TRUE(seam.boxes.empty()) << seam.boxes.front().text;
}

// Stopp while the archive is copied: the summary again with every button
// enabled and Finish named back, and no file; Close: the wizard ends once
// the build has returned, and no file either. An archive handed over while
// the build runs is refused (4080): its page would take the build's away.
TEST_F(FinalPages, StoppReturnsToTheSummaryCloseEndsTheWizard) {
  const std::string archive = sparse_archive(folder_.path() + "big.zip", 64 << 20);
  const std::string exe = folder_.path() + "big.exe";
  // The engine copies the archive (its progress shown on the build page).
  const auto copying = [](HWND frame) {
    return std::string("WIZ_BUILD") == current_page_name() && progress_window == frame;
  };
  run_wizard_steps({
      [&](HWND frame) {
        to_summary(frame, archive);
        PostMessageA(frame, WM_COMMAND, IDC_WIZ_NEXT, 0);
      },
      {copying, [&](HWND frame) {
        SendMessageA(frame, WM_WIZ_HAND_OVER, 1, GlobalAddAtomA("C:\\Kits\\other.zip"));
        EXPECT_STREQ("WIZ_BUILD", current_page_name()) << "a hand-over took the build's page";
        press(frame, IDC_WIZ_FINISH);
        EXPECT_STREQ("WIZ_BUILD", current_page_name()) << "Stopp left the page at once";
      }},
      on_page("WIZ_GENERIC", [&](HWND frame) {
        std::vector<std::string> boxes = TakeBoxes();
        EXPECT_EQ(1, std::count(boxes.begin(), boxes.end(), text(MSG_CANNOT_OPEN_NOW)));
        EXPECT_STREQ(archive.c_str(), build_settings.archive.GetAnsi());
        EXPECT_FALSE(exists(exe));
        for (int id : {IDC_WIZ_BACK, IDC_WIZ_NEXT, IDC_WIZ_FINISH})
          EXPECT_TRUE(item_enabled(frame, id)) << id;
        EXPECT_EQ(text(MSG_FINISH), item_text(frame, IDC_WIZ_FINISH));
      }),
  });
  const int result = run_wizard_steps({
      [&](HWND frame) {
        to_summary(frame, archive);
        PostMessageA(frame, WM_COMMAND, IDC_WIZ_NEXT, 0);
      },
      {copying, [&](HWND frame) {
        press(frame, IDC_WIZ_CLOSE);
        EXPECT_TRUE(IsWindow(frame)) << "the frame went before the build returned";
      }},
  });
  EXPECT_EQ(IDC_WIZ_CLOSE, result);
  EXPECT_FALSE(exists(exe));
}

}  // namespace

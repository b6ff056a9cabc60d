// The order of the pages by Next and by Back for both editions, with and
// without spanning, with and without the icon page (the NT family other
// than version 5.2), and Finish enabled or disabled on each page.
#include "build/build_settings.h"
#include "wizard/wizard_frame.h"
#include "wizard/wizard_ids.h"

#include "wizard_run.h"

#include <string>
#include <vector>

namespace {

struct Walk {
  const char* name;
  bool installer;
  bool spanning;
  DWORD platform, major, minor;
  // Each page from the kind page on, with Finish enabled (+) or not (-).
  std::vector<std::string> pages;
};

const Walk kWalks[] = {
    {"standard", false, false, VER_PLATFORM_WIN32_NT, 6, 1,
     {"-WIZ_WELCOME", "-WIZ_PANEL1", "-WIZ_SPANN_CHECK", "+WIZ_GETFILE", "+WIZ_GETDIZ",
      "+WIZ_GETDIR", "+WIZ_COMMAND", "+WIZ_GETABOUT", "+WIZ_GETICO", "+WIZ_MISC",
      "+WIZ_GENERIC"}},
    {"standard, spanned, NT 5.2", false, true, VER_PLATFORM_WIN32_NT, 5, 2,
     {"-WIZ_WELCOME", "-WIZ_PANEL1", "-WIZ_SPANN_CHECK", "-WIZ_SPANN", "+WIZ_GETFILE",
      "+WIZ_GETDIZ", "+WIZ_GETDIR", "+WIZ_COMMAND", "+WIZ_GETABOUT", "+WIZ_MISC",
      "+WIZ_GENERIC"}},
    {"installation", true, false, VER_PLATFORM_WIN32_NT, 10, 0,
     {"-WIZ_WELCOME", "-WIZ_PANEL1", "-WIZ_SPANN_CHECK", "-WIZ_GETFILE", "-WIZ_GETDIZ",
      "-WIZ_PROMISC", "-WIZ_PROCMD", "+WIZ_PROFILES", "+WIZ_GETABOUT", "+WIZ_GETICO",
      "+WIZ_GENERIC"}},
    {"installation, spanned, Windows 98", true, true, VER_PLATFORM_WIN32_WINDOWS, 4, 10,
     {"-WIZ_WELCOME", "-WIZ_PANEL1", "-WIZ_SPANN_CHECK", "-WIZ_SPANN", "-WIZ_GETFILE",
      "-WIZ_GETDIZ", "-WIZ_PROMISC", "-WIZ_PROCMD", "+WIZ_PROFILES", "+WIZ_GETABOUT",
      "+WIZ_GENERIC"}},
};

std::string page_now(HWND frame) {
  return std::string(item_enabled(frame, IDC_WIZ_FINISH) ? "+" : "-") + current_page_name();
}

class PageOrder : public WizardTest, public ::testing::WithParamInterface<Walk> {};

TEST_P(PageOrder, NextAndBackWalkThePagesOfTheEdition) {
  const Walk& walk = GetParam();
  seam.platform = walk.platform;
  seam.major = walk.major;
  seam.minor = walk.minor;
  reset_build_settings();
  const std::string archive = Archive("tool.zip");
  std::vector<std::string> forward, backward;
  run_wizard_steps({[&](HWND frame) {
    // The answers the pages need to let the walk on: the kind and the
    // spanning chosen on their pages, an archive, a setup command and the
    // setup dialog's text.
    build_settings.archive = FidString(archive.c_str(), CodePage::kAnsi);
    if (walk.installer)
      build_settings.command = FidString(L"setup.exe");
    strcpy(build_settings.dialog_text, "Bitte installieren");
    forward.push_back(page_now(frame));
    for (size_t i = 1; i < walk.pages.size(); ++i) {
      if (std::string(current_page_name()) == "WIZ_PANEL1")
        CheckRadioButton(frame, IDC_KIND_STANDARD, IDC_KIND_INSTALLATION,
                         walk.installer ? IDC_KIND_INSTALLATION : IDC_KIND_STANDARD);
      if (std::string(current_page_name()) == "WIZ_SPANN_CHECK")
        CheckDlgButton(frame, IDC_SPAN_CHECK, walk.spanning ? BST_CHECKED : BST_UNCHECKED);
      press(frame, IDC_WIZ_NEXT);
      forward.push_back(page_now(frame));
    }
    backward.push_back(page_now(frame));
    for (size_t i = 1; i < walk.pages.size(); ++i) {
      press(frame, IDC_WIZ_BACK);
      backward.push_back(page_now(frame));
    }
  }});
  EXPECT_EQ(walk.pages, forward);
  EXPECT_EQ(std::vector<std::string>(walk.pages.rbegin(), walk.pages.rend()), backward);
  EXPECT_TRUE(seam.boxes.empty()) << seam.boxes.front().text;
}

INSTANTIATE_TEST_SUITE_P(Walks, PageOrder, ::testing::ValuesIn(kWalks),
                         [](const ::testing::TestParamInfo<Walk>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             if (isalnum(static_cast<unsigned char>(*c)))
                               name += *c;
                           return name;
                         });

// Finish on the spanning page does nothing; on the standard edition's
// archive page it checks the archive and builds with every other setting
// as it stands.
TEST_F(WizardTest, FinishOnTheSpanningPageDoesNothingOnTheArchivePageItBuilds) {
  const std::string archive = Archive("tool.zip");
  run_wizard_steps({[&](HWND frame) {
    build_settings.archive = FidString(archive.c_str(), CodePage::kAnsi);
    press(frame, IDC_WIZ_NEXT);
    press(frame, IDC_WIZ_NEXT);
    CheckDlgButton(frame, IDC_SPAN_CHECK, BST_CHECKED);
    press(frame, IDC_WIZ_NEXT);
    ASSERT_STREQ("WIZ_SPANN", current_page_name());
    press(frame, IDC_WIZ_FINISH);
    EXPECT_STREQ("WIZ_SPANN", current_page_name());
    press(frame, IDC_WIZ_BACK);
    CheckDlgButton(frame, IDC_SPAN_CHECK, BST_UNCHECKED);
    press(frame, IDC_WIZ_NEXT);
    ASSERT_STREQ("WIZ_GETFILE", current_page_name());
    press(frame, IDC_WIZ_FINISH);
    EXPECT_STREQ("WIZ_TEST", current_page_name());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder_.path() + "tool.exe").c_str()));
    EXPECT_TRUE(TakeBoxes().empty());
  }});
}

}  // namespace

// The shell helpers and the utility layer: name tests, the busy state,
// placement, shortening, StringList, the Explorer wait and the tree
// deletion.
#include "support/explorer.h"
#include "support/file_helpers.h"
#include "support/frame_walk.h"
#include "support/string_list.h"
#include "support/window_utils.h"
#include "ui/busy_cursor.h"

#include "failure_double.h"
#include "recording_seam.h"
#include "temp_folder.h"

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

using ShellHelpers = BuilderTest;

TEST(ShortFileName, EveryComponentMustHaveTheEightThreeForm) {
  struct Case {
    const char* path;
    bool is_short;
  } cases[] = {
      {"ABCDEFGH.TXT", true},   {"C:\\DIR\\FILE.EXE", true}, {"A/B/C.D", true},
      {"NAME", true},           {"ABCDEFGHI.TXT", false},    {"A.B.C", false},
      {"A B.TXT", false},       {"NAME.TEXT", false},        {"C:\\LONGERDIR\\A.TXT", false},
      {"A+B.TXT", false},       {"A[1].TXT", false},         {"X;Y", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.is_short, is_short_file_name(c.path)) << c.path;
}

LRESULT CALLBACK plain_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST_F(ShellHelpers, SettingTheBusyStateTwiceSubclassesTheChildrenOnce) {
  HWND parent = CreateWindowA("STATIC", "parent", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
  HWND child = CreateWindowA("STATIC", "child", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr,
                             nullptr);
  SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(plain_procedure));
  set_busy(true, parent);
  const LONG_PTR busy_procedure = GetWindowLongPtrA(child, GWLP_WNDPROC);
  set_busy(true, parent);
  EXPECT_TRUE(is_busy());
  EXPECT_TRUE(seam.boxes.empty());
  EXPECT_NE(reinterpret_cast<LONG_PTR>(plain_procedure), busy_procedure);
  EXPECT_EQ(busy_procedure, GetWindowLongPtrA(child, GWLP_WNDPROC));
  // The whole 64-bit procedure is kept and given back.
  EXPECT_EQ(reinterpret_cast<HANDLE>(plain_procedure), GetPropA(child, "OrgWndProc"));
  set_busy(false, parent);
  EXPECT_FALSE(is_busy());
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(plain_procedure), GetWindowLongPtrA(child, GWLP_WNDPROC));
  EXPECT_EQ(nullptr, GetPropA(child, "OrgWndProc"));
  EXPECT_EQ(nullptr, GetPropA(child, "OrgWndProc2"));
  DestroyWindow(parent);
}

TEST(PlaceWindow, CentresOnTheWorkAreaAndKeepsInsideItsEdges) {
  RECT area;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  ASSERT_EQ(1024, area.right - area.left) << "the tests' display is 1024 x 768";
  ASSERT_EQ(768, area.bottom - area.top);
  HWND window = CreateWindowA("STATIC", "w", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                              nullptr);
  POINT at;
  place_window(window, nullptr, nullptr, &at, false);
  EXPECT_EQ(312, at.x);
  EXPECT_EQ(234, at.y);

  // A reference near the right and bottom edges: flush with them.
  HWND reference = CreateWindowA("STATIC", "r", WS_POPUP, 900, 700, 200, 100, nullptr, nullptr,
                                 nullptr, nullptr);
  place_window(window, reference, nullptr, &at, true);
  EXPECT_EQ(1024 - 400, at.x);
  EXPECT_EQ(768 - 300, at.y);
  RECT moved;
  GetWindowRect(window, &moved);
  EXPECT_EQ(624, moved.left);
  EXPECT_EQ(400, moved.right - moved.left);

  // And near the left and top edges: never beyond them.
  SetWindowPos(reference, nullptr, -150, -150, 100, 100, SWP_NOZORDER);
  const SIZE size = {200, 100};
  place_window(window, reference, &size, &at, false);
  EXPECT_EQ(0, at.x);
  EXPECT_EQ(0, at.y);
  DestroyWindow(reference);
  DestroyWindow(window);
}

TEST(ShortenForDisplay, TwentyFiveCharactersOrMoreKeepTheLast21) {
  FidString out;
  shorten_for_display(&out, FidString(L"abcdefghijklmnopqrstuvwx"));
  EXPECT_TRUE(out == L"abcdefghijklmnopqrstuvwx");
  shorten_for_display(&out, FidString(L"abcdefghijklmnopqrstuvwxy"));
  EXPECT_TRUE(out == L"...efghijklmnopqrstuvwxy");
}

std::vector<std::string> contents(StringList& list) {
  std::vector<std::string> texts;
  list.Rewind();
  while (const char* text = list.Next()) texts.push_back(text);
  return texts;
}

using Texts = std::vector<std::string>;

TEST(StringListTest, KeepsCopiesInOrderWithACursor) {
  StringList list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_FALSE(list.Rewind());
  EXPECT_EQ(nullptr, list.First());
  list.Append("b");
  list.PushFront("a");
  char changing[] = "c";
  list.Append(changing);
  changing[0] = 'x';
  EXPECT_EQ((Texts{"a", "b", "c"}), contents(list));
  EXPECT_EQ(3, list.Count());
  EXPECT_STREQ("a", list.First());
  EXPECT_STREQ("c", list.Last());
  // At the end the cursor stays on the last node.
  EXPECT_EQ(nullptr, list.Next());
  EXPECT_TRUE(list.SetCurrent("C"));
  EXPECT_EQ((Texts{"a", "b", "C"}), contents(list));

  list.Rewind();
  EXPECT_FALSE(list.SetCurrent("no cursor"));
  list.RemoveCurrent();  // before the first: the first goes
  EXPECT_EQ((Texts{"b", "C"}), contents(list));
  list.Rewind();
  list.Next();
  list.Next();
  list.RemoveCurrent();  // the last: the cursor moves back to "b"
  EXPECT_STREQ("b", list.Last());
  list.Append("d");
  list.Append("e");
  list.RemoveLast();
  list.RemoveFirst();
  EXPECT_EQ((Texts{"d"}), contents(list));
  list.RemoveFirst();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(nullptr, list.Last());
  list.Append("again");
  EXPECT_EQ((Texts{"again"}), contents(list));
  list.Clear();
  EXPECT_EQ(0, list.Count());
}

TEST(Explorer, TheWaitForAnExplorerWindowGivesUpAfterFiveSeconds) {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.lpszClassName = "TkTestCabinet";
  RegisterClassA(&window_class);
  HWND window = CreateWindowA("TkTestCabinet", "Tarlok Testgruppe", WS_OVERLAPPED, 0, 0, 10,
                              10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, window);
  DWORD start = GetTickCount();
  wait_for_explorer_window("Tarlok Testgruppe", "TkTestCabinet");
  DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 4900u);
  EXPECT_LT(waited, 5000u + 2000u);
  DestroyWindow(window);
  start = GetTickCount();
  wait_for_explorer_window("Tarlok Testgruppe", "TkTestCabinet");
  EXPECT_LT(GetTickCount() - start, 1000u);
}

TEST(DeleteFolderTree, EmptiesTheFolderAndRefusesARoot) {
  TempFolder temp;
  temp.MakeFolder("sub");
  temp.MakeFolder("sub\\deep");
  temp.MakeFile("a.txt", "a", FILE_ATTRIBUTE_READONLY);
  temp.MakeFile("sub\\b.txt");
  temp.MakeFile("sub\\deep\\c.txt", "c", FILE_ATTRIBUTE_READONLY);
  const std::string& root = temp.path();
  EXPECT_TRUE(delete_folder_tree(FidString(root.c_str(), CodePage::kAnsi)));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((root + "sub").c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((root + "a.txt").c_str()));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(root.c_str()));
  EXPECT_INTERNAL_FAILURE(delete_folder_tree(FidString(L"C:\\")), "assert", "file_helpers");
}

// The links are made on the Linux side (Wine makes none): links_test.py
// runs this case with TK_LINK_TREE (a folder holding files and links to
// TK_LINK_OUTSIDE) and checks that the outside folder stays whole. (Wine
// follows a link to a folder even when asked to remove it, so there the
// links stay; Windows removes them.)
TEST(DeleteFolderTree, NeverEntersAFolderLink) {
  const char* tree = getenv("TK_LINK_TREE");
  const char* outside = getenv("TK_LINK_OUTSIDE");
  if (tree == nullptr || outside == nullptr)
    GTEST_SKIP() << "run by links_test.py";
  EXPECT_TRUE(delete_folder_tree(FidString(tree, CodePage::kAnsi)));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((std::string(tree) + "\\plain.txt").c_str()));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES,
            GetFileAttributesA((std::string(outside) + "\\keep.txt").c_str()));
}

// Chains of saved frame pointers built in memory: each frame is two words,
// the caller's frame pointer and the return address.
struct Frame {
  uintptr_t saved;
  uintptr_t return_address;
};

std::vector<uintptr_t> walk(const Frame* start) {
  std::vector<uintptr_t> seen;
  const int frames = walk_frame_chain(
      start, [](uintptr_t address, void* out) {
        static_cast<std::vector<uintptr_t>*>(out)->push_back(address);
      },
      &seen);
  EXPECT_EQ(size_t(frames), seen.size());
  return seen;
}

TEST(FrameWalk, IsBoundedAt64FramesAndStopsWhereTheChainTurnsBack) {
  std::vector<Frame> chain(100);
  for (size_t i = 0; i < chain.size(); ++i)
    chain[i] = {i + 1 < chain.size() ? reinterpret_cast<uintptr_t>(&chain[i + 1]) : 0, 0x1000 + i};
  std::vector<uintptr_t> seen = walk(&chain[0]);
  ASSERT_EQ(64u, seen.size());
  EXPECT_EQ(0x1000u, seen[0]);
  EXPECT_EQ(0x1000u + 63, seen[63]);

  // A loop: the third frame points back to the first.
  chain[2].saved = reinterpret_cast<uintptr_t>(&chain[0]);
  EXPECT_EQ((std::vector<uintptr_t>{0x1000, 0x1001, 0x1002}), walk(&chain[0]));
  // A frame that points to itself.
  chain[0].saved = reinterpret_cast<uintptr_t>(&chain[0]);
  EXPECT_EQ((std::vector<uintptr_t>{0x1000}), walk(&chain[0]));
  // The end of the chain.
  chain[0].saved = 0;
  EXPECT_EQ((std::vector<uintptr_t>{0x1000}), walk(&chain[0]));
  EXPECT_TRUE(walk(nullptr).empty());
}

}  // namespace

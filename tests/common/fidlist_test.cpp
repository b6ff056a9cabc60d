/*
 * Builds short lists and checks them through the cursor that FidList walks with: Rewind puts it
 * before the first member, GetNext steps on and hands the member out, and SetCurrent and Remove
 * act where it stands. One helper reads a whole list into a vector, so order and content are
 * compared together.
 */
#include "fidlist.h"

#include "failure_double.h"

#include <string>
#include <vector>

namespace {

// Rewinds first, so the result is complete wherever the cursor stood. The walk moves the cursor to
// the end, so a test that was walking must Rewind again.
std::vector<std::wstring> contents(FidList& list) {
  std::vector<std::wstring> out;
  FidString text;
  list.Rewind();
  while (list.GetNext(&text))
    out.push_back(std::wstring(text.GetData(), size_t(text.GetLength())));
  return out;
}

using Texts = std::vector<std::wstring>;

TEST(FidList, BuildAndWalk) {
  FidList list;
  FidString text;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_FALSE(list.Rewind());
  EXPECT_FALSE(list.GetNext(&text));
  EXPECT_FALSE(list.GetFirst(&text));
  EXPECT_FALSE(list.Remove());
  EXPECT_TRUE(list.Append(FidString(L"b")));
  EXPECT_TRUE(list.AddFirst(FidString(L"a")));
  EXPECT_TRUE(list.Append(FidString(L"c")));
  EXPECT_EQ(3, list.Count());
  EXPECT_EQ((Texts{L"a", L"b", L"c"}), contents(list));
  EXPECT_TRUE(list.GetLast(&text));
  EXPECT_TRUE(text == L"c");
  EXPECT_FALSE(list.GetNext(&text));  // the cursor stands at the last member
  // The cursor stays where it is across Append and AddFirst.
  list.Rewind();
  list.GetNext(&text);
  list.Append(FidString(L"d"));
  list.AddFirst(FidString(L"0"));
  list.GetNext(&text);
  EXPECT_TRUE(text == L"b");
  EXPECT_TRUE(list.SetCurrent(FidString(L"B")));
  EXPECT_EQ((Texts{L"0", L"a", L"B", L"c", L"d"}), contents(list));
  list.Rewind();
  // A rewound cursor stands on no member yet, so there is nothing to replace.
  EXPECT_FALSE(list.SetCurrent(FidString(L"x")));
  EXPECT_TRUE(list.Clear());
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(0, list.Count());
}

TEST(FidList, RemoveWhileWalking) {
  FidList list;
  for (const wchar_t* t : {L"1", L"2", L"3", L"4", L"5"})
    list.Append(FidString(t));
  FidString text;
  // Remove the even members while walking.
  list.Rewind();
  while (list.GetNext(&text))
    if (text == L"2" || text == L"4" || text == L"5")
      list.Remove();
  EXPECT_EQ((Texts{L"1", L"3"}), contents(list));
  list.GetLast(&text);
  EXPECT_TRUE(text == L"3");
  list.Append(FidString(L"6"));
  EXPECT_EQ((Texts{L"1", L"3", L"6"}), contents(list));

  // Rewind, then Remove and GetNext in turn, empties the list.
  list.Rewind();
  int removed = 0;
  // Remove comes before the first GetNext, so the rewound list loses its first member first: 1,
  // then 3, then 6, three removals.
  do {
    EXPECT_TRUE(list.Remove());
    removed++;
  } while (list.GetNext(&text));
  EXPECT_EQ(3, removed);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_FALSE(list.GetLast(&text));
  list.Append(FidString(L"again"));
  EXPECT_EQ((Texts{L"again"}), contents(list));
}

TEST(FidList, NodesLinkThroughListNodeNext) {
  FidList::FidMember a(FidString(L"a")), b(FidString(L"b"));
  a.SetNext(&b);
  EXPECT_EQ(&b, ListNodeNext(&a));
  EXPECT_EQ(nullptr, ListNodeNext(&b));
  // b is destroyed before a, so the link is cleared while both nodes exist.
  a.SetNext(nullptr);
}

}  // namespace

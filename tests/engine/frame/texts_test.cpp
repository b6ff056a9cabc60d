// Message texts over a test string table (texts_test.rc, in this program's
// own resources), the host lookup, and the host printers.
#include "frame/texts.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"

#include "failure_double.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Allocations made by the code under test (malloc is wrapped at link time).
int allocations;

// Keeps a copy of the text, since the pointer handed to a callback may lead into a buffer that is
// used again.
struct Box {
  std::string text;
  bool caption_null;
  unsigned style;
};
std::vector<Box> boxes;
// Coded lines carry their code and plain messages -1, so one list also keeps the order between the
// two kinds.
std::vector<std::pair<int, std::string>> printed;
const char* host_text;  // the host lookup's answer, or null

int TK_CALL record_box(HWND, const char* text, const char* caption, unsigned style) {
  boxes.push_back({text, caption == nullptr, style});
  return IDOK;
}

// strncpy pads a short text with zeros but writes no terminator when the text has size characters
// or more; the caller has to cope with that.
int TK_CALL lookup(unsigned, char* buffer, int size) {
  if (host_text == nullptr) return 0;
  strncpy(buffer, host_text, size_t(size));
  return 1;
}

void TK_CALL record_coded(int code, const char* text) { printed.push_back({code, text}); }
void TK_CALL record_message(const char* text) { printed.push_back({-1, text}); }

class TextsTest : public ::testing::Test {
 protected:
  // The string table is linked into this program, hence its own module. The suppression flag is
  // cleared because one left set would swallow the first coded line of the next test.
  void SetUp() override {
    resource_module = GetModuleHandleW(nullptr);
    string_lookup_hook = lookup;
    zip_host.show_message_box = record_box;
    unzip_host.print_coded_message = record_coded;
    unzip_host.print_message = record_message;
    host_text = nullptr;
    suppress_next_coded_message = false;
    boxes.clear();
    printed.clear();
  }
};

// A leading "!" marks an entry that goes on in the next number: 100 holds "!abc" and 101 "def", so
// message_text(100) gives "abcdef". When the continuation fails, the part already read is kept and
// the box names the failing number, as with 120, which gives "xyz" and complains about 121.
TEST_F(TextsTest, StoredEntriesAndTheirContinuations) {
  struct Case {
    uint32_t number;
    // The umlaut and the sharp s are single bytes. The literal of entry 160 is split before its
    // "e", which would otherwise be read as another hex digit.
    std::string text;
    std::string box;  // "" when none
  } cases[] = {
      {101, "def", ""},
      {100, "abcdef", ""},
      {110, "abcdef", ""},
      {120, "xyz", "Internal error: string resource not found: 121"},
      {130, std::string(512, 'a'), ""},
      {140, "", "Internal error: string resource too long: 140"},
      {150, std::string(300, 'p'), "Internal error: string resource too long: 151"},
      {199, "", "Internal error: string resource not found: 199"},
      {160, "Gr\xF6\xDF" "e", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    boxes.clear();
    EXPECT_EQ(message_text(c.number), c.text);
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      // An ASSERT, because the lines below read boxes[0].
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_TRUE(boxes[0].caption_null);
      EXPECT_EQ(boxes[0].style, 0x10u);
    }
  }
}

// The "!" shows that the continuation mark is honoured in stored entries only. One character is
// then removed, as 511 and the terminator just fill the plain buffer.
TEST_F(TextsTest, AHostTextWinsUnchanged) {
  std::string long_text = "!" + std::string(511, 'h');
  host_text = long_text.c_str();
  EXPECT_EQ(message_text(100), long_text);
  long_text.pop_back();
  EXPECT_EQ(plain_message_text(100), long_text) << "the plain buffer is 512";
  host_text = nullptr;
  EXPECT_EQ(message_text(130), std::string(512, 'a')) << "an answer of 0 falls through";
  EXPECT_TRUE(boxes.empty());
}

// The checks in the middle may allocate themselves, so their share is added to the starting count.
// With 10 before and after the three lookups and 14 after the checks, before becomes 14, and the
// fourth lookup must leave the counter there. One allocation in a lookup would make it 15 against
// 14.
TEST_F(TextsTest, RotatingBuffersAllocateNothing) {
  int before = allocations;
  const char* first = message_text(101);
  const char* second = message_text(100);
  const char* third = message_text(110);
  int after = allocations;
  EXPECT_STREQ(first, "def");
  EXPECT_STREQ(second, "abcdef");
  EXPECT_STREQ(third, "abcdef");
  before += allocations - after;
  const char* fourth = message_text(130);
  EXPECT_EQ(allocations, before);
  EXPECT_EQ(fourth, first);
  // The old pointer now shows the new text: a result lasts for two further calls, and the third
  // overwrites it.
  EXPECT_EQ(std::string(first), std::string(512, 'a'));
}

TEST_F(TextsTest, PlainLookupsKeepThreeTextsAtOnce) {
  const char* a = plain_message_text(100);
  const char* b = plain_message_text(101);
  const char* c = plain_message_text(199);
  EXPECT_STREQ(a, "!abc") << "no continuation";
  EXPECT_STREQ(b, "def");
  EXPECT_STREQ(c, "") << "a missing entry is empty";
  EXPECT_TRUE(boxes.empty());
  const char* d = plain_message_text(130);
  EXPECT_EQ(d, a) << "the fourth takes the first one's buffer";
  EXPECT_EQ(std::string(d), std::string(511, 'a')) << "at most 511 characters";
  EXPECT_STREQ(b, "def");
  EXPECT_STREQ(c, "");
  EXPECT_NE(b, c);
  EXPECT_NE(static_cast<const void*>(b), static_cast<const void*>(message_text(101)))
      << "apart from message_text's buffers";
}

// Fills the buffer to its last byte and still claims success.
int TK_CALL unterminated(unsigned, char* buffer, int size) {
  memset(buffer, 'u', size_t(size));
  return 1;
}

// The same bad answer ends differently: the plain lookup stops the process, while message_text
// cuts the text at 512 characters and carries on.
TEST_F(TextsTest, AnUnterminatedHostTextIsAnOverrun) {
  string_lookup_hook = unterminated;
  EXPECT_INTERNAL_FAILURE(plain_message_text(5), "overrun", "texts.cpp");
  EXPECT_EQ(strlen(message_text(5)), 512u) << "cut at the rotating buffer's end";
}

// Spaces, periods and line breaks go from the end only: the period in "a.zip" and a leading line
// break stay. A line that becomes empty is still handed to the host.
TEST_F(TextsTest, CodedLinesLoseTheirTrailingPunctuation) {
  struct Case {
    const char* format;
    const char* arg;
    std::string expected;
  } cases[] = {
      {"Fehler in %s.\n", "a.zip", "Fehler in a.zip"},
      {"%s", " . .\r\n  ", ""},
      {"\nzeile: %s\r\n", "x", "\nzeile: x"},
      {"%s", "kein Ende", "kein Ende"},
  };
  for (const Case& c : cases) {
    printed.clear();
    EXPECT_EQ(host_print_coded(2, c.format, c.arg), 2);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].first, 2);
    EXPECT_EQ(printed[0].second, c.expected) << c.format;
  }
}

// The flag works once and covers coded lines only. The caller gets its code back even for the
// skipped line, and plain messages keep their line break.
TEST_F(TextsTest, SuppressionSkipsOneCodedLine) {
  suppress_next_coded_message = true;
  EXPECT_EQ(host_print_coded(7, "weg"), 7);
  EXPECT_FALSE(suppress_next_coded_message);
  EXPECT_EQ(host_print_coded(8, "da"), 8);
  host_printf(nullptr, "%d Dateien\n", 3);
  host_print("%s", "fertig");
  ASSERT_EQ(printed.size(), 3u);
  EXPECT_EQ(printed[0], std::make_pair(8, std::string("da")));
  EXPECT_EQ(printed[1], std::make_pair(-1, std::string("3 Dateien\n")));
  EXPECT_EQ(printed[2], std::make_pair(-1, std::string("fertig")));
}

// 100002 characters must arrive in one call, so no fixed buffer may limit the line.
TEST_F(TextsTest, LongLinesAreFormattedWhole) {
  std::string name(100000, 'n');
  host_printf(nullptr, "<%s>", name.c_str());
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].second, "<" + name + ">");
}

}  // namespace

// With the linker's wrap option, calls to malloc go to __wrap_malloc, and __real_malloc is the
// library's own. Both need C linkage, since the linker matches the plain names.
extern "C" void* __real_malloc(size_t size);
// Counts the test's own allocations as well, and must not allocate through malloc itself, or it
// would call itself without end.
extern "C" void* __wrap_malloc(size_t size) {
  allocations++;
  return __real_malloc(size);
}

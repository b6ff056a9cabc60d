// The reader of the pages' classic templates, on templates made byte by
// byte (every field form, every cut), and every page of the builder read
// with the controls its questions need.
#include "program.h"
#include "wizard/page_template.h"

#include "recording_seam.h"

#include <set>
#include <string>
#include <vector>

namespace {

// A classic template, written field by field.
class TemplateBytes {
 public:
  void Word(uint16_t value) {
    bytes_.push_back(uint8_t(value));
    bytes_.push_back(uint8_t(value >> 8));
  }
  void Dword(uint32_t value) {
    Word(uint16_t(value));
    Word(uint16_t(value >> 16));
  }
  void Text(const wchar_t* text) {
    for (; *text; ++text) Word(uint16_t(*text));
    Word(0);
  }
  void Align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  std::vector<uint8_t> bytes_;
};

// Header: style with DS_SETFONT, 4 items, a menu by number, a window
// class by name, a title, 8 points "MS Shell Dlg".
TemplateBytes sample_template() {
  TemplateBytes t;
  t.Dword(DS_SETFONT | WS_CHILD);
  t.Dword(0);
  t.Word(4);
  for (int i = 0; i < 4; ++i) t.Word(0);
  t.Word(0xFFFF);
  t.Word(77);          // menu 77
  t.Text(L"Klasse");   // window class
  t.Text(L"Titel");
  t.Word(8);
  t.Text(L"MS Shell Dlg");
  const struct {
    uint32_t style;
    uint16_t id;
    bool atom;
    uint16_t atom_or_zero;
    const wchar_t* class_name;
    bool ordinal_text;
    const wchar_t* text;
    uint16_t data_size;
  } items[] = {
      {WS_CHILD | BS_PUSHBUTTON, 8102, true, 0x0080, nullptr, false, L"&Weiter \x00fc", 0},
      {WS_CHILD | ES_AUTOHSCROLL, 101, true, 0x0081, nullptr, false, L"", 4},
      {WS_CHILD, 8104, true, 0x0082, nullptr, false, L"Fl\x00e4" L"che", 0},
      {WS_CHILD, 4003, false, 0, L"Meter", true, nullptr, 2},
  };
  for (const auto& item : items) {
    t.Align();
    t.Dword(item.style);
    t.Dword(WS_EX_CLIENTEDGE);
    t.Word(95);
    t.Word(7);
    t.Word(238);
    t.Word(12);
    t.Word(item.id);
    if (item.atom) {
      t.Word(0xFFFF);
      t.Word(item.atom_or_zero);
    } else {
      t.Text(item.class_name);
    }
    if (item.ordinal_text) {
      t.Word(0xFFFF);
      t.Word(5005);
    } else {
      t.Text(item.text);
    }
    t.Word(item.data_size);
    for (int i = 0; i < item.data_size; ++i) t.bytes_.push_back(uint8_t(0xA0 + i));
  }
  return t;
}

TEST(PageTemplate, EveryFieldFormOfTheClassicTemplate) {
  const TemplateBytes t = sample_template();
  std::vector<PageControl> controls;
  ASSERT_TRUE(read_page_template(t.bytes_.data(), t.bytes_.size(), &controls));
  ASSERT_EQ(4u, controls.size());
  EXPECT_EQ("BUTTON", controls[0].class_name);
  EXPECT_EQ("&Weiter \xfc", controls[0].text);
  EXPECT_EQ(8102, controls[0].id);
  EXPECT_EQ(DWORD(WS_CHILD | BS_PUSHBUTTON), controls[0].style);
  EXPECT_EQ((std::vector<LONG>{95, 7, 333, 19}),
            (std::vector<LONG>{controls[0].rect.left, controls[0].rect.top,
                               controls[0].rect.right, controls[0].rect.bottom}));
  EXPECT_EQ(nullptr, controls[0].creation_data);
  EXPECT_EQ("EDIT", controls[1].class_name);
  EXPECT_EQ("", controls[1].text);
  // The creation data is handed over as it lies: its size word first.
  ASSERT_NE(nullptr, controls[1].creation_data);
  const uint8_t* data = static_cast<const uint8_t*>(controls[1].creation_data);
  EXPECT_EQ(4, data[0] | data[1] << 8);
  EXPECT_EQ(0xA0, data[2]);
  EXPECT_EQ("static", controls[2].class_name);
  EXPECT_EQ("Fl\xe4" "che", controls[2].text);
  EXPECT_EQ("Meter", controls[3].class_name);
  EXPECT_EQ("#5005", controls[3].text);
}

TEST(PageTemplate, ACutTheExtendedFormAndAnUnknownAtomAreRefused) {
  const TemplateBytes t = sample_template();
  std::vector<PageControl> controls;
  for (size_t size = 0; size < t.bytes_.size(); ++size)
    EXPECT_FALSE(read_page_template(t.bytes_.data(), size, &controls)) << "cut at " << size;

  TemplateBytes extended = t;
  extended.bytes_[2] = extended.bytes_[3] = 0xFF;  // version 1, 0xFFFF: DLGTEMPLATEEX
  extended.bytes_[0] = 1;
  extended.bytes_[1] = 0;
  EXPECT_FALSE(read_page_template(extended.bytes_.data(), extended.bytes_.size(), &controls));

  TemplateBytes unknown = t;
  // The first item's class atom (0x0080) becomes 0x0086, past COMBOBOX.
  for (size_t i = 0; i + 3 < unknown.bytes_.size(); ++i)
    if (unknown.bytes_[i] == 0xFF && unknown.bytes_[i + 1] == 0xFF &&
        unknown.bytes_[i + 2] == 0x80 && unknown.bytes_[i + 3] == 0x00) {
      unknown.bytes_[i + 2] = 0x86;
      break;
    }
  EXPECT_FALSE(read_page_template(unknown.bytes_.data(), unknown.bytes_.size(), &controls));
}

// Every page of the builder is a classic template holding the page area
// (which the frame skips) and the controls its procedure reads and writes.
TEST(PageTemplate, EveryPageHoldsTheControlsOfItsQuestions) {
  program_instance = GetModuleHandleA(nullptr);
  const struct {
    const char* page;
    std::set<int> controls;
  } pages[] = {
      {"WIZ_WELCOME", {9000, 217, 219, 108}},
      {"WIZ_PANEL1", {104, 106}},
      {"WIZ_SPANN_CHECK", {116, 4001, 224}},
      {"WIZ_SPANN", {116, 4001, 225, 226, 227}},
      {"WIZ_GETFILE", {101, 107, 212}},
      {"WIZ_GETDIZ", {214, 116, 213, 230, 238, 239, 235, 236, 237}},
      {"WIZ_GETDIR", {102}},
      {"WIZ_COMMAND", {109}},
      {"WIZ_GETABOUT", {209, 210, 231}},
      {"WIZ_GETICO", {203, 208, 240}},
      {"WIZ_MISC", {115, 221, 204, 205}},
      {"WIZ_PROMISC", {221, 204, 205}},
      {"WIZ_PROCMD", {109, 215, 220}},
      {"WIZ_PROFILES", {206, 207, 232}},
      {"WIZ_GENERIC", {116}},
      {"WIZ_BUILD", {116, 4001, 4003}},
      {"WIZ_TEST", {9000, 201, 202}},
      {"WIZ_DONE", {116, 228, 229, 223}},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.page);
    HRSRC found = FindResourceA(program_instance, page.page, RT_DIALOG);
    ASSERT_NE(nullptr, found);
    const void* data = LockResource(LoadResource(program_instance, found));
    std::vector<PageControl> controls;
    ASSERT_TRUE(read_page_template(data, SizeofResource(program_instance, found), &controls));
    std::set<int> ids;
    for (const PageControl& control : controls) ids.insert(control.id);
    EXPECT_TRUE(ids.count(8104)) << "no page area";
    for (int id : page.controls) EXPECT_TRUE(ids.count(id)) << "no control " << id;
      // No page control lies outside the page area: the frame would not take
    // it away when the page changes. (A drop-down list's height is its
    // list's; the closed box is one line.)
    for (const PageControl& control : controls) {
      const LONG bottom =
          control.class_name == "COMBOBOX" ? control.rect.top + 14 : control.rect.bottom;
      EXPECT_TRUE(control.rect.left >= 95 && control.rect.top >= 7 && control.rect.right <= 333 &&
                  bottom <= 153)
          << "control " << control.id << " outside the page area";
    }
  }
}

}  // namespace

// Calls by member name on a real automation object of the system (the
// scripting dictionary, which Wine has too): argument order, property
// reads and writes, arrays, and a class that does not exist.
#include <gtest/gtest.h>

#include "disc/automation.h"

namespace {

class Automation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, automation_functions());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override { CoUninitialize(); }
};

void add(AutoObject& dictionary, const wchar_t* key, int32_t item) {
  Variant k, i;
  Variant::Text(k, FidString(key));
  Variant::Long(i, item);
  VARIANT args[] = {*k.get(), *i.get()};
  ASSERT_TRUE(dictionary.Call(L"Add", args, 2)) << std::hex << dictionary.last_result();
}

bool exists(AutoObject& dictionary, const wchar_t* key) {
  Variant k;
  Variant::Text(k, FidString(key));
  return dictionary.CallFlag(L"Exists", k.get(), 1);
}

TEST_F(Automation, MethodsAndPropertiesByName) {
  AutoObject dictionary;
  ASSERT_TRUE(dictionary.Create(L"Scripting.Dictionary"));
  add(dictionary, L"b", 2);
  add(dictionary, L"a", 1);
  EXPECT_EQ(2, dictionary.GetNumber(L"Count", -1));
  EXPECT_TRUE(exists(dictionary, L"a"));
  EXPECT_FALSE(exists(dictionary, L"z"));

  // A property read with an argument: the item under a key.
  Variant key, item;
  Variant::Text(key, FidString(L"b"));
  ASSERT_TRUE(dictionary.Get(L"Item", item, key.get(), 1));
  EXPECT_EQ(2, item.AsNumber(-1));

  // An array of variants, in the order added.
  Variant keys;
  ASSERT_TRUE(dictionary.Call(L"Keys", nullptr, 0, &keys));
  ASSERT_EQ(2, keys.ArrayCount());
  EXPECT_EQ(VT_BSTR, keys.ArrayElement(0)->vt);
  EXPECT_STREQ(L"b", keys.ArrayElement(0)->bstrVal);
  EXPECT_STREQ(L"a", keys.ArrayElement(1)->bstrVal);

  EXPECT_FALSE(dictionary.Call(L"NoSuchMember"));
  EXPECT_TRUE(FAILED(dictionary.last_result()));
}

TEST_F(Automation, APropertyWrittenChangesTheObject) {
  AutoObject dictionary;
  ASSERT_TRUE(dictionary.Create(L"Scripting.Dictionary"));
  Variant text_compare;
  Variant::Long(text_compare, 1);
  ASSERT_TRUE(dictionary.Put(L"CompareMode", text_compare.get()));
  EXPECT_EQ(1, dictionary.GetNumber(L"CompareMode", -1));
  add(dictionary, L"Key", 5);
  EXPECT_TRUE(exists(dictionary, L"KEY"));
}

TEST_F(Automation, AClassThatIsNotThereIsNoObject) {
  AutoObject missing;
  EXPECT_FALSE(missing.Create(L"Tarlok.NoSuchClass"));
  EXPECT_FALSE(missing.IsSet());
  EXPECT_TRUE(FAILED(missing.last_result()));
  EXPECT_EQ(-7, missing.GetNumber(L"Count", -7));
}

}  // namespace

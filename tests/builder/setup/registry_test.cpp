// The registry basics, RegistryValue and the builder's profile sections,
// against this process's HKCU, HKLM and HKCR redirected to empty keys.
#include "program.h"
#include "setup/registry.h"
#include "setup/registry_value.h"
#include "setup/settings.h"
#include "support/explorer.h"

#include "failure_double.h"
#include "recording_seam.h"
#include "registry_redirect.h"

#include <shlobj.h>

#include <string>

namespace {

const std::string kBuilder = "SOFTWARE\\Korvane\\Tarlok Self-Extractor";

// GoogleTest makes a new fixture object for each test, so each one starts with empty roots. Guards
// local to a test body end before this member does.
class Registry : public BuilderTest {
 protected:
  RegistryRedirect redirect;
};

TEST(TerminateRegistryText, AddsAMissingZeroWhereThereIsRoom) {
  // Strings with zeros inside carry their length, because a literal alone would end at its first
  // zero. REG_SZ and REG_EXPAND_SZ gain one zero, a multi-text is filled up to two: "a\0b\0" grows
  // from 4 bytes to 5, an empty one to 2.
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
    DWORD capacity;
    LONG result;
    std::string after;  // the counted bytes afterwards
  } cases[] = {
      {"text without its zero", REG_SZ, "abc", 8, ERROR_SUCCESS, std::string("abc\0", 4)},
      {"text with its zero", REG_SZ, std::string("abc\0", 4), 8, ERROR_SUCCESS,
       std::string("abc\0", 4)},
      {"expandable text without its zero", REG_EXPAND_SZ, "%A%", 4, ERROR_SUCCESS,
       std::string("%A%\0", 4)},
      {"text filling the buffer", REG_SZ, "abcd", 4, ERROR_MORE_DATA, std::string("abcd?", 5)},
      {"a lone zero counts as unterminated", REG_SZ, std::string("\0", 1), 4, ERROR_SUCCESS,
       std::string("\0\0", 2)},
      {"empty multi-text", REG_MULTI_SZ, "", 4, ERROR_SUCCESS, std::string("\0\0", 2)},
      {"empty multi-text, room for one zero", REG_MULTI_SZ, "", 1, ERROR_MORE_DATA, ""},
      {"multi-text with both zeros", REG_MULTI_SZ, std::string("a\0b\0\0", 5), 8, ERROR_SUCCESS,
       std::string("a\0b\0\0", 5)},
      {"multi-text with one zero", REG_MULTI_SZ, std::string("a\0b\0", 4), 8, ERROR_SUCCESS,
       std::string("a\0b\0\0", 5)},
      {"a number is left alone", REG_DWORD, "abcd", 4, ERROR_SUCCESS, "abcd"},
      {"binary data is left alone", REG_BINARY, "ab", 2, ERROR_SUCCESS, "ab"},
  };
  for (const Case& c : cases) {
    BYTE buffer[16];
    // The '?' marks bytes that were not written. When "abcd" fills the capacity of 4, the count
    // rises to 5, the size needed, and the fifth byte must still be '?'. The empty multi-text with
    // room for one zero fails too, but its count stays 0.
    memset(buffer, '?', sizeof buffer);
    memcpy(buffer, c.bytes.data(), c.bytes.size());
    DWORD count = static_cast<DWORD>(c.bytes.size());
    EXPECT_EQ(c.result, terminate_registry_text(buffer, &count, c.capacity, c.type)) << c.name;
    EXPECT_EQ(c.after, std::string(reinterpret_cast<char*>(buffer), count)) << c.name;
  }
  // Without a buffer the call cannot see which zeros are there, so it adds two to the size for the
  // three text types alike: 7 becomes 9.
  for (DWORD type : {DWORD(REG_SZ), DWORD(REG_EXPAND_SZ), DWORD(REG_MULTI_SZ)}) {
    DWORD count = 7;
    EXPECT_EQ(ERROR_SUCCESS, terminate_registry_text(nullptr, &count, 0, type));
    EXPECT_EQ(9u, count) << "a size query of type " << type;
  }
  DWORD count = 4;
  terminate_registry_text(nullptr, &count, 0, REG_DWORD);
  EXPECT_EQ(4u, count);
}

TEST_F(Registry, TheTypedQueryAcceptsTheTypesOfItsMask) {
  const std::string path = "Software\\Types";
  set_text(HKEY_CURRENT_USER, path, "text", "abc");
  set_value(HKEY_CURRENT_USER, path, "expand", REG_EXPAND_SZ, std::string("%X%\0", 4));
  set_value(HKEY_CURRENT_USER, path, "multi", REG_MULTI_SZ, std::string("a\0\0", 3));
  set_dword(HKEY_CURRENT_USER, path, "number", 7);
  set_value(HKEY_CURRENT_USER, path, "binary", REG_BINARY, "\x01\x02");
  set_value(HKEY_CURRENT_USER, path, "none", REG_NONE, "");
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key));
  // A mask of 0 stands for the three text types here; numbers, binary data and REG_NONE need their
  // own bit. A bit also shuts out the rest: kAcceptDword alone refuses a text. A refused type
  // gives ERROR_INVALID_DATA, a missing value ERROR_FILE_NOT_FOUND.
  struct Case {
    const char* value;
    uint32_t mask;
    LONG result;
  } cases[] = {
      {"text", 0, ERROR_SUCCESS},
      {"expand", 0, ERROR_SUCCESS},
      {"multi", 0, ERROR_SUCCESS},
      {"number", 0, ERROR_INVALID_DATA},
      {"binary", 0, ERROR_INVALID_DATA},
      {"number", kAcceptText, ERROR_INVALID_DATA},
      {"text", kAcceptDword, ERROR_INVALID_DATA},
      {"number", kAcceptDword, ERROR_SUCCESS},
      {"binary", kAcceptBinary, ERROR_SUCCESS},
      {"none", kAcceptNone, ERROR_SUCCESS},
      {"none", kAcceptTexts | kAcceptDword | kAcceptBinary, ERROR_INVALID_DATA},
      {"missing", 0, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    BYTE data[16];
    // The size is the capacity going in and the length coming out, so it must be set again for
    // each row.
    DWORD size = sizeof data;
    DWORD type = 0;
    EXPECT_EQ(c.result, query_registry_value_typed(key, c.value, &type, data, &size, c.mask))
        << c.value << " under " << std::hex << c.mask;
  }
  DWORD size = 0;
  EXPECT_EQ(ERROR_SUCCESS, query_registry_value_typed(key, "text", nullptr, nullptr, &size, 0));
  // "abc" is stored as 4 bytes with its zero; two spare bytes make 6, as in the size queries of
  // terminate_registry_text above.
  EXPECT_EQ(6u, size) << "a size query leaves room for any terminator";
  EXPECT_INTERNAL_FAILURE(query_registry_value_typed(key, "text", nullptr, nullptr, &size, 0x1),
                          "assert", "registry");
  RegCloseKey(key);
}

TEST_F(Registry, ProfileStringsFallBackToTheDefault) {
  const std::string section = kBuilder + "\\Section";
  // The limit counts stored bytes against the buffer of 8: 7 bytes with their zero give "abcdef",
  // while 8 bytes give the default whether or not the last is a zero. REG_EXPAND_SZ falls back
  // just as a number does.
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;  // nothing stored when empty
    std::string read;
  } cases[] = {
      {"missing", REG_SZ, "", "default"},
      {"text", REG_SZ, std::string("value\0", 6), "value"},
      {"text without its zero", REG_SZ, "value", "value"},
      {"text of 7 bytes with its zero", REG_SZ, std::string("abcdef\0", 7), "abcdef"},
      {"text of the capacity with its zero", REG_SZ, std::string("abcdefg\0", 8), "default"},
      {"text of the capacity without a zero", REG_SZ, "abcdefgh", "default"},
      {"number", REG_DWORD, std::string("\x01\0\0\0", 4), "default"},
      {"expandable text", REG_EXPAND_SZ, std::string("x\0", 2), "default"},
  };
  for (const Case& c : cases) {
    if (!c.bytes.empty())
      set_value(HKEY_CURRENT_USER, section, c.name, c.type, c.bytes);
    // Eight bytes hold "default" exactly, 7 letters and the zero, so the fallback is not cut.
    char buffer[8];
    const int length =
        read_builder_profile_string("Section", c.name, "default", buffer, sizeof buffer);
    EXPECT_EQ(c.read, buffer) << c.name;
    EXPECT_EQ(static_cast<int>(c.read.size()), length) << c.name;
  }
}

TEST_F(Registry, ProfileWritesCreateTheirKeysWithTheBuildersClass) {
  EXPECT_TRUE(write_builder_profile_string("Section", "key", "value"));
  write_builder_winini_string("win32_version", "3.0");
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    DWORD type;
    std::string bytes;
    EXPECT_TRUE(raw_value(root, kBuilder + "\\WinIni", "win32_version", &type, &bytes));
    EXPECT_EQ(std::string("3.0\0", 4), bytes);
  }
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kBuilder + "\\Section"))
      << "only the section WinIni goes to HKLM as well";
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, (kBuilder + "\\Section").c_str(), 0,
                                         KEY_READ, &key));
  // A key gets its class when it is created, so the class shows that the profile write itself made
  // this key.
  char key_class[64];
  DWORD class_size = sizeof key_class;
  RegQueryInfoKeyA(key, key_class, &class_size, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  EXPECT_STREQ("Tarlok Application Data", key_class);
  char buffer[16];
  read_builder_profile_string("Section", "key", "", buffer, sizeof buffer);
  EXPECT_STREQ("value", buffer);
}

TEST_F(Registry, AUserWhoCannotWriteTheMachineKeepsOnlyHisOwnWinIniValue) {
  // The guard creates the key, so the last check fails for want of the value, not of the key. It
  // ends before the fixture's redirect, while HKLM still leads to the key it changed.
  ReadOnlyKey machine(HKEY_LOCAL_MACHINE, kBuilder + "\\WinIni");
  write_builder_winini_string("win32_version", "3.0");
  DWORD type;
  std::string bytes;
  EXPECT_TRUE(raw_value(HKEY_CURRENT_USER, kBuilder + "\\WinIni", "win32_version", &type, &bytes));
  EXPECT_FALSE(raw_value(HKEY_LOCAL_MACHINE, kBuilder + "\\WinIni", "win32_version", &type, &bytes));
}

TEST_F(Registry, TreesAreDeletedWholeAndOnlyEmptyKeysAlone) {
  // To the registry API an empty path means the root itself, so the deletion must refuse it, and
  // null as well, or it would empty the root.
  EXPECT_EQ(ERROR_BADKEY, delete_registry_tree(HKEY_CURRENT_USER, ""));
  EXPECT_EQ(ERROR_BADKEY, delete_registry_tree(HKEY_CURRENT_USER, nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, delete_registry_tree(HKEY_CURRENT_USER, "Software\\Missing"));
  // The plain API does not delete a key that has sub keys, so the deletion must work from the
  // bottom up: B and C before A, A before Tree. "Beside" has the same parent and must survive.
  set_text(HKEY_CURRENT_USER, "Software\\Tree", "top", "1");
  set_text(HKEY_CURRENT_USER, "Software\\Tree\\A\\B", "deep", "2");
  set_text(HKEY_CURRENT_USER, "Software\\Tree\\A\\C", nullptr, "3");
  set_text(HKEY_CURRENT_USER, "Software\\Tree\\D", "x", "4");
  set_text(HKEY_CURRENT_USER, "Software\\Beside", "keep", "5");
  EXPECT_EQ(ERROR_SUCCESS, delete_registry_tree(HKEY_CURRENT_USER, "Software\\Tree"));
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, "Software\\Tree"));
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, "Software\\Beside"));

  // Either kind of content must prevent the deletion: Valued has a value but no sub key, Parent a
  // sub key but no value.
  set_text(HKEY_CURRENT_USER, "Software\\Valued", "v", "1");
  set_text(HKEY_CURRENT_USER, "Software\\Parent\\Child", "v", "1");
  HKEY key;
  RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Empty", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                  &key, nullptr);
  RegCloseKey(key);
  EXPECT_EQ(ERROR_ACCESS_DENIED, delete_key_if_empty(HKEY_CURRENT_USER, "Software\\Valued"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, delete_key_if_empty(HKEY_CURRENT_USER, "Software\\Parent"));
  EXPECT_EQ(ERROR_SUCCESS, delete_key_if_empty(HKEY_CURRENT_USER, "Software\\Empty"));
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, "Software\\Valued"));
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, "Software\\Parent\\Child"));
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, "Software\\Empty"));
}

TEST_F(Registry, ARegistryValueReadsEveryTypeUnlessItsMaskSaysOtherwise) {
  const char path[] = "Software\\Values";
  set_text(HKEY_CURRENT_USER, path, "text", "abc", false);
  // A DWORD is stored low byte first, so this one is the bytes 61 62 63 00, which read as "abc"
  // with its zero. The check of Data() below relies on that.
  set_dword(HKEY_CURRENT_USER, path, "number", 0x636261);
  set_value(HKEY_CURRENT_USER, path, "binary", REG_BINARY, "\x05\x06");
  set_value(HKEY_CURRENT_USER, path, "none", REG_NONE, "");
  set_text(HKEY_CURRENT_USER, path, "empty", "");
  for (const char* name : {"text", "number", "binary", "none", "empty"}) {
    // Here a mask of 0 admits numbers, binary data and REG_NONE too, unlike in
    // query_registry_value_typed, where it admits texts alone.
    RegistryValue value(path, name, HKEY_CURRENT_USER, 0);
    EXPECT_TRUE(value.IsOk()) << name;
    EXPECT_EQ(ERROR_SUCCESS, value.Status()) << name;
  }
  RegistryValue text(path, "text", HKEY_CURRENT_USER, 0);
  EXPECT_STREQ("abc", text.Data());
  EXPECT_EQ(DWORD(REG_SZ), text.Type());
  EXPECT_FALSE(text.IsEmpty());
  RegistryValue number(path, "number", HKEY_CURRENT_USER, kAcceptText);
  EXPECT_FALSE(number.IsOk());
  EXPECT_EQ(ERROR_INVALID_DATA, number.Status());
  EXPECT_TRUE(number.IsEmpty());
  // Reading again into an object that failed must replace its status and data, not keep the
  // earlier ERROR_INVALID_DATA.
  number.Read(path, "number", HKEY_CURRENT_USER, kAcceptDword | kAcceptBinary);
  EXPECT_TRUE(number.IsOk());
  EXPECT_STREQ("abc", number.Data());
  // IsEmpty is not the opposite of IsOk: "empty" is read with success and has no text, "missing"
  // fails and is empty as well.
  EXPECT_TRUE(RegistryValue(path, "empty", HKEY_CURRENT_USER, 0).IsEmpty());
  RegistryValue missing(path, "missing", HKEY_CURRENT_USER, 0);
  EXPECT_FALSE(missing.IsOk());
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, missing.Status());
  EXPECT_TRUE(missing.IsEmpty());
  RegistryValue no_key("Software\\NoSuchKey", "x", HKEY_CURRENT_USER, 0);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, no_key.Status());
  EXPECT_INTERNAL_FAILURE(RegistryValue(nullptr, "x", HKEY_CURRENT_USER, 0), "assert",
                          "registry_value");
}

TEST_F(Registry, AnExpandableValueIsExpandedUnlessItsFlagSaysNo) {
  SetEnvironmentVariableA("TK_SETUP_TEST_FOLDER", "C:\\Expanded Folder");
  set_value(HKEY_CURRENT_USER, "Software\\Values", "path", REG_EXPAND_SZ,
            std::string("%TK_SETUP_TEST_FOLDER%\\tool.exe\0", 33));
  RegistryValue expanded("Software\\Values", "path", HKEY_CURRENT_USER, 0);
  EXPECT_STREQ("C:\\Expanded Folder\\tool.exe", expanded.Data());
  RegistryValue kept("Software\\Values", "path", HKEY_CURRENT_USER,
                     RegistryValue::kKeepUnexpanded);
  EXPECT_STREQ("%TK_SETUP_TEST_FOLDER%\\tool.exe", kept.Data());
  SetEnvironmentVariableA("TK_SETUP_TEST_FOLDER", nullptr);
}

// A value caught while its key is open, as only a fault could leave one.
class OpenRegistryValue : public RegistryValue {
 public:
  explicit OpenRegistryValue(HKEY key) { key_ = key; }
  // The handle stays the test's own, which closes it with RegCloseKey. This destructor runs before
  // the base's, so RegistryValue's destructor finds key_ null.
  ~OpenRegistryValue() { key_ = nullptr; }
};

TEST_F(Registry, CopiesOwnTheirDataAndNeverAnOpenKey) {
  set_text(HKEY_CURRENT_USER, "Software\\Values", "text", "abc");
  RegistryValue original("Software\\Values", "text", HKEY_CURRENT_USER, 0);
  RegistryValue copy(original);
  original.Reset();
  EXPECT_STREQ("abc", copy.Data());
  EXPECT_TRUE(copy.IsOk());
  RegistryValue assigned;
  assigned = copy;
  copy = copy;
  EXPECT_STREQ("abc", copy.Data());
  EXPECT_STREQ("abc", assigned.Data());
  EXPECT_NE(copy.Data(), assigned.Data());

  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Values", 0, KEY_READ, &key));
  OpenRegistryValue open(key);
  // A copy would make two objects hold one handle, so the copy constructor and the assignment both
  // end in an internal failure.
  EXPECT_INTERNAL_FAILURE(RegistryValue{open}, "assert", "registry_value");
  EXPECT_INTERNAL_FAILURE(assigned = open, "assert", "registry_value");
  RegCloseKey(key);

  char* text = static_cast<char*>(malloc(4));
  strcpy(text, "new");
  assigned.SetData(text);
  EXPECT_STREQ("new", assigned.Data());
  EXPECT_INTERNAL_FAILURE(assigned.SetData(nullptr), "assert", "registry_value");
}

TEST(RegistryValueCommand, TheArgumentTakesThePlaceOfPercentOne) {
  // The first %1 is replaced and a second one stays. A command without %1 gets the argument after
  // a blank. No quotes are added: the path with its blank is quoted in the first row because the
  // command has quotes, and bare in the second.
  struct Case {
    const char* value;
    const char* line;
  } cases[] = {
      {"C:\\T\\tarlok32.exe \"%1\" /x", "C:\\T\\tarlok32.exe \"C:\\A B\\a.zip\" /x"},
      {"C:\\T\\tarlok32.exe %1", "C:\\T\\tarlok32.exe C:\\A B\\a.zip"},
      {"C:\\T\\tarlok32.exe", "C:\\T\\tarlok32.exe C:\\A B\\a.zip"},
      {"%1 %1", "C:\\A B\\a.zip %1"},
  };
  for (const Case& c : cases) {
    RegistryValue value;
    char* text = static_cast<char*>(malloc(strlen(c.value) + 1));
    strcpy(text, c.value);
    value.SetData(text);
    EXPECT_STREQ(c.line, value.WithArgument("C:\\A B\\a.zip").GetAnsi()) << c.value;
    EXPECT_STREQ(c.line, value.WithArgument(FidString(L"C:\\A B\\a.zip")).GetAnsi()) << c.value;
  }
}

TEST_F(Registry, ExplorerFullPathsComeFromItsCabinetState) {
  const char path[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\CabinetState";
  // The whole process shares windows_family. The rows change it, so the saved copy must go back at
  // the end, or later tests would run with the last row's system.
  const WindowsFamily family = windows_family;
  // On NT a FullPath that is not zero counts, as a DWORD or as binary data, even 00 01 with its
  // first byte zero; the text "1" does not. Otherwise bit 0 of byte 4 in Settings decides,
  // counting from 0: 01 there sets it, 02 does not, and four bytes end before it.
  struct Case {
    const char* name;
    bool nt;
    const char* value;
    DWORD type;
    std::string bytes;
    bool full;
  } cases[] = {
      {"NT, FullPath 1", true, "FullPath", REG_DWORD, std::string("\x01\0\0\0", 4), true},
      {"NT, FullPath 0", true, "FullPath", REG_DWORD, std::string("\0\0\0\0", 4), false},
      {"NT, FullPath as binary", true, "FullPath", REG_BINARY, std::string("\0\x01", 2), true},
      {"NT, FullPath as text", true, "FullPath", REG_SZ, std::string("1\0", 2), false},
      {"NT, no value", true, "Other", REG_DWORD, std::string("\x01\0\0\0", 4), false},
      {"95, bit 0 of byte 4", false, "Settings", REG_BINARY, std::string("\0\0\0\0\x01\0", 6),
       true},
      {"95, bit 1 of byte 4", false, "Settings", REG_BINARY, std::string("\0\0\0\0\x02\0", 6),
       false},
      {"95, four bytes", false, "Settings", REG_BINARY, std::string("\x01\x01\x01\x01", 4), false},
  };
  for (const Case& c : cases) {
    // Without this the FullPath of an earlier row would still answer for the row that stores
    // "Other".
    remove_key(HKEY_CURRENT_USER, path);
    set_value(HKEY_CURRENT_USER, path, c.value, c.type, c.bytes);
    windows_family.nt = c.nt;
    EXPECT_EQ(c.full, explorer_shows_full_path()) << c.name;
  }
  windows_family = family;
}

TEST(ProgramsFolder, IsTheCommonOneFromWindows2000On) {
  // The common folder needs nt, nt5 and a true argument together; the checks for CSIDL_PROGRAMS
  // take away the argument and then nt5. The shared global is put back at the end.
  const WindowsFamily family = windows_family;
  windows_family.nt = 1;
  windows_family.nt5 = 1;
  EXPECT_EQ(CSIDL_COMMON_PROGRAMS, programs_folder_csidl(true));
  EXPECT_EQ(CSIDL_PROGRAMS, programs_folder_csidl(false));
  windows_family.nt5 = 0;
  EXPECT_EQ(CSIDL_PROGRAMS, programs_folder_csidl(true));
  windows_family = family;
}

}  // namespace

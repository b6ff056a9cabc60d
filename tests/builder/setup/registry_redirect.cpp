/*
 * Moves the registry roots that the tests use onto scratch keys and offers helpers to fill and
 * read them. While a RegistryRedirect lives, calls on the three roots in this process land under
 * its scratch key, and so do the helpers, which take the ordinary roots; without one they act on
 * the real registry. A ReadOnlyKey should end before the redirect it was made under, because its
 * destructor opens the key again by root and path.
 */
#include "registry_redirect.h"

#include <sddl.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

namespace {

// Creates the key if it is missing. A key's owner may change its access list whatever the list
// grants, which is how full access can be restored after read-only.
void set_dacl(HKEY root, const std::string& path, const char* sddl) {
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0,
                                           WRITE_DAC | KEY_READ, nullptr, &key, nullptr))
      << path;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor));
  // The conversion allocates the descriptor with LocalAlloc, and freeing it is left to the caller.
  LocalFree(descriptor);
  RegCloseKey(key);
}

}  // namespace

RegistryRedirect::RegistryRedirect() {
  // The process id keeps test programs running side by side apart; the deletion that follows
  // clears what an earlier process with the same id left behind.
  base_ = "Software\\TarlokSetupTests\\" + std::to_string(GetCurrentProcessId());
  SHDeleteKeyA(HKEY_CURRENT_USER, base_.c_str());
  for (const char* name : {"user", "machine", "classes"}) {
    HKEY key;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, (base_ + "\\" + name).c_str(), 0,
                                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    keys_.push_back(key);
  }
  // The overrides wait until all three keys are open, since from here on a path under
  // HKEY_CURRENT_USER leads into the scratch key.
  EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CURRENT_USER, keys_[0]));
  EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, keys_[1]));
  EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, keys_[2]));
}

RegistryRedirect::~RegistryRedirect() {
  // The roots must be real again before the deletion below, or base_ would be looked up inside the
  // scratch key.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT})
    RegOverridePredefKey(root, nullptr);
  for (HKEY key : keys_) RegCloseKey(key);
  SHDeleteKeyA(HKEY_CURRENT_USER, base_.c_str());
}

ReadOnlyKey::ReadOnlyKey(HKEY root, const std::string& path) : root_(root), path_(path) {
  // Everyone may read and nothing more; P shuts out inherited entries that could still allow
  // writing.
  set_dacl(root_, path_, "D:P(A;;KR;;;WD)");
}

// Grants everyone full access rather than the list the key had before.
ReadOnlyKey::~ReadOnlyKey() { set_dacl(root_, path_, "D:P(A;;KA;;;WD)"); }

void set_value(HKEY root, const std::string& path, const char* name, DWORD type,
               const std::string& bytes) {
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr))
      << path;
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, type,
                                          reinterpret_cast<const BYTE*>(bytes.data()),
                                          static_cast<DWORD>(bytes.size())));
  RegCloseKey(key);
}

void set_text(HKEY root, const std::string& path, const char* name, const std::string& text,
              bool with_zero) {
  // Without the zero the value is stored unterminated: "ab" takes 2 bytes instead of 3.
  set_value(root, path, name, REG_SZ, with_zero ? text + std::string(1, '\0') : text);
}

void set_dword(HKEY root, const std::string& path, const char* name, DWORD value) {
  set_value(root, path, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4));
}

bool key_exists(HKEY root, const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

bool raw_value(HKEY root, const std::string& path, const char* name, DWORD* type,
               std::string* bytes) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD size = 0;
  // The first query gets the type and size, the second the data. The bytes come back as stored,
  // including any closing zero.
  bool found = RegQueryValueExA(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
  if (found) {
    bytes->assign(size, '\0');
    found = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(&(*bytes)[0]),
                             &size) == ERROR_SUCCESS;
    bytes->resize(size);
  }
  RegCloseKey(key);
  return found;
}

// Takes the subkeys along, which RegDeleteKey would refuse.
void remove_key(HKEY root, const std::string& path) { SHDeleteKeyA(root, path.c_str()); }

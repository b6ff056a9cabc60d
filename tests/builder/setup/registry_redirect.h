// Registry fixtures of the setup tests: HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT of this process redirected to
// empty keys of their own (RegOverridePredefKey), and keys made read-only
// for a while by their DACL (Wine refuses full access to such a key with
// error 5 and gives read access, as Windows does).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class RegistryRedirect {
 public:
  RegistryRedirect();
  ~RegistryRedirect();
  RegistryRedirect(const RegistryRedirect&) = delete;
  RegistryRedirect& operator=(const RegistryRedirect&) = delete;

 private:
  std::string base_;  // below the real HKCU
  std::vector<HKEY> keys_;
};

// Makes the key read-only for everyone until the object ends (the key is
// created when missing).
class ReadOnlyKey {
 public:
  ReadOnlyKey(HKEY root, const std::string& path);
  ~ReadOnlyKey();
  ReadOnlyKey(const ReadOnlyKey&) = delete;
  ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;

 private:
  HKEY root_;
  std::string path_;
};

// Small registry helpers: create a key with values, read a value's raw
// bytes and type, whether a key exists.
void set_text(HKEY root, const std::string& path, const char* name, const std::string& text,
              bool with_zero = true);
void set_dword(HKEY root, const std::string& path, const char* name, DWORD value);
void set_value(HKEY root, const std::string& path, const char* name, DWORD type,
               const std::string& bytes);
bool key_exists(HKEY root, const std::string& path);
// Deletes the key with everything below it, when it is there.
void remove_key(HKEY root, const std::string& path);
// The value's bytes as stored (false when missing).
bool raw_value(HKEY root, const std::string& path, const char* name, DWORD* type,
               std::string* bytes);

// One value read from the registry, owned by its holder: its bytes on the
// heap (text types terminated), its type, and the status of the last
// registry call. The key is open only while Read runs; a copy of a value
// that still holds it would share the handle, which is an internal failure.
#pragma once

#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

class RegistryValue {
 public:
  // Flags: the RegistryTypeMask bits of the types to accept (none: every
  // type), and kKeepUnexpanded.
  static constexpr uint32_t kKeepUnexpanded = 0x1;  // REG_EXPAND_SZ as stored

  RegistryValue() = default;
  // Read(sub_key, name, root, flags).
  RegistryValue(const char* sub_key, const char* name, HKEY root, uint32_t flags);
  RegistryValue(const RegistryValue& other);
  RegistryValue& operator=(const RegistryValue& other);
  ~RegistryValue();

  // Reads value `name` (null: the default value) of `sub_key` below
  // `root`: a type outside the flags' mask is refused; REG_EXPAND_SZ has
  // its environment variables expanded unless kKeepUnexpanded. True when
  // the value was read.
  bool Read(const char* sub_key, const char* name, HKEY root, uint32_t flags);

  bool IsOk() const { return ok_ != 0; }
  // No data, or data that begins with a zero byte.
  bool IsEmpty() const { return data_ == nullptr || data_[0] == 0; }

  // Takes over `text` (allocated with malloc; null is refused).
  void SetData(char* text);
  // Closes the key, frees the data and clears the ok flag.
  void Reset();

  // A command line from the value: the text before its first "%1", the
  // argument and the text after, or without "%1" the value, a blank and
  // the argument.
  FidString WithArgument(const char* argument) const;
  FidString WithArgument(const FidString& argument) const;

  const char* Data() const { return data_; }
  DWORD Size() const { return size_; }
  DWORD Type() const { return type_; }
  LONG Status() const { return status_; }

 protected:
  HKEY key_ = nullptr;

 private:
  void CopyFrom(const RegistryValue& other);

  char* data_ = empty_text();
  DWORD size_ = 0;
  uint8_t ok_ = 0;
  DWORD type_ = REG_NONE;
  LONG status_ = ERROR_SUCCESS;

  static char* empty_text();
};

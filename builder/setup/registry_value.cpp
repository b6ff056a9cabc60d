/*
 * Loads one registry value into a buffer its object owns and builds command lines from that text.
 * Read opens the key, asks for the size, fetches the bytes, closes the key and then may expand
 * environment variables. data_ points either at a shared static empty text or at a malloc block,
 * so Reset and SetData compare it with that text before freeing.
 */
#include "setup/registry_value.h"

#include "check.h"
#include "setup/registry.h"

#include <stdlib.h>
#include <string.h>

namespace {

const char kSourceName[] = "registry_value";

}  // namespace

char* RegistryValue::empty_text() {
  // Shared by every value without data; never written, never freed.
  static char empty[1] = {0};
  return empty;
}

RegistryValue::RegistryValue(const char* sub_key, const char* name, HKEY root, uint32_t flags) {
  Read(sub_key, name, root, flags);
}

RegistryValue::RegistryValue(const RegistryValue& other) { CopyFrom(other); }

RegistryValue& RegistryValue::operator=(const RegistryValue& other) {
  if (this != &other) {
    Reset();
    CopyFrom(other);
  }
  return *this;
}

RegistryValue::~RegistryValue() { Reset(); }

// Overwrites data_ without freeing it, so the destination must hold the shared empty text: newly
// constructed or just Reset. The extra byte keeps even a binary copy terminated.
void RegistryValue::CopyFrom(const RegistryValue& other) {
  TK_ASSERT(other.key_ == nullptr);
  if (other.data_ != empty_text()) {
    data_ = static_cast<char*>(malloc(other.size_ + 1));
    TK_ASSERT(data_ != nullptr);
    memcpy(data_, other.data_, other.size_);
    data_[other.size_] = 0;
  }
  size_ = other.size_;
  ok_ = other.ok_;
  type_ = other.type_;
  status_ = other.status_;
}

void RegistryValue::SetData(char* text) {
  TK_ASSERT(text != nullptr);
  if (data_ != empty_text())
    free(data_);
  data_ = text;
  // The size counts the zero; ok_, type_ and status_ keep their earlier values.
  size_ = static_cast<DWORD>(strlen(text) + 1);
}

// type_ and status_ are left alone, so Status() still gives the error after a failed Read has
// called this.
void RegistryValue::Reset() {
  if (key_ != nullptr)
    RegCloseKey(key_);
  key_ = nullptr;
  if (data_ != empty_text())
    free(data_);
  data_ = empty_text();
  size_ = 0;
  ok_ = 0;
}

bool RegistryValue::Read(const char* sub_key, const char* name, HKEY root, uint32_t flags) {
  Reset();
  TK_ASSERT(sub_key != nullptr);
  status_ = RegOpenKeyExA(root, sub_key, 0, KEY_QUERY_VALUE, &key_);
  if (status_ != ERROR_SUCCESS) {
    key_ = nullptr;
    return false;
  }
  uint32_t allowed = flags & 0xFF0000;
  // To the query 0 means the three text types, so flags without type bits become every type here.
  if (allowed == 0)
    allowed = kAcceptAnyType;
  DWORD size = 0;
  status_ = query_registry_value_typed(key_, name, &type_, nullptr, &size, allowed);
  if (status_ != ERROR_SUCCESS) {
    Reset();
    return false;
  }
  ok_ = 1;
  // One byte more than asked for: data of a type left unterminated (a
  // binary value) still ends in a zero for Data()'s readers.
  char* data = static_cast<char*>(calloc(size + 1, 1));
  TK_ASSERT(data != nullptr);
  data_ = data;
  size_ = size;
  status_ = query_registry_value_typed(key_, name, &type_, reinterpret_cast<BYTE*>(data_), &size_,
                                       allowed);
  if (status_ != ERROR_SUCCESS) {
    Reset();
    return false;
  }
  RegCloseKey(key_);
  key_ = nullptr;
  if (type_ == REG_EXPAND_SZ && (flags & kKeepUnexpanded) == 0) {
    char probe[1];
    // The one-byte probe only yields the length needed. When either call fails, the unexpanded
    // text stays and Read still succeeds.
    const DWORD needed = ExpandEnvironmentStringsA(data_, probe, 1);
    if (needed != 0) {
      char* expanded = static_cast<char*>(calloc(needed + 1, 1));
      TK_ASSERT(expanded != nullptr);
      const DWORD written = ExpandEnvironmentStringsA(data_, expanded, needed);
      if (written != 0 && written <= needed) {
        free(data_);
        data_ = expanded;
        size_ = written;
      } else {
        free(expanded);
      }
    }
  }
  return true;
}

// Neither branch adds quotes: with a.txt, the value view "%1" gives view "a.txt" (six characters
// copied, the two of the marker skipped), and plain view gives view a.txt.
FidString RegistryValue::WithArgument(const char* argument) const {
  const char* marker = strstr(data_, "%1");
  FidString line;
  if (marker != nullptr) {
    line = FidString(data_, static_cast<int>(marker - data_), CodePage::kAnsi);
    line.Append(argument);
    line.Append(marker + 2);
  } else {
    line = FidString(data_, CodePage::kAnsi);
    line.Append(" ");
    line.Append(argument);
  }
  return line;
}

FidString RegistryValue::WithArgument(const FidString& argument) const {
  return WithArgument(argument.GetAnsi());
}

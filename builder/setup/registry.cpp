/*
 * Wraps the registry calls so that texts come back zero-terminated even when they were stored
 * without a terminator. Both readers note the buffer's capacity, call the system, and let
 * terminate_registry_text repair the result. The rest deletes a key with its whole tree or only
 * when it is empty, and writes a text value, creating its key on demand.
 */
#include "setup/registry.h"

#include "check.h"

namespace {

const char kSourceName[] = "registry";

uint32_t type_bit(DWORD type) {
  switch (type) {
    case REG_SZ:
      return kAcceptText;
    case REG_EXPAND_SZ:
      return kAcceptExpandText;
    case REG_MULTI_SZ:
      return kAcceptMultiText;
    case REG_DWORD:
      return kAcceptDword;
    case REG_BINARY:
      return kAcceptBinary;
    case REG_NONE:
      return kAcceptNone;
    default:
      return kAcceptOther;
  }
}

}  // namespace

const char kBuilderKeyClass[] = "Tarlok Application Data";

// On return count includes any added zero. A REG_SZ "abc" stored as 3 bytes gets data[3] = 0 and
// count 4; with a capacity of 3 it yields ERROR_MORE_DATA, and count 4 tells the size needed.
LONG terminate_registry_text(BYTE* data, DWORD* count, DWORD capacity, DWORD type) {
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
    return ERROR_SUCCESS;
  // A size query has no bytes to inspect, so room for the longest terminator, two zeros, is added.
  if (data == nullptr) {
    *count += 2;
    return ERROR_SUCCESS;
  }
  if (type == REG_MULTI_SZ && *count == 0) {
    if (capacity < 2)
      return ERROR_MORE_DATA;
    data[0] = 0;
    data[1] = 0;
    *count = 2;
    return ERROR_SUCCESS;
  }
  const DWORD terminator = type == REG_MULTI_SZ ? 2 : 1;
  if (*count > terminator && data[*count - terminator] == 0)
    return ERROR_SUCCESS;
  const DWORD end = *count;
  *count = end + 1;
  if (capacity <= end)
    return ERROR_MORE_DATA;
  data[end] = 0;
  return ERROR_SUCCESS;
}

LONG enum_registry_value(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD* type,
                         BYTE* data, DWORD* data_size) {
  // The system call overwrites data_size with the byte count, so the capacity must be saved first.
  // With data_size given, type must not be null, since it is read below.
  const DWORD capacity = data_size != nullptr ? *data_size : 0;
  LONG result = RegEnumValueA(key, index, name, name_size, nullptr, type, data, data_size);
  if (result == ERROR_SUCCESS && data_size != nullptr)
    result = terminate_registry_text(data, data_size, capacity, *type);
  return result;
}

LONG query_registry_value_typed(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size,
                                uint32_t allowed) {
  // Acceptance flags occupy bits 16 to 23 only; 0 stands for the text types.
  TK_ASSERT((allowed & ~0xFF0000u) == 0);
  if (allowed == 0)
    allowed = kAcceptTexts;
  const DWORD capacity = size != nullptr ? *size : 0;
  DWORD found = REG_NONE;
  LONG result = RegQueryValueExA(key, name, nullptr, &found, data, size);
  // The type is reported even when the value is then rejected, and by that time the data is
  // already in the buffer.
  if (type != nullptr)
    *type = found;
  if (result != ERROR_SUCCESS)
    return result;
  if ((type_bit(found) & allowed) == 0)
    return ERROR_INVALID_DATA;
  return size != nullptr ? terminate_registry_text(data, size, capacity, found) : ERROR_SUCCESS;
}

LONG delete_registry_tree(HKEY root, const char* path) {
  // An empty path would open root itself, and the loop would then delete all the keys beneath it.
  if (path == nullptr || *path == 0)
    return ERROR_BADKEY;
  HKEY key;
  LONG result = RegOpenKeyExA(root, path, 0, KEY_ENUMERATE_SUB_KEYS | DELETE, &key);
  if (result != ERROR_SUCCESS)
    return result;
  for (;;) {
    char sub_key[MAX_PATH + 1];
    DWORD size = sizeof sub_key;
    // Index 0 is asked for each time because every deletion moves the remaining sub keys down. The
    // loop ends with ERROR_NO_MORE_ITEMS; any other error stops it and keeps this key.
    result = RegEnumKeyExA(key, 0, sub_key, &size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_SUCCESS)
      result = delete_registry_tree(key, sub_key);
    if (result != ERROR_SUCCESS)
      break;
  }
  RegCloseKey(key);
  return result == ERROR_NO_MORE_ITEMS ? RegDeleteKeyA(root, path) : result;
}

LONG delete_key_if_empty(HKEY root, const char* path) {
  HKEY key;
  LONG result = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
  if (result != ERROR_SUCCESS)
    return result;
  DWORD sub_keys = 0;
  DWORD values = 0;
  result = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, &values,
                            nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS)
    return result;
  // A key still in use gives the same code as a refusal by the system.
  if (sub_keys != 0 || values != 0)
    return ERROR_ACCESS_DENIED;
  return RegDeleteKeyA(root, path);
}

bool write_registry_text(HKEY root, const char* path, const char* name, const BYTE* bytes,
                         DWORD count) {
  HKEY key;
  // An existing key is simply opened, and the class is applied only to a newly created one.
  if (RegCreateKeyExA(root, path, 0, const_cast<char*>(kBuilderKeyClass), REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool written = RegSetValueExA(key, name, 0, REG_SZ, bytes, count) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

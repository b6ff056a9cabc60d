// The builder's registry basics. Every registry text of the builder is
// narrow (ANSI) and is terminated inside its buffer before use: a value
// stored without its zero reads as a terminated text, and one that leaves
// no room for the zero reads as too long (ERROR_MORE_DATA). Errors are the
// Windows error codes of the registry calls; nothing here shows a box.
#pragma once

#include <windows.h>

#include <stdint.h>

// The types that query_registry_value_typed accepts: a mask of these bits
// (only bits 16 to 23 may be set); 0 stands for the three text types.
enum RegistryTypeMask : uint32_t {
  kAcceptText = 0x10000,          // REG_SZ
  kAcceptExpandText = 0x20000,    // REG_EXPAND_SZ
  kAcceptMultiText = 0x40000,     // REG_MULTI_SZ
  kAcceptDword = 0x80000,         // REG_DWORD
  kAcceptBinary = 0x100000,       // REG_BINARY
  kAcceptNone = 0x200000,         // REG_NONE
  kAcceptOther = 0x400000,        // every other type
  kAcceptTexts = 0x70000,
  kAcceptAnyType = 0x7F0000,
};

// The sub keys the builder creates carry this class.
extern const char kBuilderKeyClass[];

// Terminates a text value of `type` in `data` (capacity bytes), whose
// `*count` bytes were read: REG_SZ and REG_EXPAND_SZ need one zero at the
// end, REG_MULTI_SZ two (an empty one becomes two zeros). A missing zero
// is added and counted; ERROR_MORE_DATA when the buffer has no room for it
// (the count then says how much would be needed). Without data (a size
// query) the count grows by 2, room for either terminator. Other types
// are left as they are.
LONG terminate_registry_text(BYTE* data, DWORD* count, DWORD capacity, DWORD type);

// RegEnumValueA, then the text's termination. `type` is required.
LONG enum_registry_value(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD* type,
                         BYTE* data, DWORD* data_size);

// RegQueryValueExA restricted to the types of `allowed` (RegistryTypeMask;
// a bit outside them is an internal failure): another type gives
// ERROR_INVALID_DATA. A text is terminated inside the buffer. type, data
// and size may each be null, as for RegQueryValueExA.
LONG query_registry_value_typed(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size,
                                uint32_t allowed);

// Deletes the key `path` below `root` with every sub key. An empty path
// gives ERROR_BADKEY and deletes nothing; the first error ends the walk.
LONG delete_registry_tree(HKEY root, const char* path);

// Deletes the key when it holds neither a value nor a sub key; otherwise
// ERROR_ACCESS_DENIED and the key stays.
LONG delete_key_if_empty(HKEY root, const char* path);

// Creates or opens `path` below `root` (class kBuilderKeyClass) and stores
// `count` bytes as the REG_SZ value `name` (null: the default value); true
// on success.
bool write_registry_text(HKEY root, const char* path, const char* name, const BYTE* bytes,
                         DWORD count);

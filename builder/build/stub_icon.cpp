/*
 * Swaps the images of one icon group in a program file for those of an icon file.
 * replace_stub_icon first reads the group's identifiers and byte total through read_icon_group,
 * then opens a resource update, checks the icon file against that total, and queues deletions, a
 * new group and the new images. Nothing reaches the program until the update is ended without
 * discarding, so a refusal on the way leaves the file alone. The two global flags are reset by
 * every replacement and describe only the last one.
 */
#include "build/stub_icon.h"

#include "byte_order.h"
#include "file_handle.h"
#include "check.h"

#include <windows.h>

#include <string.h>

#include <vector>

bool icon_not_an_icon_file = false;
bool icon_too_large = false;

namespace {

const char kSourceName[] = "stub_icon";

constexpr WORD kLanguage = 0x409;
constexpr uint16_t kIconType = 1;
constexpr uint32_t kFileHeaderSize = 6;
constexpr uint32_t kFileEntrySize = 16;
constexpr uint32_t kGroupEntrySize = 14;
// The group resource carries one zeroed entry more than its count.
constexpr uint32_t kGroupSlack = kGroupEntrySize;

using BeginUpdateFn = HANDLE(WINAPI*)(LPCSTR, BOOL);
using UpdateFn = BOOL(WINAPI*)(HANDLE, LPCSTR, LPCSTR, WORD, LPVOID, DWORD);
using EndUpdateFn = BOOL(WINAPI*)(HANDLE, BOOL);

// The three resource-update functions, taken from "Kernel32.dll" for one
// replacement.
class ResourceUpdater {
 public:
  // When the library or one of the functions is missing, the pointers concerned stay null and
  // bound() answers false; callers test that before using them.
  ResourceUpdater() {
    library_ = LoadLibraryA("Kernel32.dll");
    if (library_ == nullptr)
      return;
    begin = reinterpret_cast<BeginUpdateFn>(
        reinterpret_cast<void*>(GetProcAddress(library_, "BeginUpdateResourceA")));
    update = reinterpret_cast<UpdateFn>(
        reinterpret_cast<void*>(GetProcAddress(library_, "UpdateResourceA")));
    end = reinterpret_cast<EndUpdateFn>(
        reinterpret_cast<void*>(GetProcAddress(library_, "EndUpdateResourceA")));
  }
  // The function pointers die with the library handle, so the object has to live until the update
  // has been ended.
  ~ResourceUpdater() {
    if (library_ != nullptr)
      FreeLibrary(library_);
  }
  bool bound() const { return begin && update && end; }

  BeginUpdateFn begin = nullptr;
  UpdateFn update = nullptr;
  EndUpdateFn end = nullptr;

 private:
  HMODULE library_ = nullptr;
};

// The whole icon file, or an empty vector when it cannot be read.
std::vector<uint8_t> read_whole_file(const FidString& path) {
  std::vector<uint8_t> data;
  OwnedHandle file = OpenFileHandle(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!file.IsOpen())
    return data;
  const int64_t size = HandleSize(file.Get());
  // An empty file also ends as an empty vector, so the caller cannot tell it from an unreadable
  // one. The upper bound keeps the size within the 32 bits that ReadAll is given.
  if (size > 0 && size < MAXDWORD) {
    data.resize(size_t(size));
    if (!ReadAll(file.Get(), data.data(), uint32_t(data.size())))
      data.clear();
  }
  return data;
}

// The header of an icon file with at least one image, each inside it.
bool is_icon_file(const std::vector<uint8_t>& file) {
  if (file.size() < kFileHeaderSize || read_u16_le(&file[0]) != 0 ||
      read_u16_le(&file[2]) != kIconType)
    return false;
  const uint32_t count = read_u16_le(&file[4]);
  // The entry table must fit before an entry is read: 3 images need 6 + 3 * 16 = 54 bytes.
  if (count == 0 || kFileHeaderSize + uint64_t(count) * kFileEntrySize > file.size())
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = &file[kFileHeaderSize + i * kFileEntrySize];
    // Offset plus length is summed in 64 bits, since two large 32-bit values would wrap and pass
    // as small. replace_stub_icon later hands these ranges to the update without another check.
    if (uint64_t(read_u32_le(entry + 12)) + read_u32_le(entry + 8) > file.size())
      return false;
  }
  return true;
}

}  // namespace

// Works in two passes for a caller that does not know the count: once with null pointers to get
// it, then with an array of that size. The result is the group's full count even when capacity is
// smaller. If the group is not found, ids and *total are left untouched.
uint32_t read_icon_group(const FidString& program, uint32_t capacity, uint32_t* ids,
                         uint32_t* total, uint16_t group) {
  HMODULE module = LoadLibraryExW(program.GetData(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr)
    return 0;
  uint32_t count = 0;
  HRSRC found = FindResourceExA(module, RT_GROUP_ICON,
                                MAKEINTRESOURCEA(group), kLanguage);
  if (found != nullptr) {
    HGLOBAL loaded = LoadResource(module, found);
    const uint8_t* data = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    TK_ASSERT(data != nullptr);
    const DWORD size = SizeofResource(module, found);
    if (size >= kFileHeaderSize && read_u16_le(data + 2) == kIconType) {
      count = read_u16_le(data + 4);
      // A count whose entries would run past the resource is treated as no group at all, so the
      // loop below stays inside the data.
      if (kFileHeaderSize + uint64_t(count) * kGroupEntrySize > size)
        count = 0;
    }
    if (ids != nullptr && total != nullptr) {
      *total = 0;
      for (uint32_t i = 0; i < capacity; ++i)
        ids[i] = 0;
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + kFileHeaderSize + i * kGroupEntrySize;
        *total += read_u32_le(entry + 8);
        if (i < capacity)
          ids[i] = read_u16_le(entry + 12);
      }
    }
  }
  FreeLibrary(module);
  return count;
}

bool replace_stub_icon(const FidString& program, const FidString& icon_file, uint16_t group,
                       bool use_all) {
  TK_ASSERT(program.HasText() && icon_file.HasText() && group != 0);
  icon_not_an_icon_file = false;
  icon_too_large = false;
  ResourceUpdater resources;
  if (!resources.bound())
    return false;

  // Both readings come before the update is begun, and read_icon_group has unloaded the program
  // again by then, so its own mapping does not stand in the way of writing the file.
  const uint32_t stub_count = read_icon_group(program, 0, nullptr, nullptr, group);
  if (stub_count == 0)
    return false;
  std::vector<uint32_t> ids(stub_count);
  uint32_t stub_total = 0;
  read_icon_group(program, stub_count, ids.data(), &stub_total, group);
  uint32_t highest = 0;
  for (uint32_t id : ids)
    highest = id > highest ? id : highest;

  // FALSE keeps the program's other resources. From here on each way out has to end the update;
  // TRUE as the second argument of that call discards what was queued.
  HANDLE update = resources.begin(program.GetAnsi(), FALSE);
  if (update == nullptr)
    return false;
  const std::vector<uint8_t> file = read_whole_file(icon_file);
  if (file.empty()) {
    resources.end(update, TRUE);
    return false;
  }
  if (!is_icon_file(file)) {
    icon_not_an_icon_file = true;
    resources.end(update, TRUE);
    return false;
  }
  const uint32_t file_count = read_u16_le(&file[4]);
  // With 5 images in the file and 3 in the group, use_all takes 5, otherwise the first 3. With 2
  // in the file it is 2 either way.
  const uint32_t count = use_all || file_count < stub_count ? file_count : stub_count;
  uint64_t file_total = 0;
  for (uint32_t i = 0; i < count; ++i)
    file_total += read_u32_le(&file[kFileHeaderSize + i * kFileEntrySize + 8]);
  // Only the images actually taken count towards the limit, so a file refused with use_all may
  // pass without it.
  if (file_total > stub_total) {
    icon_too_large = true;
    resources.end(update, TRUE);
    return false;
  }

  // A null pointer with length 0 deletes a resource. The old images go first, so that none is left
  // without a group entry when fewer new ones come in.
  for (uint32_t id : ids)
    if (!resources.update(update, RT_ICON, MAKEINTRESOURCEA(id), kLanguage,
                          nullptr, 0))
      break;
  // Identifiers 3 and 4 with four images to store become 3, 4, 5 and 6. Numbering on from the
  // highest avoids the group's own identifiers.
  while (ids.size() < count)
    ids.push_back(++highest);

  std::vector<uint8_t> group_data(kFileHeaderSize + count * kGroupEntrySize + kGroupSlack);
  write_u16_le(&group_data[2], kIconType);
  write_u16_le(&group_data[4], uint16_t(count));
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* out = &group_data[kFileHeaderSize + i * kGroupEntrySize];
    // The first 12 bytes of an entry are alike in file and resource. They differ in the tail: the
    // file has a 4-byte offset, the group a 2-byte identifier, hence 16 bytes against 14.
    memcpy(out, &file[kFileHeaderSize + i * kFileEntrySize], 12);
    write_u16_le(out + 12, uint16_t(ids[i]));
  }
  bool written = resources.update(update, RT_GROUP_ICON,
                                  MAKEINTRESOURCEA(group), kLanguage, group_data.data(),
                                  DWORD(group_data.size())) != 0;
  // Stops at the first failure; written then stays false and the call below discards the whole
  // update.
  for (uint32_t i = 0; written && i < count; ++i) {
    const uint8_t* entry = &file[kFileHeaderSize + i * kFileEntrySize];
    written = resources.update(update, RT_ICON, MAKEINTRESOURCEA(ids[i]),
                               kLanguage, const_cast<uint8_t*>(&file[read_u32_le(entry + 12)]),
                               read_u32_le(entry + 8)) != 0;
  }
  const BOOL ended = resources.end(update, !written);
  TK_ASSERT(ended);
  return written;
}

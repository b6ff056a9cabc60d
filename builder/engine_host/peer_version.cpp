/*
 * Decides whether the running program and a peer file accept each other's major version.
 * check_peer_version loads a version block for each, looks up each file's name in the other's
 * block and tests the range found there. The range texts point into the blocks, so both blocks
 * must live until the last comparison.
 */
#include "engine_host/peer_version.h"

#include "fileid.h"
#include "support/bounded_text.h"
#include "ui/boxes.h"
#include "ui/message_loader.h"

#include <stdlib.h>
#include <string.h>

namespace {

const char kSourceName[] = "peer_version";

// A path that does not parse gives an empty name, for which the lookup finds no entry, so the
// check ends in a refusal.
FidString file_name_of(const FidString& path) {
  FileId id(path);
  return id.IsValid() ? id.GetFileName() : FidString(L"");
}

void refuse(uint32_t message) {
  if (message != 0)
    show_information_box(load_string_resource(message));
}

}  // namespace

void* read_version_block(const char* path) {
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &unused);
  if (size == 0)
    return nullptr;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (memory == nullptr)
    return nullptr;
  void* block = GlobalLock(memory);
  if (block == nullptr || !GetFileVersionInfoA(path, 0, size, block)) {
    free_version_block(block);
    return nullptr;
  }
  return block;
}

void free_version_block(void* block) {
  if (block == nullptr)
    return;
  // The handle is found again from the locked pointer, so callers need to keep only the pointer.
  HGLOBAL memory = GlobalHandle(block);
  GlobalUnlock(memory);
  GlobalFree(memory);
}

const char* find_peer_version_entry(const void* block, const FidString& name) {
  if (block == nullptr || !name.HasText())
    return nullptr;
  char query[561];
  TK_COPY(query, sizeof query, "\\StringFileInfo\\040704E4\\");
  TK_APPEND(query, sizeof query, name.GetAnsi());
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block, query, &value, &length) || length == 0)
    return nullptr;
  return static_cast<const char*>(value);
}

bool version_in_range(const void* block, const char* range) {
  if (range == nullptr || block == nullptr)
    return false;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block, "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
    return false;
  const long major = HIWORD(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionMS);
  const long lowest = strtol(range, nullptr, 10);
  const char* comma = strchr(range, ',');
  // Without a comma the upper end is 0, so "21" accepts no major version from 1 up. For "21,999"
  // the ends are 21 and 999, both included.
  const long highest = comma != nullptr ? strtol(comma + 1, nullptr, 10) : 0;
  return lowest <= major && major <= highest;
}

bool check_peer_version(const FidString& peer_path, uint32_t peer_message, uint32_t own_message) {
  char own_path[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, own_path, MAX_PATH);
  void* own_block = read_version_block(own_path);
  void* peer_block = read_version_block(peer_path.GetAnsi());
  if (peer_block == nullptr) {
    free_version_block(own_block);
    refuse(peer_message);
    return false;
  }
  // A null own_block needs no test of its own: the lookup answers null for it, version_in_range
  // then answers false, and peer_message is shown.
  const char* peer_range = find_peer_version_entry(own_block, file_name_of(peer_path));
  const char* own_range =
      find_peer_version_entry(peer_block, file_name_of(FidString(own_path, CodePage::kAnsi)));
  bool accepted = version_in_range(peer_block, peer_range);
  if (!accepted) {
    // The second direction is tested only when the first one passed, so at most one box appears.
    refuse(peer_message);
  } else if (!version_in_range(own_block, own_range)) {
    refuse(own_message);
    accepted = false;
  }
  free_version_block(own_block);
  free_version_block(peer_block);
  return accepted;
}

// The drop-files exports DragCreateFiles and DragAppendFile, and TK56
// (tkarc.h).
#include "tkarc.h"

#include "check.h"

#include <shlobj.h>

#include <stdint.h>
#include <string.h>

namespace {

const char kSourceName[] = "drop_files.cpp";

// Moveable, zero-filled and shareable between processes, as the shell
// expects of a block it is handed.
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;
static_assert(kBlockFlags == 0x2042, "the flags of a drop-files block");
static_assert(sizeof(DROPFILES) == 20, "the drop-files header");

// The offset of the list's final NUL; 0 when the block cannot be locked or
// holds no list of this layout within its size.
SIZE_T final_nul_offset(HGLOBAL block) {
  SIZE_T size = GlobalSize(block);
  auto bytes = static_cast<const uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) return 0;
  SIZE_T at = 0;
  if (size > sizeof(DROPFILES)) {
    at = reinterpret_cast<const DROPFILES*>(bytes)->pFiles;
    if (at < sizeof(DROPFILES)) at = size;
    while (at < size && bytes[at] != 0) {
      auto end = static_cast<const uint8_t*>(memchr(bytes + at, 0, size - at));
      at = end == nullptr ? size : SIZE_T(end - bytes) + 1;
    }
    if (at >= size) at = 0;
  }
  GlobalUnlock(block);
  return at;
}

}  // namespace

HGLOBAL TK_CALL DragCreateFiles(const POINT* drop_point, BOOL non_client) {
  HGLOBAL block = GlobalAlloc(kBlockFlags, sizeof(DROPFILES) + 1);
  if (block == nullptr) return nullptr;
  auto header = static_cast<DROPFILES*>(GlobalLock(block));
  TK_API_CHECK(header != nullptr);
  header->pFiles = sizeof(DROPFILES);
  if (drop_point != nullptr) header->pt = *drop_point;
  header->fNC = non_client;
  header->fWide = FALSE;
  GlobalUnlock(block);
  return block;
}

HGLOBAL TK_CALL DragAppendFile(HGLOBAL block, const char* name) {
  if (name == nullptr) return nullptr;
  SIZE_T final_nul = final_nul_offset(block);
  if (final_nul == 0) return nullptr;
  size_t length = strlen(name);
  // The name takes the place of the final NUL; the new one follows it.
  HGLOBAL grown = GlobalReAlloc(block, final_nul + length + 2, kBlockFlags);
  if (grown == nullptr) return nullptr;
  auto bytes = static_cast<char*>(GlobalLock(grown));
  TK_API_CHECK(bytes != nullptr);
  memcpy(bytes + final_nul, name, length + 1);
  // Written although the reallocation zeroes what it adds: a block that did
  // not grow (extra zeros of empty names) keeps its own byte here.
  bytes[final_nul + length + 1] = 0;
  GlobalUnlock(grown);
  return grown;
}

void TK_CALL TK56() {}

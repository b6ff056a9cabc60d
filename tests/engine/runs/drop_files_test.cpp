// The drop-files block as the exports build it: a new block, the bounded
// walk over what a host hands back, and a reallocation that fails. The
// program is linked with the import of GlobalReAlloc wrapped (the call goes
// through the import's pointer, so the pointer is what is replaced).
#include "tkarc.h"

#include <gtest/gtest.h>

#include <shellapi.h>
#include <shlobj.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

using ReAllocFn = HGLOBAL(WINAPI*)(HGLOBAL, SIZE_T, UINT);

bool fail_reallocation;
int reallocations;

HGLOBAL WINAPI counting_realloc(HGLOBAL block, SIZE_T size, UINT flags);

}  // namespace

// The import's symbol as the linker's --wrap names it, and the prefix that
// the target puts before every symbol (i686 also decorates the name).
#ifdef _WIN64
#define TK_SYMBOL_PREFIX ""
#define TK_REALLOC_IMPORT "__imp_GlobalReAlloc"
#else
#define TK_SYMBOL_PREFIX "_"
#define TK_REALLOC_IMPORT "_imp__GlobalReAlloc@12"
#endif

extern "C" {
extern ReAllocFn real_global_realloc asm(TK_SYMBOL_PREFIX "__real_" TK_REALLOC_IMPORT);
ReAllocFn wrapped_global_realloc asm(TK_SYMBOL_PREFIX "__wrap_" TK_REALLOC_IMPORT) =
    counting_realloc;
}

namespace {

HGLOBAL WINAPI counting_realloc(HGLOBAL block, SIZE_T size, UINT flags) {
  reallocations++;
  return fail_reallocation ? nullptr : real_global_realloc(block, size, flags);
}

std::string bytes_of(HGLOBAL block) {
  auto data = static_cast<const char*>(GlobalLock(block));
  std::string bytes(data, GlobalSize(block));
  GlobalUnlock(block);
  return bytes;
}

std::vector<std::string> names_read(HGLOBAL block) {
  auto drop = static_cast<HDROP>(block);
  std::vector<std::string> names;
  UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; i++) {
    char name[MAX_PATH];
    DragQueryFileA(drop, i, name, sizeof name);
    names.push_back(name);
  }
  return names;
}

class DropFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fail_reallocation = false;
    reallocations = 0;
  }
};

TEST_F(DropFilesTest, ANewBlockIsAMoveableHeaderAndAnEmptyList) {
  const POINT point = {-7, 300};
  HGLOBAL block = DragCreateFiles(&point, TRUE);
  ASSERT_NE(block, nullptr);
  void* locked = GlobalLock(block);
  EXPECT_NE(locked, static_cast<void*>(block)) << "a fixed block's handle is its address";
  GlobalUnlock(block);
  std::string bytes = bytes_of(block);
  ASSERT_EQ(bytes.size(), 21u);
  DROPFILES header;
  memcpy(&header, bytes.data(), sizeof header);
  EXPECT_EQ(header.pFiles, 20u);
  EXPECT_EQ(header.pt.x, -7);
  EXPECT_EQ(header.pt.y, 300);
  EXPECT_EQ(header.fNC, TRUE);
  EXPECT_EQ(header.fWide, FALSE);
  EXPECT_EQ(bytes[20], '\0');
  EXPECT_EQ(GlobalFree(block), nullptr);

  block = DragCreateFiles(nullptr, FALSE);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(bytes_of(block), std::string("\x14\0\0\0", 4) + std::string(17, '\0'))
      << "a null point is (0, 0)";
  GlobalFree(block);
}

TEST_F(DropFilesTest, AFailedReallocationLeavesTheBlockTheCallers) {
  const POINT point = {10, 20};
  HGLOBAL block = DragAppendFile(DragCreateFiles(&point, FALSE), "name1");
  ASSERT_NE(block, nullptr);
  std::string before = bytes_of(block);
  fail_reallocation = true;
  EXPECT_EQ(DragAppendFile(block, "name2"), nullptr);
  EXPECT_EQ(reallocations, 2) << "the wrapped import was not called";
  EXPECT_EQ(bytes_of(block), before);
  EXPECT_EQ(names_read(block), std::vector<std::string>{"name1"});
  EXPECT_EQ(GlobalFree(block), nullptr);
}

// What a host may hand back that is no list of this layout: nothing is
// read beyond the block, nothing reallocated, the answer is 0.
TEST_F(DropFilesTest, BlocksWithoutAListAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string header("\x14\0\0\0", 4);
  header += std::string(16, '\0');
  const Case cases[] = {
      {"a name without its NUL", header + "name"},
      {"names without the final NUL", header + std::string("name1\0name2\0", 12)},
      {"a list offset beyond the block", std::string("\xff\0\0\0", 4) + header.substr(4) + '\0'},
      {"a list offset inside the header", std::string("\x04\0\0\0", 4) + header.substr(4) + '\0'},
      {"a header cut short", header.substr(0, 12)},
  };
  for (const Case& c : cases) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, c.bytes.size());
    memcpy(GlobalLock(block), c.bytes.data(), c.bytes.size());
    GlobalUnlock(block);
    EXPECT_EQ(DragAppendFile(block, "x"), nullptr) << c.what;
    EXPECT_EQ(bytes_of(block), c.bytes) << c.what;
    GlobalFree(block);
  }
  EXPECT_EQ(reallocations, 0);

  HGLOBAL block = DragCreateFiles(nullptr, FALSE);
  EXPECT_EQ(DragAppendFile(block, nullptr), nullptr) << "a null name";
  EXPECT_EQ(bytes_of(block).size(), 21u);
  GlobalFree(block);
}

}  // namespace

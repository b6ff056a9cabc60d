// The stub's 64-bit file positions and sizes built from low and high words,
// against a sparse file that grows past 4 GiB.
#include <gtest/gtest.h>

#include "sfxfile.h"

namespace {

class SfxFile : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = CreateFileA(kName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override { CloseHandle(file_); }

  static constexpr const char* kName = "sfxfile_test.bin";
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Each position is reached from the start, becomes the file's end, and is
// read back as the current position and as the size. A stale error code is
// left before each call: a low word of 0xFFFFFFFF is a position, not a
// failure, and must not be taken for one.
TEST_F(SfxFile, PositionsAndSizesAcrossTheLowWord) {
  const uint64_t positions[] = {0,           1,           0x7FFFFFFF,          0x80000000,
                                0xFFFFFFFE,  0xFFFFFFFF,  0x100000000,         0x100000001,
                                0x1FFFFFFFF, 0x123456789, 0x17FFFFFFFull + 1};
  for (uint64_t position : positions) {
    SCOPED_TRACE(position);
    uint64_t at = ~0ull, size = ~0ull, current = ~0ull;
    SetLastError(ERROR_ACCESS_DENIED);
    ASSERT_TRUE(sfx_seek(file_, static_cast<int64_t>(position), FILE_BEGIN, &at));
    EXPECT_EQ(at, position);
    ASSERT_TRUE(SetEndOfFile(file_));
    SetLastError(ERROR_ACCESS_DENIED);
    ASSERT_TRUE(sfx_file_size(file_, &size));
    EXPECT_EQ(size, position);
    SetLastError(ERROR_ACCESS_DENIED);
    ASSERT_TRUE(sfx_seek(file_, 0, FILE_CURRENT, &current));
    EXPECT_EQ(current, position);
  }
}

// Relative moves carry into and borrow from the high word.
TEST_F(SfxFile, RelativeMovesAcrossFourGiB) {
  uint64_t at = 0;
  ASSERT_TRUE(sfx_seek(file_, 0xFFFFFFF0, FILE_BEGIN));
  ASSERT_TRUE(sfx_seek(file_, 0x20, FILE_CURRENT, &at));
  EXPECT_EQ(at, 0x100000010ull);
  ASSERT_TRUE(sfx_seek(file_, -0x11, FILE_CURRENT, &at));
  EXPECT_EQ(at, 0xFFFFFFFFull);
  ASSERT_TRUE(sfx_seek(file_, 0x200000000, FILE_CURRENT, &at));
  EXPECT_EQ(at, 0x2FFFFFFFFull);
  ASSERT_TRUE(SetEndOfFile(file_));
  ASSERT_TRUE(sfx_seek(file_, -1, FILE_END, &at));
  EXPECT_EQ(at, 0x2FFFFFFFEull);
}

TEST_F(SfxFile, FailuresAreReported) {
  uint64_t at = 7, size = 7;
  EXPECT_FALSE(sfx_seek(file_, -1, FILE_BEGIN, &at));
  EXPECT_FALSE(sfx_seek(file_, -0x100000000ll, FILE_BEGIN, &at));
  EXPECT_EQ(at, 7u);
  EXPECT_FALSE(sfx_seek(INVALID_HANDLE_VALUE, 0, FILE_CURRENT, &at));
  EXPECT_FALSE(sfx_file_size(INVALID_HANDLE_VALUE, &size));
  EXPECT_EQ(size, 7u);
}

}  // namespace

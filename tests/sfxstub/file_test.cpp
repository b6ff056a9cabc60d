// The stub's 64-bit file positions and sizes built from low and high words,
// against a sparse file that grows past 4 GiB; its file names through the
// wide calls and through the ANSI calls of the Windows 95 family.
#include <gtest/gtest.h>

#include <string>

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

// Both roads of the name calls, forced whatever the system is, in a
// scratch folder that must be empty again after each case.
class SfxNames : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override {
    sfx_file_calls = GetParam();
    CreateDirectoryW(kFolder, nullptr);
    ASSERT_EQ(GetFileAttributesW(kFolder), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  }
  void TearDown() override {
    sfx_file_calls = 0;
    EXPECT_EQ(entries(), "");
    RemoveDirectoryW(kFolder);
  }

  static std::wstring in_folder(const std::wstring& name) { return kFolder + (L"\\" + name); }

  // The names in the scratch folder, each followed by '|'.
  static std::string entries() {
    std::string names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(in_folder(L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
      return "?";
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..")
        names += std::string(name.begin(), name.end()) + "|";
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }

  static bool write(const std::wstring& path, const char* text) {
    HANDLE file = sfx_create_file(path.c_str(), GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    DWORD done = 0;
    bool ok = WriteFile(file, text, static_cast<DWORD>(strlen(text)), &done, nullptr);
    CloseHandle(file);
    return ok;
  }

  // The file's content, read through the wide call whatever the road.
  static std::string read(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return "<none>";
    char buffer[64];
    DWORD done = 0;
    ReadFile(file, buffer, sizeof buffer, &done, nullptr);
    CloseHandle(file);
    return std::string(buffer, done);
  }

  static constexpr const wchar_t* kFolder = L"sfxnames_test";
};

bool ansi_road() { return sfx_file_calls == 2; }

struct Name {
  const wchar_t* text;
  bool in_windows_1252;  // exactly, with no look-alike in its place
};

// ASCII, Latin-1 letters, and names the ANSI code page only has look-alikes
// for (a macron, a Polish l with stroke) or nothing (Cyrillic, Japanese).
const Name kNames[] = {
    {L"plain.txt", true},
    {L"Gr\u00FC\u00DFe \u00E9t\u00E9.txt", true},
    {L"\u0101bc.txt", false},
    {L"\u0141\u00F3d\u017A.txt", false},
    {L"\u0444\u0430\u0439\u043B.txt", false},
    {L"\u65E5\u672C.txt", false},
};

// Folder and file made, found, replaced onto and deleted on each road; a
// name the ANSI code page cannot hold exactly fails every call there and
// leaves nothing behind, above all no file under a look-alike name.
TEST_P(SfxNames, FoldersAndFilesRoundTrip) {
  if (ansi_road() && GetACP() != 1252)
    GTEST_SKIP() << "the names are chosen for code page 1252, this system has " << GetACP();
  for (const Name& name : kNames) {
    std::wstring file = in_folder(name.text);
    std::wstring folder = in_folder(std::wstring(L"d_") + name.text);
    std::wstring temporary = in_folder(L"tk0001.tmp");
    SCOPED_TRACE(std::string(file.begin(), file.end()));
    if (ansi_road() && !name.in_windows_1252) {
      EXPECT_FALSE(sfx_create_folder(folder.c_str()));
      EXPECT_FALSE(write(file, "lost"));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
      EXPECT_EQ(sfx_file_attributes(file.c_str()), INVALID_FILE_ATTRIBUTES);
      ASSERT_TRUE(write(temporary, "new"));
      EXPECT_FALSE(sfx_replace_file(temporary.c_str(), file.c_str()));
      EXPECT_TRUE(sfx_delete_file(temporary.c_str()));
      EXPECT_EQ(entries(), "");
      // Nor does it touch a file that exists under the same name.
      HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      ASSERT_NE(made, INVALID_HANDLE_VALUE);
      CloseHandle(made);
      EXPECT_EQ(sfx_file_attributes(file.c_str()), INVALID_FILE_ATTRIBUTES);
      EXPECT_FALSE(sfx_delete_file(file.c_str()));
      EXPECT_TRUE(DeleteFileW(file.c_str()));
      continue;
    }
    ASSERT_TRUE(sfx_create_folder(folder.c_str()));
    EXPECT_FALSE(sfx_create_folder(folder.c_str()));
    EXPECT_EQ(sfx_file_attributes(folder.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));

    // Replacing a missing file, then an existing one.
    ASSERT_TRUE(write(temporary, "first"));
    EXPECT_FALSE(write(temporary, "again"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    ASSERT_TRUE(sfx_replace_file(temporary.c_str(), file.c_str()));
    ASSERT_TRUE(write(temporary, "second"));
    ASSERT_TRUE(sfx_replace_file(temporary.c_str(), file.c_str()));
    EXPECT_EQ(read(file), "second");
    EXPECT_EQ(sfx_file_attributes(temporary.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(sfx_file_attributes(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(sfx_delete_file(file.c_str()));
    EXPECT_FALSE(sfx_delete_file(file.c_str()));
    EXPECT_EQ(sfx_file_attributes(file.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// A replacement that cannot happen keeps the file that was there.
TEST_P(SfxNames, FailedReplacementKeepsTheTarget) {
  std::wstring file = in_folder(L"kept.txt"), missing = in_folder(L"missing.tmp");
  ASSERT_TRUE(write(file, "old"));
  EXPECT_FALSE(sfx_replace_file(missing.c_str(), file.c_str()));
  EXPECT_EQ(read(file), "old");
  EXPECT_TRUE(sfx_delete_file(file.c_str()));
}

TEST_P(SfxNames, DriveTypes) {
  for (const wchar_t* root : {L"C:\\", L"Z:\\", L"Q:\\", L"1:\\"}) {
    SCOPED_TRACE(std::string(root, root + 3));
    EXPECT_EQ(sfx_drive_type(root), GetDriveTypeW(root));
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, SfxNames, ::testing::Values(uint8_t{1}, uint8_t{2}),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return info.param == 1 ? "Wide" : "Ansi";
                         });

}  // namespace

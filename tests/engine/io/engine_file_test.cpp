// The engine's file layer on real files of the Wine prefix.
#include "io/engine_file.h"

#include "volume_probe_double.h"

#include "failure_double.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Works on real files in a folder made anew for each test, so the same names can be used again. A
// handle left open would hinder the folder's removal, hence the closes at the end of the tests.
class EngineFileTest : public ::testing::Test {
 protected:
  std::wstring folder() const {
    return FidString(folder_.path().c_str(), CodePage::kAnsi).GetData();
  }
  FidString path(const wchar_t* name) const { return FidString((folder() + name).c_str()); }
  // Every byte is 0x5A, so a test can recognise a byte read back. The check is an EXPECT because
  // googletest's ASSERT macros need a function that returns void.
  FidString with_bytes(const wchar_t* name, size_t size) {
    FidString p = path(name);
    EngineFile* f = file_open(p, "wb", 0);
    std::vector<uint8_t> bytes(size, 0x5A);
    EXPECT_EQ(file_write(bytes.data(), 1, uint32_t(size), f), size);
    file_close(f);
    return p;
  }
  TempFolder folder_;
};

TEST_F(EngineFileTest, ReadsAnswerWholeItemsAndEndStickily) {
  EngineFile* f = file_open(with_bytes(L"ten", 10), "rb", 1);
  ASSERT_NE(f, nullptr);
  uint32_t items[3];
  // 10 bytes hold two whole 4-byte items. The odd 2 bytes are consumed too but not counted, so the
  // next read starts at the end, brings nothing and sets the end flag.
  EXPECT_EQ(file_read(items, 4, 3, f), 2u);
  EXPECT_EQ(file_eof(f), 0u) << "a short read that brought bytes is no end";
  EXPECT_EQ(file_read(items, 4, 3, f), 0u);
  EXPECT_EQ(file_eof(f), 1u);
  EXPECT_EQ(file_getc(f), -1);
  EXPECT_EQ(file_eof(f), 1u);
  // Leaves exactly one byte, which the file_getc below returns.
  EXPECT_EQ(file_seek(f, 0, 9), 0);
  EXPECT_EQ(file_eof(f), 0u) << "every call clears the flags";
  EXPECT_EQ(file_getc(f), 0x5A);
  // No bytes are asked for, and the item count can't be had by dividing by the size, so 0 has to
  // be answered separately.
  EXPECT_EQ(file_read(items, 0, 3, f), 0u) << "item size 0";
  EXPECT_EQ(file_close(f), 0);
}

// A read-ahead changes the calls made, never what the reader sees: every
// step answers as on the same file without one (the oracle), across the
// buffer's edges, straight reads of a buffer's size and more, seeks inside
// and outside what is held, and the end.
TEST_F(EngineFileTest, ReadAheadAnswersAsThePlainFile) {
  FidString p = path(L"ahead");
  {
    EngineFile* f = file_open(p, "wb", 0);
    std::vector<uint8_t> bytes(100);
    // Since 7 is odd, i * 7 + 3 gives 100 different values modulo 256. Data taken from a wrong
    // offset therefore can't match by chance.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
    file_write(bytes.data(), 1, uint32_t(bytes.size()), f);
    file_close(f);
  }
  enum Kind { kRead, kSeek };
  // Origins are 0 for the start, 1 for the current position, 2 for the end. With a 16-byte buffer
  // the first three reads stop at 5, 15 and exactly 16; the seek by -12 then goes back to 4. Later
  // steps read 40 bytes at once, read 10 where 6 are left, seek before the start and seek to 150
  // in a file of 100.
  const struct {
    Kind kind;
    int32_t origin;  // for a seek
    int64_t value;   // bytes to read, or the seek's offset
  } steps[] = {
      {kRead, 0, 5},    {kRead, 0, 10},  {kRead, 0, 1},    {kSeek, 1, -12},  {kRead, 0, 3},
      {kSeek, 0, 14},   {kRead, 0, 2},   {kRead, 0, 40},   {kSeek, 1, 0},    {kSeek, 0, 3},
      {kRead, 0, 16},   {kSeek, 1, 30},  {kRead, 0, 4},    {kSeek, 2, -6},   {kRead, 0, 10},
      {kRead, 0, 1},    {kSeek, 0, 98},  {kRead, 0, 1},    {kRead, 0, 1},    {kRead, 0, 1},
      {kSeek, 1, -200}, {kRead, 0, 2},   {kSeek, 0, 150},  {kRead, 0, 2},    {kSeek, 0, 0},
      {kRead, 0, 100},  {kRead, 0, 1},
  };
  EngineFile* plain = file_open(p, "rb", 1);
  EngineFile* ahead = file_open(p, "rb", 1);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(ahead, nullptr);
  // The only difference between the two handles, set before the first read.
  file_read_ahead(ahead, 16);
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const auto& step = steps[i];
    if (step.kind == kSeek) {
      EXPECT_EQ(file_seek(ahead, step.origin, step.value), file_seek(plain, step.origin, step.value))
          << "step " << i;
    } else {
      // Both start zeroed and are compared whole, so bytes written beyond the count returned would
      // show as well.
      std::vector<uint8_t> want(size_t(step.value)), got(size_t(step.value));
      uint32_t n = file_read(want.data(), 1, uint32_t(step.value), plain);
      EXPECT_EQ(file_read(got.data(), 1, uint32_t(step.value), ahead), n) << "step " << i;
      EXPECT_EQ(got, want) << "step " << i;
      EXPECT_EQ(file_eof(ahead), file_eof(plain)) << "step " << i;
    }
    EXPECT_EQ(file_error(ahead), file_error(plain)) << "step " << i;
    // Must be the reader's position, not the handle's, which the read-ahead has moved further on.
    // Seeks from origin 1 depend on the same distinction.
    EXPECT_EQ(file_tell(ahead), file_tell(plain)) << "step " << i;
  }
  file_close(plain);
  file_close(ahead);
}

TEST_F(EngineFileTest, AnOverflowingRequestIsRefusedNotWrapped) {
  FidString p = with_bytes(L"big", 4096);
  EngineFile* f = file_open(p, "r+b", 0);
  // Far smaller than the wrapped size: a write that used it would take 65536 bytes out of these
  // 4096. The refusal has to come before any transfer, so position and file size stay as they
  // were.
  std::vector<uint8_t> buffer(4096);
  // 0x10000 x 0x10001 wraps to 0x10000 bytes in 32 bits.
  EXPECT_EQ(file_read(buffer.data(), 0x10000, 0x10001, f), 0u);
  EXPECT_EQ(file_error(f), uint32_t(ERROR_ARITHMETIC_OVERFLOW));
  EXPECT_EQ(file_tell(f), 0) << "nothing was read";
  EXPECT_EQ(file_write(buffer.data(), 0x10000, 0x10001, f), 0u);
  EXPECT_EQ(file_error(f), uint32_t(ERROR_ARITHMETIC_OVERFLOW));
  EXPECT_EQ(file_size(f), 4096);
  file_close(f);
}

// Follows one file through writing, seeking and reading on the same handle: three 2-byte items and
// one byte make the size 7, and a seek to -1 from the end lands on the byte from file_putc.
// file_seek answers 0 for success and 1 for failure.
TEST_F(EngineFileTest, WritesPutcAndPositions) {
  EngineFile* f = file_open(path(L"w"), "w+b", 2);
  const char text[] = "abcdef";
  EXPECT_EQ(file_write(text, 2, 3, f), 3u);
  EXPECT_EQ(file_putc(0x141, f), 0x141) << "answers the value given";
  EXPECT_EQ(file_size(f), 7);
  EXPECT_EQ(file_seek(f, 2, -1), 0);
  EXPECT_EQ(file_getc(f), 0x41) << "the low byte was written";
  // This low half equals INVALID_SET_FILE_POINTER, which SetFilePointer also returns on failure. A
  // valid position must not be taken for an error because of it.
  EXPECT_EQ(file_seek(f, 0, 0xFFFFFFFFll), 0) << "4 GB - 1: all ones in the low half";
  EXPECT_EQ(file_tell(f), 0xFFFFFFFFll);
  // From 0xFFFFFFFF this would lead to -6. The distance itself needs more than 32 bits, so a
  // cut-off offset would give a different target.
  EXPECT_EQ(file_seek(f, 1, -0x100000000ll - 5), 1) << "before the start";
  EXPECT_NE(file_error(f), 0u);
  file_close(f);
  // "w+b" truncates; "r+b" and "rb" need the file.
  f = file_open(path(L"w"), "w+b", 0);
  EXPECT_EQ(file_size(f), 0);
  file_close(f);
  EXPECT_EQ(file_open(path(L"missing"), "r+b", 0), nullptr);
  EXPECT_EQ(file_open(path(L"missing"), "rb", 0), nullptr);
}

TEST_F(EngineFileTest, ExclusiveCreationLeavesAnExistingFileWhole) {
  EngineFile* f = file_open(path(L"new"), "wbx", 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(file_write("abc", 1, 3, f), 3u);
  file_close(f);
  FidString existing = with_bytes(L"old", 5);
  EXPECT_EQ(file_open(existing, "wbx", 1), nullptr);
  // Read straight after the failed open, before another Windows call can replace the thread's last
  // error.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  f = file_open(existing, "rb", 0);
  EXPECT_EQ(file_size(f), 5) << "not truncated";
  file_close(f);
}

// The whole mode string has to match, as "rb " with its trailing blank shows. For raw_open, 0x20
// is refused alone but accepted by the RawHandles test as 0x8020, and a share code of 0x10 is
// refused even with flags 0.
TEST_F(EngineFileTest, ModesOutsideTheFiveAreInternalFailures) {
  for (const char* mode : {"a", "rt", "r", "rb "})
    EXPECT_INTERNAL_FAILURE(file_open(path(L"x"), mode, 0), "assert", "tkutil");
  FidString p = with_bytes(L"raw", 3);
  for (uint32_t flags : {0x20u, 0x8040u, 0x10u})
    EXPECT_INTERNAL_FAILURE(raw_open(p, flags, 0x20), "assert", "tkutil");
  EXPECT_INTERNAL_FAILURE(raw_open(p, 0, 0x10), "assert", "tkutil");
}

TEST_F(EngineFileTest, RawHandles) {
  FidString p = with_bytes(L"raw", 300);
  for (uint32_t flags : {0u, 0x8000u, 0x8010u, 0x8020u, 0x8030u}) {
    HANDLE h = raw_open(p, flags, 0x40);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << flags;
    EXPECT_EQ(raw_size(h), 300);
    // 100 before the end of 300 is 200. The read of 200 bytes then gets the 100 that are left: a
    // short count, not an error.
    EXPECT_EQ(raw_seek(h, 2, -100), 200);
    uint8_t buffer[200];
    EXPECT_EQ(raw_read(h, buffer, 200), 100);
    EXPECT_EQ(raw_write(h, buffer, 1), -1) << "opened for reading only";
    EXPECT_EQ(raw_close(h), 0);
  }
  // raw_open reports failure with INVALID_HANDLE_VALUE, file_open with nullptr; a check for the
  // wrong one would miss it.
  EXPECT_EQ(raw_open(path(L"missing"), 0, 0x20), INVALID_HANDLE_VALUE);
  // Share code 0 keeps every other opener out.
  HANDLE h = raw_open(p, 0, 0);
  EXPECT_EQ(file_open(p, "rb", 0), nullptr);
  raw_close(h);
}

TEST_F(EngineFileTest, CloseFreesEvenWhenTheHandleFails) {
  EngineFile* f = file_open(path(L"c"), "wb", 0);
  // With the handle already gone, the close inside file_close must fail and be reported as -1. f
  // isn't used again after that, whatever the result.
  CloseHandle(file_handle(f));
  EXPECT_EQ(file_close(f), -1);
}

TEST_F(EngineFileTest, NamesOutsideTheAnsiCodePageReachTheirFile) {
  // Greek and Cyrillic letters, which no Western ANSI code page holds.
  const wchar_t name[] = L"\x0394\x0436.bin";
  EngineFile* f = file_open(path(name), "wb", 0);
  ASSERT_NE(f, nullptr);
  file_close(f);
  WIN32_FIND_DATAW found;
  // The folder is asked for the name really stored. Opening the file again would prove little,
  // since a lossy conversion would alter the name the same way both times.
  HANDLE search = FindFirstFileW((folder() + L"*.bin").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(found.cFileName, name);
  FindClose(search);
}

// file_not_older_than answers 1 for the same time or a later one, 0 for an older file and -1 for a
// missing one. The file's time equals when, so it passes against when and fails against a time two
// seconds later.
TEST_F(EngineFileTest, FileTimes) {
  FidString p = with_bytes(L"t.txt", 5);
  DateTimeValue when(2001, 2, 3, 4, 5, 6, 0);
  set_file_time(p, when);
  FileInfoRecord info;
  EXPECT_EQ(file_not_older_than(p, when, &info), 1);
  EXPECT_EQ(info.lastWrite.GetFileTime64(), when.GetFileTime64());
  EXPECT_EQ(file_not_older_than(p, DateTimeValue(2001, 2, 3, 4, 5, 8, 0), &info), 0);
  EXPECT_EQ(file_not_older_than(path(L"missing"), when, &info), -1);
  // A file that cannot be opened for writing keeps its time; nothing is
  // reported and the caller goes on.
  HANDLE held = CreateFileW(p.GetData(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  set_file_time(p, DateTimeValue(2010, 1, 1, 0, 0, 0, 0));
  CloseHandle(held);
  // Called only to fill info again; the time must still be that of 2001, not 2010.
  file_not_older_than(p, when, &info);
  EXPECT_EQ(info.lastWrite.GetFileTime64(), when.GetFileTime64());
  set_file_time(path(L"missing"), when);
}

// A missing file is reported through an invalid time, so a caller has to test IsValid() before
// using the attributes or the size.
TEST_F(EngineFileTest, EntryInformation) {
  FidString p = with_bytes(L"ro.txt", 17);
  SetFileAttributesW(p.GetData(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  uint32_t attributes = 0;
  uint64_t size = 0;
  DateTimeValue time = file_entry_info(p, &attributes, &size);
  EXPECT_TRUE(time.IsValid());
  // The low byte 0x21 is made of the two attributes set above: read-only (0x01) and archive
  // (0x20).
  EXPECT_EQ(attributes, 0x81240021u);
  EXPECT_EQ(size, 17u);
  // Takes the read-only attribute off again, since the file couldn't be deleted with its folder
  // otherwise.
  SetFileAttributesW(p.GetData(), FILE_ATTRIBUTE_NORMAL);
  // A marker that the failing call below must not overwrite.
  attributes = 7;
  EXPECT_FALSE(file_entry_info(path(L"missing"), &attributes, &size).IsValid());
  EXPECT_EQ(attributes, 7u) << "left alone";
  EXPECT_TRUE(file_exists_narrow(p.GetAnsi()));
  EXPECT_FALSE(file_exists_narrow(path(L"missing").GetAnsi()));
}

TEST_F(EngineFileTest, LockedFiles) {
  FidString p = with_bytes(L"l", 100);
  EngineFile* mine = file_open(p, "rb", 0);
  EXPECT_FALSE(file_is_locked(file_handle(mine)));
  // Asked twice because the test works by taking a lock: one left behind by the first call would
  // make the second find the file locked.
  EXPECT_FALSE(file_is_locked(file_handle(mine))) << "the test lock was released";
  // A second handle is needed because Windows ties byte-range locks to the handle, so a lock made
  // through this one conflicts with mine even within one process. That it opens at all shows that
  // file_open's 0 admits other readers, unlike share code 0 of raw_open.
  HANDLE other = CreateFileW(p.GetData(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             0, nullptr);
  // Locks bytes 50 to 59 of 100, so a test of just the first byte would not notice it.
  ASSERT_TRUE(LockFile(other, 50, 0, 10, 0));
  EXPECT_TRUE(file_is_locked(file_handle(mine)));
  UnlockFile(other, 50, 0, 10, 0);
  CloseHandle(other);
  file_close(mine);
  // An empty file has no bytes to lock, yet it must not be reported as locked.
  EngineFile* empty = file_open(path(L"empty"), "w+b", 0);
  EXPECT_FALSE(file_is_locked(file_handle(empty)));
  file_close(empty);
}

// The drive comes back without a trailing backslash and with its letter's case kept; for a network
// path it is server and share. A relative path takes the first two characters of the current
// directory, so that part expects the tests to run from a lettered drive.
TEST_F(EngineFileTest, DrivesOfPaths) {
  struct Case {
    const wchar_t* path;
    const wchar_t* drive;
  } cases[] = {
      {L"C:\\x\\y.zip", L"C:"},
      {L"d:y.zip", L"d:"},
      {L"\\\\server\\share\\x\\y.zip", L"\\\\server\\share"},
  };
  for (const Case& c : cases) {
    FidString drive;
    drive_of_path(FidString(c.path), &drive);
    EXPECT_STREQ(drive.GetData(), c.drive);
  }
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  FidString drive;
  drive_of_path(FidString(L"relative\\y.zip"), &drive);
  EXPECT_EQ(std::wstring(drive.GetData()), std::wstring(current, 2));
}

// The drive is passed on as given, "A:" without a backslash, whereas labels are set on the root
// "A:\".
TEST_F(EngineFileTest, EjectGoesThroughTheVolumeProbe) {
  VolumeProbeDouble probe;
  eject_media(FidString(L"A:"));
  EXPECT_EQ(probe.log(), std::vector<std::wstring>{L"eject A:"});
}

}  // namespace

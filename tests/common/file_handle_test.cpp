/*
 * Checks OwnedHandle and the functions that open, seek, read and write through a raw handle, using
 * real files in a temporary folder. Ownership is observed from outside: files are opened with no
 * sharing, so a second open succeeds only once the first handle is closed.
 */
#include "file_handle.h"

#include "failure_double.h"
#include "temp_folder.h"

#include <string>
#include <utility>

namespace {

FidString path_of(const TempFolder& temp, const char* name) {
  return FidString((temp.path() + name).c_str(), CodePage::kAnsi);
}

// An exclusive open that succeeds only while no one else holds the file.
bool can_open_exclusively(const FidString& path) {
  // The handle is a temporary that closes before the function returns, so the probe itself does
  // not keep the file busy.
  return OpenFileHandle(path, GENERIC_READ, 0, OPEN_EXISTING).IsOpen();
}

TEST(FileHandle, WritesSeeksAndReadsOneFile) {
  TempFolder temp;
  OwnedHandle file = OpenFileHandle(path_of(temp, "data.bin"), GENERIC_READ | GENERIC_WRITE, 0,
                                    CREATE_ALWAYS);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(WriteAll(file.Get(), "0123456789", 10));
  EXPECT_EQ(HandleSize(file.Get()), 10);
  // Moving by 0 from the current place just reports it: 10 after ten bytes written. From there, 4
  // back from the end is 6, and 2 back from that is 4.
  EXPECT_EQ(SeekHandle(file.Get(), 0, FILE_CURRENT), 10);
  EXPECT_EQ(SeekHandle(file.Get(), -4, FILE_END), 6);
  EXPECT_EQ(SeekHandle(file.Get(), -2, FILE_CURRENT), 4);
  char four[4] = {};
  EXPECT_TRUE(ReadAll(file.Get(), four, 4));
  EXPECT_EQ(std::string(four, 4), "4567");
  EXPECT_EQ(SeekHandle(file.Get(), 3), 3) << "FILE_BEGIN when no method is given";
  char rest[16] = {};
  EXPECT_EQ(ReadSome(file.Get(), rest, sizeof rest), 7) << "a read stops at the end";
  // At the end of the file ReadSome answers 0, which keeps it apart from the -1 of a failed read.
  EXPECT_EQ(ReadSome(file.Get(), rest, sizeof rest), 0);
  EXPECT_EQ(SeekHandle(file.Get(), 8), 8);
  EXPECT_FALSE(ReadAll(file.Get(), rest, 4)) << "two bytes left, four asked for";
  EXPECT_EQ(SeekHandle(file.Get(), -1), -1) << "before the start";
}

TEST(FileHandle, FailuresAnswerWithoutAHandle) {
  TempFolder temp;
  // Cleared so that the error code checked below cannot be left over from an earlier call.
  SetLastError(0);
  OwnedHandle missing = OpenFileHandle(path_of(temp, "missing.bin"), GENERIC_READ, 0,
                                       OPEN_EXISTING);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(SeekHandle(missing.Get(), 0), -1);
  EXPECT_EQ(HandleSize(missing.Get()), -1);
  char byte = 0;
  EXPECT_EQ(ReadSome(missing.Get(), &byte, 1), -1);
  EXPECT_FALSE(WriteAll(missing.Get(), &byte, 1));
  EXPECT_TRUE(missing.Close()) << "nothing held, nothing refused";

  const FidString read_only = path_of(temp, "read-only.bin");
  temp.MakeFile("read-only.bin", "abc");
  // Reading works through this handle; the write must fail because of the access asked for, not
  // because the handle is missing.
  OwnedHandle reader = OpenFileHandle(read_only, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_FALSE(WriteAll(reader.Get(), "x", 1)) << "opened for reading only";
}

// Who closes the handle: the owner when it goes, the new owner after a
// move, the caller after a release; a null handle (an event's failure) is
// no handle either.
TEST(FileHandle, TheOwnerClosesTheHandleOnce) {
  TempFolder temp;
  temp.MakeFile("held.bin", "abc");
  const FidString held = path_of(temp, "held.bin");
  {
    OwnedHandle first = OpenFileHandle(held, GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_TRUE(first.IsOpen());
    EXPECT_FALSE(can_open_exclusively(held));
    // After each move the source must be empty. All three owners go at the end of this block, and
    // only the last one holds the handle and may close it.
    OwnedHandle second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_TRUE(second.IsOpen());
    EXPECT_FALSE(can_open_exclusively(held)) << "the move keeps the file open";
    OwnedHandle third;
    third = std::move(second);
    EXPECT_FALSE(can_open_exclusively(held));
  }
  EXPECT_TRUE(can_open_exclusively(held)) << "closed when its owner went";

  OwnedHandle replaced = OpenFileHandle(held, GENERIC_READ, 0, OPEN_EXISTING);
  // The new file is opened first, then the assignment closes the old handle before taking the new
  // one over.
  replaced = OpenFileHandle(path_of(temp, "other.bin"), GENERIC_WRITE, 0, CREATE_ALWAYS);
  EXPECT_TRUE(can_open_exclusively(held)) << "an assignment closes what was held";

  HANDLE kept = INVALID_HANDLE_VALUE;
  {
    OwnedHandle released = OpenFileHandle(held, GENERIC_READ, 0, OPEN_EXISTING);
    // After Release the owner closes nothing, so the raw value must be kept or the file would stay
    // open until the process ends.
    kept = released.Release();
    EXPECT_FALSE(released.IsOpen());
  }
  EXPECT_FALSE(can_open_exclusively(held)) << "a released handle outlives its owner";
  // Wrapping the raw value makes a new owner, which closes it at once.
  EXPECT_TRUE(OwnedHandle(kept).Close());
  EXPECT_TRUE(can_open_exclusively(held));

  // CreateEventW answers null on failure where opening a file answers INVALID_HANDLE_VALUE, so
  // IsOpen has to reject both.
  OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_TRUE(event.IsOpen());
  EXPECT_TRUE(event.Close());
  EXPECT_FALSE(event.IsOpen());
  EXPECT_FALSE(OwnedHandle(nullptr).IsOpen());
}

}  // namespace

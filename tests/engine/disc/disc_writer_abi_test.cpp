// A host's TkDiscWriter reaches the library as a C++ object, so the
// library calls each operation through the entry of the virtual table that
// the operation's place in the interface gives it. GCC encodes a pointer to
// a virtual member function as 1 plus the byte offset of its table entry,
// which lets the test read each operation's entry without an object.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <type_traits>

#include "tkarc.h"

namespace {

template <typename Method>
ptrdiff_t table_entry(Method method) {
  static_assert(sizeof(Method) == 2 * sizeof(ptrdiff_t), "GCC's member function pointer");
  ptrdiff_t words[2];
  memcpy(words, &method, sizeof words);
  EXPECT_EQ(1, words[0] & 1) << "not a virtual function";
  EXPECT_EQ(0, words[1]) << "this adjustment";
  return (words[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*));
}

struct Operation {
  const char* name;
  ptrdiff_t entry;
};

#define OPERATION(name) {#name, table_entry(&TkDiscWriter::name)}

TEST(DiscWriterAbi, EachOperationKeepsItsTableEntryAfterTheDestructorsTwo) {
  // In interface order: position p (from 1) sits at entry p + 1, since
  // entries 0 and 1 are the complete and the deleting destructor.
  const Operation operations[] = {
      OPERATION(DriveCount),        OPERATION(DriveName),         OPERATION(SelectDriveByPath),
      OPERATION(SelectDrive),       OPERATION(FirstDriveName),    OPERATION(HasDrives),
      OPERATION(LockTray),          OPERATION(CloseTray),         OPERATION(UnlockTray),
      OPERATION(Eject),             OPERATION(SessionCount),      OPERATION(MediaType),
      OPERATION(IsMediaReady),      OPERATION(MediaTypeIfReady),  OPERATION(IsUsableMedia),
      OPERATION(IsSupportedMedia),  OPERATION(IsRewritableMedia), OPERATION(GetCapacity),
      OPERATION(ClearImage),        OPERATION(ReservedOperation), OPERATION(AddFolder),
      OPERATION(AddPath),           OPERATION(SetVolumeLabel),    OPERATION(StartErase),
      OPERATION(WaitErase),         OPERATION(SetImageOption),    OPERATION(StartBurn),
      OPERATION(WaitBurn),          OPERATION(GetState),          OPERATION(LastError),
      OPERATION(GetProgress),       OPERATION(Abort),             OPERATION(MaxWriteSpeed),
      OPERATION(WriteSpeed),        OPERATION(SetWriteSpeed),     OPERATION(IsDriveSelected),
      OPERATION(SetError),
  };
  ASSERT_EQ(37u, sizeof operations / sizeof operations[0]);
  for (size_t i = 0; i < sizeof operations / sizeof operations[0]; ++i) {
    EXPECT_EQ(static_cast<ptrdiff_t>(i) + 2, operations[i].entry) << operations[i].name;
  }
}

TEST(DiscWriterAbi, TheObjectIsItsTablePointerAlone) {
  static_assert(std::has_virtual_destructor<TkDiscWriter>::value, "deleting destructor");
  static_assert(std::is_abstract<TkDiscWriter>::value, "an interface");
  EXPECT_EQ(sizeof(void*), sizeof(TkDiscWriter));
}

}  // namespace

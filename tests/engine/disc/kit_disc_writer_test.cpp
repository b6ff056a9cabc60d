// The kit-based disc writer against a scripted kit: the drive table from
// the devices' descriptions, the selection and tray rules, the medium
// types, the capacity cap of "FixedCDSize", the starts, waits and
// completions of burns and erases, the states, and each error code from
// the operation that gives it.
#include <gtest/gtest.h>

#include "cdwr_section.h"
#include "disc/kit_disc_writer.h"
#include "disc_kit_double.h"
#include "failure_double.h"
#include "fidstring.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// The writer's clock in seconds, moved by hand. It is shared by the tests here and keeps its last
// value, so a test that depends on the time sets it first.
int64_t fake_now = 1000;
int64_t fake_clock() { return fake_now; }

std::unique_ptr<KitDiscWriter> make_writer(DiscKitScript& script) {
  return std::unique_ptr<KitDiscWriter>(
      new KitDiscWriter(make_disc_kit_double(script), fake_clock));
}

// A kit with one writer, E:, selected.
struct OneWriter {
  // Finding and selecting the writer leaves select lines, which are cleared so that tests can
  // compare the log from an empty start. EXPECT is used because gtest's ASSERT macros return from
  // the function, which a constructor does not allow.
  OneWriter() {
    script.devices = {{L"Vendor Recorder,E:"}};
    writer = make_writer(script);
    EXPECT_TRUE(writer->SelectDrive(0));
    script.log.clear();
  }
  // Declared before the writer, so that it is destroyed after it: the double's destructor still
  // logs to the script and may end a running burn through it.
  DiscKitScript script;
  std::unique_ptr<KitDiscWriter> writer;
};

std::string name_of(KitDiscWriter& writer, int index) {
  FidString name;
  if (!writer.DriveName(index, name)) return "-";
  std::string out;
  for (int i = 0; i < name.GetLength(); i++) out += char(name[i]);
  return out;
}

// The operations that need a selected writer.
const std::vector<std::pair<const char*, std::function<bool(TkDiscWriter&)>>>
    kSelectionOperations = {
        {"LockTray", [](TkDiscWriter& w) { return w.LockTray(); }},
        {"CloseTray", [](TkDiscWriter& w) { return w.CloseTray(); }},
        {"UnlockTray", [](TkDiscWriter& w) { return w.UnlockTray(); }},
        {"Eject", [](TkDiscWriter& w) { return w.Eject(); }},
        {"SessionCount", [](TkDiscWriter& w) { int n; return w.SessionCount(&n); }},
        {"MediaType", [](TkDiscWriter& w) { int t; return w.MediaType(&t); }},
        {"IsMediaReady", [](TkDiscWriter& w) { return w.IsMediaReady(); }},
        {"SetImageOption", [](TkDiscWriter& w) { return w.SetImageOption(false); }},
        {"MaxWriteSpeed", [](TkDiscWriter& w) { uint16_t s; return w.MaxWriteSpeed(&s); }},
        {"WriteSpeed", [](TkDiscWriter& w) { uint16_t s; return w.WriteSpeed(&s); }},
        {"SetWriteSpeed", [](TkDiscWriter& w) { return w.SetWriteSpeed(706); }},
};

// Checks a writer whose kit offers no recorder. The error is reset to 0 before each operation in
// the table, so the code read afterwards comes from that operation and not from the one before.
// Selecting also fails but leaves 0, while the operations in the table must give
// kDiscErrorNoDriveSelected.
void expect_no_recorder(TkDiscWriter& writer) {
  EXPECT_EQ(0, writer.DriveCount());
  EXPECT_FALSE(writer.HasDrives());
  writer.SetError(0, false);
  EXPECT_FALSE(writer.SelectDrive(0));
  EXPECT_FALSE(writer.SelectDriveByPath(FidString(L"E:\\set.zip")));
  EXPECT_EQ(0, writer.LastError()) << "selecting without writers gives no code";
  EXPECT_EQ(kMediumUnknown, writer.MediaTypeIfReady());
  for (const auto& operation : kSelectionOperations) {
    writer.SetError(0, false);
    EXPECT_FALSE(operation.second(writer)) << operation.first;
    EXPECT_EQ(kDiscErrorNoDriveSelected, writer.LastError()) << operation.first;
  }
}

TEST(KitDiscWriter, WithoutARecorderNothingCanBeSelected) {
  DiscKitScript script;
  expect_no_recorder(*make_writer(script));
}

TEST(KitDiscWriter, TheSystemsKitUnderWineFindsNoRecorder) {
  KitDiscWriter writer;
  expect_no_recorder(writer);
}

TEST(KitDiscWriter, AWriterIsADeviceWhoseDescriptionEndsInItsDriveLetter) {
  DiscKitScript script;
  // Devices 0 and 7 pass all the rules, so there are two writers, and a writer's index differs
  // from the kit's: writer 1 is device 7.
  script.devices = {
      {L"Vendor Recorder,e:"},            // 0: E, upper-cased
      {L"Reader without a letter"},       // 1
      {L"Recorder,5:"},                   // 2: not a letter
      {L"Recorder,F"},                    // 3: no colon
      {L"Recorder, G:"},                  // 4: the letter must follow the comma
      {L"Unusable,H:", false},            // 5: the kit says it cannot burn
      {L"Second, sort of,J:"},            // 6: only the first comma counts
      {L"Vendor DVD,K:"},                 // 7: K
  };
  auto writer = make_writer(script);
  EXPECT_EQ(2, writer->DriveCount());
  EXPECT_TRUE(writer->HasDrives());
  EXPECT_EQ("E:", name_of(*writer, 0));
  EXPECT_EQ("K:", name_of(*writer, 1));
  FidString first;
  ASSERT_TRUE(writer->FirstDriveName(first));
  EXPECT_TRUE(first == L"E:");
  EXPECT_EQ("-", name_of(*writer, 2));
  EXPECT_EQ(kDiscErrorDriveIndex, writer->LastError());

  // A path selects the writer of its drive letter, in either case.
  EXPECT_FALSE(writer->IsDriveSelected());
  // The double describes only the device selected in it, so finding the writers has already called
  // select_device(); those lines go before the log is compared. The writer itself still counts as
  // having no drive selected.
  script.log.clear();
  EXPECT_TRUE(writer->SelectDriveByPath(FidString(L"k:\\backup\\set.zip")));
  EXPECT_TRUE(writer->IsDriveSelected());
  EXPECT_EQ(std::vector<std::string>{"select 7"}, script.log);
}

TEST(KitDiscWriter, MediumCodesGiveTheMediumTypes) {
  // Several codes share a type: 7, 8 and 9 give kMediumDvdRw. Code 0x102 has the low byte 2 and so
  // gives kMediumCdR, like code 2.
  const struct {
    int code;
    int type;
  } cases[] = {
      {1, kMediumCdRom},     {13, kMediumCdRom},    {4, kMediumDvdRom},  {2, kMediumCdR},
      {3, kMediumCdRw},      {14, kMediumDdCdR},    {15, kMediumDdCdRw}, {5, kMediumDvdR},
      {7, kMediumDvdRw},     {8, kMediumDvdRw},     {9, kMediumDvdRw},   {11, kMediumDvdPlusR},
      {12, kMediumDvdPlusR}, {10, kMediumDvdPlusRw}, {6, kMediumDvdRam},  {0, kMediumUnknown},
      {16, kMediumUnknown},  {0x102, kMediumCdR},  // only the low byte counts
  };
  OneWriter w;
  for (const auto& c : cases) {
    w.script.medium_code = c.code;
    int type = -1;
    ASSERT_TRUE(w.writer->MediaType(&type));
    EXPECT_EQ(c.type, type) << "code " << c.code;
    EXPECT_EQ(c.type, w.writer->MediaTypeIfReady()) << "code " << c.code;
  }
  w.script.medium_ready = false;
  EXPECT_EQ(kMediumUnknown, w.writer->MediaTypeIfReady());
}

TEST(KitDiscWriter, SupportedAndRewritableMediaFollowTheType) {
  // The two answers are independent: CD-RW (3) is both, CD-R (2) only supported, DVD-RW (7) only
  // rewritable, and CD-ROM (1) neither.
  const struct {
    int code;
    bool supported;
    bool rewritable;
  } cases[] = {
      {1, false, false},  {4, false, false}, {2, true, false},  {3, true, true},
      {14, false, false}, {15, false, true}, {5, true, false},  {7, false, true},
      {11, true, false},  {10, false, true}, {6, false, true},  {0, false, false},
  };
  OneWriter w;
  for (const auto& c : cases) {
    w.script.medium_code = c.code;
    EXPECT_EQ(c.supported, w.writer->IsSupportedMedia()) << "code " << c.code;
    EXPECT_EQ(c.rewritable, w.writer->IsRewritableMedia()) << "code " << c.code;
  }
  const struct {
    bool writable;
    bool erasable;
    bool usable;
  } usable_cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
  // medium_code is still 0 here, which gives an unknown type, so usability follows the kit's two
  // flags alone, and either one is enough.
  for (const auto& c : usable_cases) {
    w.script.writable = c.writable;
    w.script.erasable = c.erasable;
    EXPECT_EQ(c.usable, w.writer->IsUsableMedia()) << c.writable << c.erasable;
  }
}

TEST(KitDiscWriter, FixedCDSizeCapsTheCapacity) {
  CdwrSection section;
  // The setting is in megabytes: 650 * 1024 * 1024 / 2048 gives 332800 blocks. Total and free are
  // capped separately, so 100000 free blocks stay as they are under a capped total, and a medium
  // of 300000 blocks keeps its size. A setting of 0 means no cap. The unset row has to come first,
  // because a value once set stays for the rows after it.
  const struct {
    const char* fixed;  // null: not set
    uint32_t kit_total, kit_free;
    uint32_t total, free;
  } cases[] = {
      {nullptr, 2295104, 2000000, 2295104, 2000000},
      {"0", 2295104, 2000000, 2295104, 2000000},
      {"650", 2295104, 2000000, 332800, 332800},
      {"650", 2295104, 100000, 332800, 100000},
      {"650", 300000, 250000, 300000, 250000},
  };
  OneWriter w;
  for (const auto& c : cases) {
    if (c.fixed != nullptr) CdwrSection::set("FixedCDSize", c.fixed);
    w.script.total_blocks = c.kit_total;
    w.script.free_blocks = c.kit_free;
    uint32_t block_size = 0, total = 0, free = 0;
    uint64_t total_bytes = 0, free_bytes = 0;
    ASSERT_TRUE(w.writer->GetCapacity(&block_size, &total, &total_bytes, &free, &free_bytes));
    EXPECT_EQ(2048u, block_size);
    EXPECT_EQ(c.total, total) << (c.fixed ? c.fixed : "unset") << " " << c.kit_total;
    EXPECT_EQ(c.free, free) << (c.fixed ? c.fixed : "unset") << " " << c.kit_free;
    // The product needs 64 bits: 2295104 blocks are 4,700,372,992 bytes, more than uint32_t can
    // hold.
    EXPECT_EQ(uint64_t(c.total) * 2048, total_bytes);
    EXPECT_EQ(uint64_t(c.free) * 2048, free_bytes);
  }
  EXPECT_EQ("650", CdwrSection::get("FixedCDSize"));
  // 650 MB: 681,574,400 bytes; any of the outputs may be left out.
  uint64_t total_bytes = 0;
  w.script.total_blocks = 400000;
  ASSERT_TRUE(w.writer->GetCapacity(nullptr, nullptr, &total_bytes, nullptr, nullptr));
  EXPECT_EQ(681574400u, total_bytes);
}

TEST(KitDiscWriter, WaitsBeforeAnyStartReturnAtOnceWithAFailure) {
  // With a timeout of 0, a return of 0 rather than WAIT_TIMEOUT means that the wait counts as
  // ended, so a host that waits without a start gets a failure instead of polling on. The -1 shows
  // that the error is really written.
  DiscKitScript script;
  auto writer = make_writer(script);
  int error = -1;
  EXPECT_EQ(0u, writer->WaitBurn(0, &error));
  EXPECT_EQ(kDiscErrorBurnFailed, error);
  error = -1;
  EXPECT_EQ(0u, writer->WaitErase(0, &error));
  EXPECT_EQ(kDiscErrorEraseFailed, error);
}

TEST(KitDiscWriter, ABurnEndsByItsCompletionOnTheKitsThread) {
  // A result other than 0 is a failure, be it positive or negative, as 0x80004005 is in an
  // int32_t. After an accepted Abort() such a result is reported as kDiscErrorAborted instead.
  const struct {
    int32_t kit_result;
    bool aborted;
    int error;
  } cases[] = {
      {0, false, 0},
      {int32_t(0x80004005), false, kDiscErrorBurnFailed},
      {1, true, kDiscErrorAborted},
  };
  for (const auto& c : cases) {
    OneWriter w;
    w.script.image_blocks = 4321;
    uint32_t blocks = 0;
    ASSERT_TRUE(w.writer->StartBurn(&blocks, true));
    EXPECT_EQ(4321u, blocks);
    int error = 12345;
    EXPECT_EQ(uint32_t(WAIT_TIMEOUT), w.writer->WaitBurn(0, &error));
    EXPECT_EQ(12345, error) << "a wait that times out leaves the error";
    if (c.aborted) {
      // Abort() goes through only while the kit reports that it writes, status 1; with the
      // script's idle status 0 it would be refused.
      w.script.statuses = {1};
      ASSERT_TRUE(w.writer->Abort());
    }
    w.script.finish(c.kit_result);
    EXPECT_NE(GetCurrentThreadId(), w.script.completion_thread);
    EXPECT_EQ(0u, w.writer->WaitBurn(INFINITE, &error));
    EXPECT_EQ(c.error, error) << "kit result " << c.kit_result;
  }
}

TEST(KitDiscWriter, AnEraseEndsByItsCompletionOnTheKitsThread) {
  for (int32_t kit_result : {0, 7}) {
    OneWriter w;
    w.script.erasable = true;
    ASSERT_TRUE(w.writer->StartErase(false));
    // The kit still answers idle; the state is starting because the fake clock has not moved since
    // the start.
    EXPECT_EQ(kDiscStateStarting, w.writer->GetState());
    int error = 12345;
    EXPECT_EQ(uint32_t(WAIT_TIMEOUT), w.writer->WaitErase(0, &error));
    EXPECT_EQ(12345, error);
    w.script.finish(kit_result);
    EXPECT_EQ(0u, w.writer->WaitErase(INFINITE, &error));
    EXPECT_EQ(kit_result == 0 ? 0 : kDiscErrorEraseFailed, error);
  }
  // Quick or full, as asked.
  OneWriter w;
  w.script.erasable = true;
  // The flag passed here asks for a quick erase, whereas the kit's start_erase() takes one for a
  // full erase, so true has to arrive as false. The erase is left running and ends with the
  // double.
  ASSERT_TRUE(w.writer->StartErase(true));
  EXPECT_EQ("erase quick", w.script.log.back());
}

TEST(KitDiscWriter, ABurnTakesTheMediumsSessionsAndItsOptions) {
  // The whole log is compared, so the order counts too: earlier sessions are imported before the
  // options are set, and the layout comes last before the burn. A medium without sessions has
  // nothing to import.
  const struct {
    int sessions;
    bool close;
    std::vector<std::string> log;
  } cases[] = {
      {0, true, {"close", "underrun protection", "power calibration", "layout", "burn"}},
      {2, false,
       {"import", "leave open", "underrun protection", "power calibration", "layout", "burn"}},
  };
  for (const auto& c : cases) {
    OneWriter w;
    w.script.sessions = c.sessions;
    uint32_t blocks = 0;
    ASSERT_TRUE(w.writer->StartBurn(&blocks, c.close));
    EXPECT_EQ(c.log, w.script.log);
  }
}

TEST(KitDiscWriter, AStartCountsAsStartingUntilTheKitShowsItOrFourSecondsPass) {
  OneWriter w;
  uint32_t blocks = 0;
  // The kit answers idle at both checks, so only the clock decides: 1003 is 3 seconds after the
  // start and still counts as starting, while 1004 is 4 seconds after it and lets the kit's idle
  // through.
  fake_now = 1000;
  ASSERT_TRUE(w.writer->StartBurn(&blocks, true));
  fake_now = 1003;
  EXPECT_EQ(kDiscStateStarting, w.writer->GetState());
  fake_now = 1004;
  EXPECT_EQ(kDiscStateIdle, w.writer->GetState());
  // The double refuses a second start until the first has been finished.
  w.script.finish(0);

  ASSERT_TRUE(w.writer->StartBurn(&blocks, true));
  w.script.statuses = {1};
  EXPECT_EQ(kDiscStateWriting, w.writer->GetState()) << "the kit's word counts at once";

  // The kit's statuses as states.
  const struct {
    uint16_t status;
    int state;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5},
               {6, 6}, {7, 7}, {8, 6}, {9, 0}, {0xFFFF, 0}};
  // The clock still stands at the time of the second start, yet status 0 gives state 0 and not
  // starting: once the kit has shown the burn, the four seconds no longer apply. Status 8 folds
  // into state 6, and 9 and 0xFFFF into 0.
  for (const auto& c : cases) {
    w.script.statuses = {c.status};
    EXPECT_EQ(c.state, w.writer->GetState()) << "status " << c.status;
  }
  w.script.finish(0);
}

TEST(KitDiscWriter, OnlyABurnThatWritesIsAborted) {
  for (uint16_t status : {0, 2, 4, 5, 7}) {
    OneWriter w;
    w.writer->SetError(1234, false);
    w.script.statuses = {status};
    EXPECT_FALSE(w.writer->Abort()) << "status " << status;
    EXPECT_EQ(1234, w.writer->LastError());
  }
  OneWriter w;
  // No burn has been started through this writer, so Abort() goes by the kit's status alone. A
  // successful abort also sets an error code.
  w.script.statuses = {1};
  EXPECT_TRUE(w.writer->Abort());
  EXPECT_EQ(kDiscErrorAborted, w.writer->LastError());
  EXPECT_EQ("abort", w.script.log.back());
}

TEST(KitDiscWriter, TheWriteSpeedIsConfirmedByTheDrive) {
  OneWriter w;
  w.script.accepted_speeds = {706, 1411};
  w.writer->SetError(1234, false);
  // None of these fits uint16_t; cut to 16 bits, 70000 would become 4464 and 65536 would become 0.
  // They are refused before the kit sees them, with the error left alone.
  for (int speed : {70000, -1, 65536}) EXPECT_FALSE(w.writer->SetWriteSpeed(speed)) << speed;
  EXPECT_EQ(1234, w.writer->LastError());
  EXPECT_TRUE(w.script.log.empty());

  EXPECT_TRUE(w.writer->SetWriteSpeed(706));
  // The double's set_speeds() returns true for 353 as well but keeps 706, so the writer can notice
  // only by reading the speed back.
  EXPECT_FALSE(w.writer->SetWriteSpeed(353));
  EXPECT_EQ((std::vector<std::string>{"speeds 1411 706", "speeds 1411 353"}), w.script.log);
  uint16_t speed = 0;
  ASSERT_TRUE(w.writer->WriteSpeed(&speed));
  EXPECT_EQ(706, speed);
  ASSERT_TRUE(w.writer->MaxWriteSpeed(&speed));
  EXPECT_EQ(7056, speed);
}

TEST(KitDiscWriter, EachFailureLeavesItsCode) {
  using Setup = std::function<void(DiscKitScript&)>;
  using Call = std::function<bool(KitDiscWriter&)>;
  const auto burn = [](KitDiscWriter& w) {
    uint32_t blocks = 99;
    bool started = w.StartBurn(&blocks, true);
    EXPECT_EQ(0u, blocks) << "no image size when the burn did not start";
    return started;
  };
  const auto erase = [](KitDiscWriter& w) { return w.StartErase(false); };
  // Rows with an empty setup fail on the script's defaults, such as a medium that is not erasable,
  // or on the call's own argument. The row with the locked tray relies on LockTray() succeeding
  // first; Eject() must then unlock the tray and reports the failure of that step, not its own.
  const struct {
    const char* name;
    Setup setup;
    Call call;
    int code;
  } cases[] = {
      {"erase of a medium that cannot be erased", [](DiscKitScript&) {}, erase,
       kDiscErrorNotErasable},
      {"burn of a medium that cannot be written", [](DiscKitScript& s) { s.writable = false; },
       burn, kDiscErrorNotWritable},
      {"eject", [](DiscKitScript& s) { s.eject_succeeds = false; },
       [](KitDiscWriter& w) { return w.Eject(); }, kDiscErrorEject},
      {"sessions not taken in", [](DiscKitScript& s) { s.sessions = 1, s.import_succeeds = false; },
       burn, kDiscErrorImportSessions},
      {"folder", [](DiscKitScript& s) { s.add_succeeds = false; },
       [](KitDiscWriter& w) { return w.AddFolder(FidString(L"backup"), FidString(L"\\")); },
       kDiscErrorAddToImage},
      {"path", [](DiscKitScript& s) { s.add_succeeds = false; },
       [](KitDiscWriter& w) { return w.AddPath(FidString(L"C:\\w\\set.zip"), FidString(L"\\")); },
       kDiscErrorAddToImage},
      {"path of another drive", [](DiscKitScript&) {},
       [](KitDiscWriter& w) { return w.SelectDriveByPath(FidString(L"Q:\\set.zip")); },
       kDiscErrorNoDriveForPath},
      {"empty path", [](DiscKitScript&) {},
       [](KitDiscWriter& w) { return w.SelectDriveByPath(FidString(L"")); },
       kDiscErrorNoDriveForPath},
      {"null path", [](DiscKitScript&) {},
       [](KitDiscWriter& w) { return w.SelectDriveByPath(FidString()); },
       kDiscErrorNoDriveForPath},
      {"writer index", [](DiscKitScript&) {}, [](KitDiscWriter& w) { return w.SelectDrive(1); },
       kDiscErrorDriveIndex},
      {"lock", [](DiscKitScript& s) { s.lock_succeeds = false; },
       [](KitDiscWriter& w) { return w.LockTray(); }, kDiscErrorLockTray},
      {"lock without a medium", [](DiscKitScript& s) { s.medium_ready = false; },
       [](KitDiscWriter& w) { return w.LockTray(); }, kDiscErrorNoMedium},
      {"layout", [](DiscKitScript& s) { s.layout_succeeds = false; }, burn, kDiscErrorLayOut},
      {"kit selection", [](DiscKitScript& s) { s.select_succeeds = false; },
       [](KitDiscWriter& w) { return w.SelectDrive(0); }, kDiscErrorSelectDrive},
      {"burn start", [](DiscKitScript& s) { s.burn_starts = false; }, burn,
       kDiscErrorBurnStart},
      {"erase start", [](DiscKitScript& s) { s.erasable = true, s.erase_starts = false; }, erase,
       kDiscErrorEraseStart},
      {"unlock", [](DiscKitScript& s) { s.unlock_succeeds = false; },
       [](KitDiscWriter& w) { return w.UnlockTray(); }, kDiscErrorUnlockTray},
      {"eject of a locked tray that stays locked",
       [](DiscKitScript& s) { s.unlock_succeeds = false; },
       [](KitDiscWriter& w) { return w.LockTray() && w.Eject(); }, kDiscErrorUnlockTray},
      {"close tray", [](DiscKitScript& s) { s.load_succeeds = false; },
       [](KitDiscWriter& w) { return w.CloseTray(); }, kDiscErrorCloseTray},
  };
  for (const auto& c : cases) {
    OneWriter w;
    // The setup runs after OneWriter has selected writer 0, so a script that refuses selection
    // affects only the call under test.
    c.setup(w.script);
    w.writer->SetError(0, false);
    EXPECT_FALSE(c.call(*w.writer)) << c.name;
    EXPECT_EQ(c.code, w.writer->LastError()) << c.name;
  }
  // The selection is gone after the kit refused it.
  OneWriter w;
  w.script.select_succeeds = false;
  // The double keeps its own selection when it refuses, so it is the writer that has to drop the
  // earlier one.
  EXPECT_FALSE(w.writer->SelectDrive(0));
  EXPECT_FALSE(w.writer->IsDriveSelected());
}

TEST(KitDiscWriter, TheReservedOperationAnswersFalse) {
  OneWriter w;
  w.writer->SetError(1234, false);
  EXPECT_FALSE(static_cast<TkDiscWriter&>(*w.writer).ReservedOperation());
  EXPECT_EQ(1234, w.writer->LastError());
  EXPECT_TRUE(w.script.log.empty());
}

TEST(KitDiscWriter, AnImageOptionThatDoesNotStickIsAnInternalFailure) {
  OneWriter w;
  // The double starts with the option off, so asking for false at once would match even when
  // nothing sticks. Turning it on first makes the later request differ from what the kit then
  // reports.
  EXPECT_TRUE(w.writer->SetImageOption(true));
  w.script.option_sticks = false;
  EXPECT_INTERNAL_FAILURE(w.writer->SetImageOption(false), "assert", "kit_disc_writer");
}

TEST(KitDiscWriter, TheLabelGoesToTheKitAsACopy) {
  OneWriter w;
  char label[] = "PKBACK# 001";
  EXPECT_TRUE(w.writer->SetVolumeLabel(label));
  label[0] = 'X';
  // A null label has to reach the kit as an empty string: the double appends it to a std::string,
  // which needs a valid pointer.
  EXPECT_TRUE(w.writer->SetVolumeLabel(nullptr));
  EXPECT_TRUE(w.writer->SetVolumeLabel(""));
  EXPECT_EQ((std::vector<std::string>{"label 'PKBACK# 001'", "label ''", "label ''"}),
            w.script.log);
}

TEST(KitDiscWriter, SelectingAnotherWriterUnlocksTheLockedTrayFirst) {
  DiscKitScript script;
  script.devices = {{L"First,E:"}, {L"Second,F:"}};
  auto writer = make_writer(script);
  ASSERT_TRUE(writer->SelectDrive(0));
  ASSERT_TRUE(writer->LockTray());
  script.log.clear();
  ASSERT_TRUE(writer->SelectDrive(1));
  ASSERT_TRUE(writer->SelectDrive(1));
  // unlock_medium() takes no device, so the unlock has to go out before the kit turns to another
  // one. The second SelectDrive(1) goes to the kit again, but with no lock held there is no second
  // unlock.
  EXPECT_EQ((std::vector<std::string>{"unlock", "select 1", "select 1"}), script.log);
}

TEST(KitDiscWriter, TheDestructorUnlocksTheTrayAndWaitsForTheKit) {
  DiscKitScript script;
  script.devices = {{L"Recorder,E:"}};
  auto writer = make_writer(script);
  ASSERT_TRUE(writer->SelectDrive(0));
  ASSERT_TRUE(writer->LockTray());
  script.log.clear();
  // The destructor asks until the kit is idle: it reads 4, then 1, then idle_status 0 once the
  // queue is empty, which makes the three status lines. Only then is the kit destroyed.
  script.statuses = {4, 1};
  writer.reset();
  EXPECT_EQ((std::vector<std::string>{"unlock", "status", "status", "status", "destroy"}),
            script.log);
}

}  // namespace

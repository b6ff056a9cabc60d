// Preparing a disc for a part, against the scripted writer: the prompt for
// a medium and what leads it, media that are refused, a rewritable disc
// holding data and its question, the part size from the disc's and the
// work volume's free space, and the errors that end the run.
#include "disc/disc_output.h"
#include "frame/messages.h"
#include "frame/zip_run_state.h"
#include "frame/zip_run_release.h"
#include "tkarc.h"

#include "cdwr_section.h"
#include "scripted_disc_writer.h"
#include "zip_host_recorder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The drive letter has to match the script's drive: SelectDriveByPath refuses a path that starts
// with another letter.
const wchar_t kArchive[] = L"Z:\\media\\out\\set.zip";
// One TiB is more than any scripted disc holds, so with this value the disc alone decides the part
// size.
constexpr uint64_t kPlenty = 1ull << 40;  // the work volume's free bytes
// Negative, so it cannot be mistaken for a part size; this is why Case keeps part_size signed.
constexpr int kCancelled = -1;            // the run ended by a raise

// Skips field 0, the constant "disc" that the writer puts before each call, and joins the rest
// with blanks: {"disc", "LockTray", "=> 1"} becomes "LockTray => 1".
std::string join(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 1; i < fields.size(); i++) line += (i > 1 ? " " : "") + fields[i];
  return line;
}

// The run state prepare_disc needs: the host, the request, a block that
// carries the scripted writer.
class DiscRun {
 public:
  // Builds the state in the order prepare_disc depends on: box answers and request first, then the
  // writer, then the block pointing at it, and begin_disc_write last, once all of them exist.
  explicit DiscRun(const std::string& script, std::vector<int> answers = {})
      : answers_(std::move(answers)) {
    // With no answers given, a box is cancelled, so a question the test did not expect ends the
    // run instead of reading an empty list.
    host.box = [this](const std::string&, unsigned) {
      if (answers_.empty()) return IDCANCEL;
      int answer = answers_.front();
      // The last answer is kept, so {IDYES, IDCANCEL} says Yes once and Cancel to every later box.
      if (answers_.size() > 1) answers_.erase(answers_.begin());
      return answer;
    };
    request.action = 1;
    zip_side.options = &request;
    zip_side.archive_path = kArchive;
    // The log callback holds this object's address and appends to calls, so the writer may only be
    // used while the DiscRun lives.
    writer.reset(new ScriptedDiscWriter(
        script, [this](const std::vector<std::string>& f) { calls.push_back(join(f)); }));
    // A misspelt directive or key would otherwise leave a default in place and test a different
    // disc than the one written down.
    EXPECT_EQ(writer->script_problem(), "");
    // The block carries only a raw pointer; the unique_ptr keeps ownership.
    block = DiscWriteBlock{{'C', 'D', 'W', 'R'}, 0, 0, 0, 0, writer.get()};
    begin_disc_write(&block, zip_side.archive_path);
  }
  // The destructor body runs before the members are destroyed, so the writer still exists when the
  // engine is told to forget it.
  ~DiscRun() {
    forget_disc_writer();
    zip_side.archive_path.MakeNull();
  }

  // prepare_disc's part size, or the code it raised (thrown == true).
  uint64_t prepare(uint32_t part, uint64_t free_bytes, int* thrown) {
    *thrown = 0;
    // prepare_disc ends a run by throwing an int. It is handed back through *thrown, so a test can
    // check the code and still read the recorded boxes and calls; other exception types pass
    // through to the test framework.
    try {
      return prepare_disc(part, free_bytes);
    } catch (int code) {
      *thrown = code;
      return 0;
    }
  }
  // Compares only the start of each line, so "Eject" finds "Eject => 1" whatever the answer, while
  // "LockTray => 1" counts successful locks only. A name that begins another one, such as
  // MediaType, would count both.
  int count(const std::string& call) const {
    int n = 0;
    for (const std::string& line : calls) n += line.compare(0, call.size(), call) == 0;
    return n;
  }
  std::vector<std::string> boxes() const { return host.With("box "); }

  ZipHostRecorder host;
  ZipOptions request = {};
  DiscWriteBlock block = {};
  std::unique_ptr<ScriptedDiscWriter> writer;
  std::vector<std::string> calls;

 private:
  std::vector<int> answers_;
};

std::string message(uint32_t number) { return ZipHostRecorder::Message(number); }

// A message with its %s and %d filled as the engine fills them.
std::string filled(uint32_t number, const char* a, const char* b = "", const char* c = "") {
  // snprintf ignores surplus arguments, so a text with one or two placeholders can be given all
  // three. Anything beyond 1023 bytes is cut off.
  char text[1024];
  snprintf(text, sizeof text, message(number).c_str(), a, b, c);
  return text;
}

// The lead is the reason the previous medium was turned down, or empty for the first prompt. The
// arguments must stay in the order text, number, text that the message's placeholders expect.
std::string insert_prompt(const std::string& lead, int part) {
  char text[1024];
  snprintf(text, sizeof text, message(kMessageDiscInsert).c_str(), lead.c_str(), part, "Z:");
  return text;
}

// The second button, No, is the default, so pressing Enter does not erase the disc.
constexpr unsigned kYesNoCancelQuestion = MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2;

// One row of the table below. When part_size is kCancelled only the raised code is compared;
// otherwise the size is compared and no code may be raised.
struct Case {
  const char* name;
  const char* discs;          // one "disc" line each, separated by ";"
  std::vector<int> answers;   // the boxes' answers in turn (the last repeats)
  uint64_t work_free;
  int64_t part_size;          // or kCancelled
  int raised;                 // with kCancelled: the code
  std::string first_box;      // "" for none
  unsigned first_style;
  int ejects;
};

// Turns "type=7;empty=1" into a drive line and two disc lines, which the writer then inserts in
// that order.
std::string script_of(const char* discs) {
  std::string script = "drive Z:\n";
  std::string all = discs;
  size_t at = 0;
  // The <= lets an empty text through once, so a case with "" still gets one disc with default
  // values.
  while (at <= all.size()) {
    size_t end = all.find(';', at);
    if (end == std::string::npos) end = all.size();
    script += "disc " + all.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return script;
}

TEST(PrepareDiscTest, PromptsProblemsAndPartSizes) {
  CdwrSection section;
  const ZipHostRecorder texts;  // the engine's texts for the expectations
  const std::string holds_data = filled(kMessageDiscHoldsDataErase, "CD-RW", "Z:", "CD-RW");
  // Expected sizes are the disc's free bytes less 307200: 500000 leaves 192800, and exactly 307200
  // leaves nothing and counts as full. 8 GiB free is capped at 4294965247. A smaller work volume
  // gives its own free bytes with nothing taken off. Rows that expect an eject list a second disc,
  // because the next question about a medium moves on to it.
  const Case cases[] = {
      {"no medium: OK/Cancel, Cancel is 9", "empty=1", {IDCANCEL}, kPlenty, kCancelled, 9,
       insert_prompt("", 1), MB_OKCANCEL, 0},
      {"a DVD-RW is not supported: ejected, the prompt led by why", "type=7;empty=1", {IDCANCEL},
       kPlenty, kCancelled, 9, insert_prompt(filled(kMessageDiscNotSupported, "DVD-RW", "Z:"), 1),
       MB_OKCANCEL, 1},
      {"an unusable CD-R", "usable=0;empty=1", {IDCANCEL}, kPlenty, kCancelled, 9,
       insert_prompt(filled(kMessageDiscNotWritable, "CD-R", "Z:"), 1), MB_OKCANCEL, 1},
      {"a CD-R holding data", "sessions=1;empty=1", {IDCANCEL}, kPlenty, kCancelled, 9,
       insert_prompt(filled(kMessageDiscHoldsData, "CD-R", "Z:"), 1), MB_OKCANCEL, 1},
      {"a CD-R that cannot be read", "sessions=fail;empty=1", {IDCANCEL}, kPlenty, kCancelled, 9,
       insert_prompt(filled(kMessageDiscNotAccessible, "CD-R", "Z:"), 1), MB_OKCANCEL, 1},
      {"a full CD-R", "free=0;empty=1", {IDCANCEL}, kPlenty, kCancelled, 9,
       insert_prompt(filled(kMessageDiscFull, "CD-R", "Z:"), 1), MB_OKCANCEL, 1},
      {"a CD-RW holding data: Yes erases it", "type=3 sessions=1 free=700000000 erase-states=8,2",
       {IDYES}, kPlenty, 700000000 - 307200, 0, holds_data, kYesNoCancelQuestion, 0},
      {"a CD-RW holding data: No ejects and asks again", "type=3 sessions=1;free=500000",
       {IDNO}, kPlenty, 500000 - 307200, 0, holds_data, kYesNoCancelQuestion, 1},
      {"a CD-RW holding data: Cancel is 9", "type=3 sessions=1", {IDCANCEL}, kPlenty, kCancelled,
       9, holds_data, kYesNoCancelQuestion, 0},
      {"a CD-RW that cannot be read: the erase question", "type=3 sessions=fail", {IDCANCEL},
       kPlenty, kCancelled, 9, filled(kMessageDiscNotAccessibleErase, "CD-RW", "Z:", "CD-RW"),
       kYesNoCancelQuestion, 0},
      {"a full CD-RW: the erase question", "type=3 free=0", {IDCANCEL}, kPlenty, kCancelled, 9,
       filled(kMessageDiscFullErase, "CD-RW", "Z:", "CD-RW"), kYesNoCancelQuestion, 0},
      {"a free space no larger than the image's own room counts as full", "free=307200;empty=1",
       {IDCANCEL}, kPlenty, kCancelled, 9,
       insert_prompt(filled(kMessageDiscFull, "CD-R", "Z:"), 1), MB_OKCANCEL, 1},
      {"8 GB free: the largest part", "type=6 free=8589934592", {}, kPlenty, 4294965247LL, 0, "",
       0, 0},
      {"700 MB free: less the image's room", "free=734003200", {}, kPlenty, 734003200 - 307200, 0,
       "", 0, 0},
      {"a smaller work volume: Yes takes its free bytes", "free=734003200", {IDYES}, 1000000,
       1000000, 0, filled(kMessageDiscWorkVolumeSmaller, "CD-R", "CD-R"), MB_YESNO | MB_ICONQUESTION,
       0},
      {"a smaller work volume: No ejects", "free=734003200;free=734003200", {IDNO, IDYES}, 1000000,
       1000000, 0, filled(kMessageDiscWorkVolumeSmaller, "CD-R", "CD-R"), MB_YESNO | MB_ICONQUESTION,
       1},
      {"a capacity that cannot be read is 14", "capacity=fail", {}, kPlenty, kCancelled, 14, "", 0,
       0},
      {"a tray that will not lock is 30", "lock=fail", {}, kPlenty, kCancelled, 30, "", 0, 0},
      {"a disc taken out before its erase", "type=3 sessions=1 type-fails-from=2 erase-states=8,2",
       {IDYES}, kPlenty, 700ll * 1024 * 1024 - 307200, 0, holds_data, kYesNoCancelQuestion, 0},
  };
  for (const Case& c : cases) {
    // Puts the case's name into each failure message, as all cases share the same checks.
    SCOPED_TRACE(c.name);
    DiscRun run(script_of(c.discs), c.answers);
    int raised = 0;
    uint64_t size = run.prepare(1, c.work_free, &raised);
    if (c.part_size == kCancelled) {
      EXPECT_EQ(raised, c.raised);
    } else {
      EXPECT_EQ(raised, 0);
      EXPECT_EQ(size, uint64_t(c.part_size));
      // Exactly one successful lock, also when an earlier disc was ejected: only the accepted disc
      // gets locked.
      EXPECT_EQ(run.count("LockTray => 1"), 1);
    }
    std::vector<std::string> boxes = run.boxes();
    if (c.first_box.empty()) {
      // boxes[0] is evaluated only when the check fails, and then the list has an entry.
      EXPECT_TRUE(boxes.empty()) << boxes[0];
    } else {
      // An ASSERT is needed because boxes[0] is read next. It leaves the whole test, so the cases
      // after a failing one do not run.
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes[0], "box " + std::to_string(c.first_style) + " " + c.first_box);
    }
    EXPECT_EQ(run.count("Eject"), c.ejects);
    // Code 14 has to come with a single error line that names the archive, whereas code 30 ends
    // the run silently.
    if (c.raised == 14) {
      std::vector<std::string> errors = run.host.With("error ");
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find("Z:\\media\\out\\set.zip"), std::string::npos) << errors[0];
    }
    if (c.raised == 30) {
      EXPECT_TRUE(run.host.With("error ").empty()) << "30 is not reported";
    }
  }
}

TEST(PrepareDiscTest, YesErasesWithItsLinesAndLearnsTheTime) {
  CdwrSection section;
  // No drive line is needed, since the writer's default is Z:. The erase plays seven states, 8
  // once and 2 six times, and the poll after them ends it.
  DiscRun run("disc type=3 sessions=1 erase-states=8,2x6\n", {IDYES});
  int raised = 0;
  run.prepare(1, kPlenty, &raised);
  EXPECT_EQ(raised, 0);
  const std::vector<std::string>& lines = run.host.lines;
  // Index of the first line equal to the text, or -1, so the order of lines can be compared as
  // numbers.
  auto at = [&](const std::string& line) {
    for (size_t i = 0; i < lines.size(); i++)
      if (lines[i] == line) return int(i);
    return -1;
  };
  int loading = at("status 23 CD-RW wird geladen/vorbereitet...");
  int erasing = at("disc 4 Lösche CD-RW...");
  int first_estimate = at("disc 1 97");
  int done = at("disc 4 Löschvorgang abgeschlossen...");
  int searching = at("status 23 Suche ...");
  // Checking loading against 0 is enough to prove that all five lines exist: each later index must
  // be larger, which -1 cannot be.
  EXPECT_TRUE(loading >= 0 && loading < erasing && erasing < first_estimate &&
              first_estimate < done && done < searching)
      << loading << " " << erasing << " " << first_estimate << " " << done << " " << searching;
  // Each match overwrites the one before, so this ends as the last remaining time that was shown,
  // or -1 if there was none.
  int last_remaining = -1;
  for (const std::string& line : lines) {
    const std::string lead = "disc 4 Lösche CD-RW. Verbleibende Zeit geschätzt: ";
    if (line.compare(0, lead.size(), lead) == 0) last_remaining = atoi(line.c_str() + lead.size());
  }
  ASSERT_GE(last_remaining, 0);
  // If the countdown moved, the stored time must be the elapsed part plus 2: a last value of 95
  // gives 97 - 95 + 2 = 4. If it stayed at 97, the entry must still be empty.
  if (last_remaining < 97)
    EXPECT_EQ(CdwrSection::get("ERASE.3"), std::to_string(97 - last_remaining + 2));
  else
    EXPECT_EQ(CdwrSection::get("ERASE.3"), "") << "nothing measured, nothing learned";
}

TEST(PrepareDiscTest, ACancelDuringTheEraseIsRefusedAndTheEraseGoesOn) {
  CdwrSection section;
  // The first answer accepts the erase, and IDOK then serves every further box. The cancel comes
  // from the host recorder; the script has no cancel key.
  DiscRun run("disc type=3 sessions=1 erase-states=8x2,2x2\n", {IDYES, IDOK});
  run.host.cancel_from_poll = 1;
  int raised = 0;
  run.prepare(2, kPlenty, &raised);
  EXPECT_EQ(raised, 0);
  std::vector<std::string> boxes = run.boxes();
  // Box 0 is the erase question, box 1 the refusal of the cancel.
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], "box " + std::to_string(MB_OK | MB_ICONINFORMATION) + " " +
                          message(kMessageDiscEraseNotCancellable));
  EXPECT_TRUE(run.host.With("status 23").empty()) << "part 2 has no loading lines";
}

TEST(PrepareDiscTest, AFailedEraseLeadsTheNextPrompt) {
  CdwrSection section;
  // The erase starts normally and reports its failure only when it is waited for. The second disc
  // is an empty drive, which brings up the prompt.
  DiscRun run("disc type=3 sessions=1 erase=fail erase-states=8,2\ndisc empty=1\n",
              {IDYES, IDCANCEL});
  int raised = 0;
  run.prepare(1, kPlenty, &raised);
  EXPECT_EQ(raised, 9);
  std::vector<std::string> boxes = run.boxes();
  // Exactly two boxes: the failed erase gets none of its own, its reason only leads the insert
  // prompt.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], "box " + std::to_string(MB_OKCANCEL) + " " +
                          insert_prompt(filled(kMessageDiscNotErased, "CD-RW", "Z:"), 1));
}

TEST(PrepareDiscTest, ADriveTheWriterNoLongerTakesIs14) {
  // The writer accepts the first SelectDriveByPath and refuses from the second on, so the drive is
  // lost after it was once chosen.
  DiscRun run("refuse-drive 2\ndisc\n");
  int raised = 0;
  run.prepare(1, kPlenty, &raised);
  EXPECT_EQ(raised, 14);
  // The run has to stop at the refused drive, before any question about a medium.
  EXPECT_EQ(run.count("IsMediaReady"), 0);
}

}  // namespace

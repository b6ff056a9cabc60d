// The zip-side call frame: one run at a time, engine errors into the
// result, the set-up put back and the scope closed also after an error; the
// relay of a worker thread's failure; the shared slots of the set-up
// exports. The request records' layouts are asserted where their headers
// are compiled (both builds).
#include "frame/zip_call_frame.h"

#include "frame/host_callbacks.h"
#include "frame/texts.h"
#include "frame/worker_relay.h"
#include "frame/zip_errors.h"
#include "frame/zip_run_release.h"
#include "frame/zip_run_state.h"
#include "io/engine_file.h"
#include "tkarc.h"

#include "death_box.h"
#include "heaptext.h"
#include "zipcrypt.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

// The two lookups are told apart by address alone: the fixture puts other_lookup into
// string_lookup_hook and zip_lookup into the host's slot, so the pointer found in the hook shows
// whether the frame has installed its own. Both answer 0, which means that no text was supplied.
int TK_CALL zip_lookup(unsigned, char*, int) { return 0; }
int TK_CALL other_lookup(unsigned, char*, int) { return 0; }
int TK_CALL no_cancel() { return 0; }
void TK_CALL ignore_error(int, const char*) {}

// What a worker saw of the frame while it ran.
struct Seen {
  LookupStringFn lookup;
  UINT error_mode;
  std::new_handler handler;
  HMODULE module;
  bool event;
  // Filled by failing_worker alone; look_around leaves it at the 0 that SetUp gave it.
  int nested;
  uint8_t long_name_skipped;
};
// Global because a worker is a plain function pointer with no argument for test data. SetUp clears
// it, so a null lookup afterwards proves that no worker ran.
Seen seen;

// Returns 0 so that returning_worker can add its own value to the call.
int look_around() {
  seen.lookup = string_lookup_hook;
  // SetErrorMode hands back the previous mode, so the mode is read by setting 0 for a moment; the
  // next line must put it back, or the worker itself would undo what the frame set up.
  seen.error_mode = SetErrorMode(0);
  SetErrorMode(seen.error_mode);
  seen.handler = std::get_new_handler();
  seen.module = resource_module;
  seen.event = zip_side.worker_failure.event != nullptr;
  seen.long_name_skipped = zip_side.long_name_skipped;
  return 0;
}

// Must not run. If the nested call were let in, the 5 would replace the 77 in inner.result and the
// call would return 1 instead of 0.
int inner_worker(ZipOptions*, EngineFile**) { throw 5; }

// Leaves one thing for each clean-up the test checks: a password, an archive path and an open
// source file. It then throws, so the clean-up is seen on the error path. The look around comes
// first, while the frame's set-up is still untouched.
int failing_worker(ZipOptions* request, EngineFile** source) {
  look_around();
  entry_password = DuplicateText("geheim");
  zip_side.archive_path = FidString(L"C:\\a.zip");
  *source = file_open(FidString(L"frame_source.tmp"), "w+b", 0);
  ZipOptions inner = {};
  inner.result = 77;
  // Made on the same thread while the outer call still holds the engine, so the refusal has to
  // come back as 0 at once and not as a wait.
  seen.nested = run_zip_call(&inner, inner_worker);
  EXPECT_EQ(inner.result, 77) << "a refused call leaves its request alone";
  (void)request;
  // The thrown number ends up in request.result, while run_zip_call itself returns 1.
  throw 14;
}

// 0 from look_around plus 3 gives the 3 that the test expects from run_zip_call.
int returning_worker(ZipOptions*, EngineFile**) { return look_around() + 3; }

class CallFrameTest : public ::testing::Test {
 protected:
  // The hook and the module get values other than those a call installs, so that a change made by
  // the frame, or its absence, can be seen.
  void SetUp() override {
    zip_host.lookup_zip_string = zip_lookup;
    zip_host.poll_cancel = no_cancel;
    zip_host.report_error = ignore_error;
    string_lookup_hook = other_lookup;
    resource_module = GetModuleHandleW(nullptr);
    seen = Seen();
  }
  // The file exists only after failing_worker has run, and its test deletes it already; a failed
  // delete here is of no interest.
  void TearDown() override { DeleteFileW(L"frame_source.tmp"); }
};

TEST_F(CallFrameTest, AnEngineErrorBecomesTheResult) {
  ZipOptions request = {};
  // kernel32 is loaded in every Windows process, so this gives a valid module handle that differs
  // from the program's own and needs no release.
  request.resource_module = GetModuleHandleW(L"kernel32.dll");
  // Starts at 1, so that the 0 seen by the worker proves that the frame cleared it.
  zip_side.long_name_skipped = 1;
  UINT mode_before = SetErrorMode(0);
  SetErrorMode(mode_before);
  std::new_handler handler_before = std::get_new_handler();

  // 1 only says that the run ended in an error; which one is in request.result.
  EXPECT_EQ(run_zip_call(&request, failing_worker), 1);
  EXPECT_EQ(request.result, 14);

  // Inside: the zip side's lookup, the request's module, no critical-error
  // boxes, the out-of-memory handler, the relay, the flag cleared.
  EXPECT_EQ(seen.lookup, zip_lookup);
  EXPECT_EQ(seen.module, request.resource_module);
  EXPECT_TRUE(seen.error_mode & SEM_FAILCRITICALERRORS);
  EXPECT_NE(seen.handler, handler_before);
  EXPECT_TRUE(seen.event);
  EXPECT_EQ(seen.long_name_skipped, 0);
  EXPECT_EQ(seen.nested, 0) << "a call from inside a running one is refused";

  // Afterwards: everything put back and released, the source closed.
  EXPECT_EQ(zip_side.busy, 0);
  EXPECT_EQ(zip_side.options, nullptr);
  EXPECT_EQ(zip_side.worker_failure.event, nullptr);
  EXPECT_EQ(entry_password, nullptr);
  EXPECT_FALSE(zip_side.archive_path.IsValid());
  EXPECT_EQ(resource_module, GetModuleHandleW(nullptr));
  // The call returns the mode that was in force, so one line both checks it and sets it again.
  EXPECT_EQ(SetErrorMode(mode_before), mode_before);
  EXPECT_EQ(std::get_new_handler(), handler_before);
  // Windows refuses to delete a file while a handle without delete sharing is open on it, so
  // success here stands for the closed source.
  EXPECT_NE(DeleteFileW(L"frame_source.tmp"), 0) << "the source left open was closed";
  EXPECT_EQ(string_lookup_hook, zip_lookup) << "the lookup stays after the call";
}

TEST_F(CallFrameTest, AReturnedValueIsTheExportsValue) {
  ZipOptions request = {};
  // A worker that returns normally must leave this 5 alone: its value goes out through the export,
  // not through the result field.
  request.result = 5;
  EXPECT_EQ(run_zip_call(&request, returning_worker), 3);
  EXPECT_EQ(request.result, 5);
  EXPECT_EQ(seen.module, GetModuleHandleW(nullptr)) << "no module in the request: the library's";
}

TEST_F(CallFrameTest, ABusyEngineRefusesBeforeAnySetUp) {
  ZipOptions request = {};
  request.result = 77;
  request.resource_module = GetModuleHandleW(L"kernel32.dll");
  // Set by hand to stand for a running call. Since a refused call does not own the flag, the test
  // resets it itself; left at 1, it would make later tests' calls be refused too.
  zip_side.busy = 1;
  EXPECT_EQ(run_zip_call(&request, returning_worker), 0);
  zip_side.busy = 0;
  EXPECT_EQ(request.result, 77);
  EXPECT_EQ(seen.lookup, nullptr) << "the worker did not run";
  EXPECT_EQ(string_lookup_hook, other_lookup);
  EXPECT_EQ(resource_module, GetModuleHandleW(nullptr));
}

// --- The relay of a worker thread's failure.

struct WorkerReport {
  const char* file;
  int line;
  int kind;
  // Put into the reporting thread's last error just before the report.
  DWORD error;
};

// The last error is kept per thread, so it has to be set here, on the reporting thread, with
// nothing between it and the report that could change it.
DWORD WINAPI report_from_thread(void* argument) {
  auto* r = static_cast<WorkerReport*>(argument);
  SetLastError(r->error);
  report_worker_failure(r->file, r->line, r->kind);
}

// Returns void because ASSERT_NE needs that. The thread still reads the report after this function
// has returned, so the caller must keep the record alive.
void start_reporter(WorkerReport* report) {
  HANDLE thread = CreateThread(nullptr, 0, report_from_thread, report, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Gives up the handle only; the thread runs on, and nobody can wait for it any more.
  CloseHandle(thread);
}

// Globals, so they outlive the threads that read them. The box must show this first one's file and
// line, not the second's.
WorkerReport first_report = {"burner.c", 11, 2, ERROR_ACCESS_DENIED};
WorkerReport second_report = {"second.c", 22, 1, 0};

// Waits for the event before it starts the second thread, so the order of the two reports is
// fixed. The check_cancel that follows is expected to end the process on this thread.
int relay_worker(ZipOptions*, EngineFile**) {
  start_reporter(&first_report);
  while (WaitForSingleObject(zip_side.worker_failure.event, 0) != WAIT_OBJECT_0) Sleep(1);
  start_reporter(&second_report);
  // Nothing signals the arrival of the second report, so it is simply given time.
  Sleep(50);
  check_cancel();
  // Reached only if check_cancel raised nothing; the process then does not exit with 999 and the
  // test fails.
  throw 0;
}

TEST_F(CallFrameTest, AWorkersFailureSurfacesAtTheNextPoll) {
  // Only the first report is raised, on the caller's thread, as a failed
  // Windows call with the worker's error.
  auto run = [] {
    // Set inside the death test's child process, so the parent's slots keep their values. Without
    // the API hook the box is the only output expected.
    zip_host.show_message_box = print_box_to_stderr;
    zip_host.notify_api_failure = nullptr;
    ZipOptions request = {};
    run_zip_call(&request, relay_worker);
  };
  // The system's text depends on its language and version, so only a word is asked for there. The
  // wildcard can cross the box's line breaks because they are printed as a backslash and an n.
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(999),
              literal("BOX|Tarlok Internal Failure|16|\\n***** Unexpected Win32 API Failure: ") +
                  "\\w+.*" + literal("\\n\\nFile:burner.c\\nLine:11"));
}

// With no call running there is no event to signal. The pause lets the thread deliver its report
// while the local record still exists; the poll must then answer 0 as if nothing had happened.
TEST_F(CallFrameTest, AReportOutsideACallIsDropped) {
  WorkerReport report = {"late.c", 1, 2, 5};
  start_reporter(&report);
  Sleep(50);
  EXPECT_EQ(check_cancel(), 0);
}

// --- The scope's checks of what the run left.

int leaves_found_files(ZipOptions*, EngineFile**) {
  // A count with no list behind it, as if the run had forgotten to empty it. The throw sends the
  // call through the same closing checks as any engine error.
  zip_side.found_file_count = 1;
  throw 0;
}

int leaves_entries(ZipOptions*, EngineFile**) {
  zip_side.entries.count = 2;
  throw 0;
}

// The two line numbers, 274 and 284, tell which check fired. Each run has its own child process,
// so the planted counts do not reach other tests.
TEST_F(CallFrameTest, ListsThatDoNotEmptyAreInternalFailures) {
  auto run = [](ZipWorker worker) {
    zip_host.show_message_box = print_box_to_stderr;
    ZipOptions request = {};
    run_zip_call(&request, worker);
  };
  EXPECT_EXIT(run(leaves_found_files), ::testing::ExitedWithCode(999),
              literal("File:zipdll.c\\nLine:274"));
  EXPECT_EXIT(run(leaves_entries), ::testing::ExitedWithCode(999),
              literal("File:zipdll.c\\nLine:284"));
}

// --- In-memory compression.

std::vector<std::string> errors;
void TK_CALL record_error(int error_class, const char* text) {
  errors.push_back(std::to_string(error_class) + " " + text);
}
// Text 728 is the pattern for joining a message and its detail; the doubled signs come out as "%s
// (%s)". Other ids give M and the number, so 8003 becomes "M8003" and the joined line "M8003
// (target buffer too small)".
int TK_CALL texts(unsigned id, char* buffer, int size) {
  return snprintf(buffer, size_t(size), id == 728 ? "%%s (%%s)" : "M%u", id) > 0;
}

TEST_F(CallFrameTest, MemoryCompressionRefusesWhatItCannotReach) {
  zip_host.lookup_zip_string = texts;
  zip_host.report_error = record_error;
  unsigned char source[10] = {};
  unsigned char target[100];
  EXPECT_EQ(zipmemcompress(nullptr, 100, source, 10), 0u);
  EXPECT_EQ(zipmemcompress(target, 100, nullptr, 10), 0u);
  // 6 bytes are too few for 10 bytes of source, though they are exactly what the empty source
  // below yields.
  EXPECT_EQ(zipmemcompress(target, 6, source, 10), 0u);
  EXPECT_EQ(errors, (std::vector<std::string>{"7000 M8003 (target or source not accessible)",
                                              "7000 M8003 (target or source not accessible)",
                                              "7000 M8003 (target buffer too small)"}));
  EXPECT_EQ(zipmemcompress(target, 100, nullptr, 0), 6u) << "an empty source needs none";
  EXPECT_EQ(string_lookup_hook, texts);
}

// --- The set-up exports.

template <typename T>
T fake(uintptr_t n) {
  // Such pointers are only compared, not called; distinct numbers make swapped slots show up.
  return reinterpret_cast<T>(n);
}

TEST(SetUpExportsTest, SlotsAndTheSharedOnes) {
  EXPECT_EQ(zip_init(fake<EditEntryCommentFn>(1), fake<EditArchiveCommentFn>(2),
                     fake<ShowStatusFn>(3), fake<ReportErrorFn>(4), fake<ReportWarningFn>(5),
                     fake<PollCancelFn>(6), fake<StartProgressFn>(7), fake<SetProgressFn>(8),
                     fake<ReservedHookFn>(9), fake<ShowMessageBoxFn>(10),
                     fake<NotifyFailureFn>(11), fake<NotifyFailureFn>(12),
                     fake<SaveRestoreStatusFn>(13), fake<AskInsertDiskFn>(14),
                     fake<AskInsertDiskTextFn>(15), fake<ReservedHookFn>(16),
                     fake<AskPartNameFn>(17), fake<LookupStringFn>(18), fake<DiscUiEventFn>(19),
                     fake<const char*>(20)),
            0);
  // Listed in the order of zip_init's parameters and cast to one pointer type, so that a single
  // loop can compare them: index 0 must hold 1, index 19 must hold 20.
  const void* zip_slots[] = {
      reinterpret_cast<void*>(zip_host.edit_entry_comment),
      reinterpret_cast<void*>(zip_host.edit_archive_comment),
      reinterpret_cast<void*>(zip_host.show_status),
      reinterpret_cast<void*>(zip_host.report_error),
      reinterpret_cast<void*>(zip_host.report_warning),
      reinterpret_cast<void*>(zip_host.poll_cancel),
      reinterpret_cast<void*>(zip_host.start_progress),
      reinterpret_cast<void*>(zip_host.set_progress),
      zip_host.reserved_hook_a,
      reinterpret_cast<void*>(zip_host.show_message_box),
      reinterpret_cast<void*>(zip_host.notify_assert_failure),
      reinterpret_cast<void*>(zip_host.notify_api_failure),
      reinterpret_cast<void*>(zip_host.save_restore_status),
      reinterpret_cast<void*>(zip_host.ask_insert_disk),
      reinterpret_cast<void*>(zip_host.ask_insert_disk_text),
      zip_host.reserved_hook_b,
      reinterpret_cast<void*>(zip_host.ask_part_name),
      reinterpret_cast<void*>(zip_host.lookup_zip_string),
      reinterpret_cast<void*>(zip_host.disc_ui_event),
      zip_host.out_of_memory_text,
  };
  for (uintptr_t i = 0; i < 20; i++) EXPECT_EQ(zip_slots[i], fake<void*>(i + 1)) << "slot " << i + 1;

  // Numbers from 101 on cannot be confused with those of zip_init. 107, 108, 109 and 119 are for
  // the shared slots, which live in zip_host.
  EXPECT_EQ(unzip_init(fake<WriteOutputDataFn>(101), fake<ReportEndRecordFn>(102),
                       fake<ListEntryFn>(103), fake<PrintCodedMessageFn>(104),
                       fake<PrintMessageFn>(105), fake<AnnounceEntryFn>(106),
                       fake<ShowMessageBoxFn>(107), fake<NotifyFailureFn>(108),
                       fake<NotifyFailureFn>(109), fake<AskForDiskFn>(110),
                       fake<AskOverwriteFn>(111), fake<AskAboutFileFn>(112),
                       fake<AskAboutFileFn>(113), fake<LocatePartFn>(114),
                       fake<AskNextSplitPartFn>(115), fake<ReportExtractProgressFn>(116),
                       fake<LookupStringFn>(117), fake<AskPasswordFn>(118),
                       fake<const char*>(119)),
            0);
  const void* unzip_slots[] = {
      reinterpret_cast<void*>(unzip_host.write_output_data),
      reinterpret_cast<void*>(unzip_host.report_end_record),
      reinterpret_cast<void*>(unzip_host.list_entry),
      reinterpret_cast<void*>(unzip_host.print_coded_message),
      reinterpret_cast<void*>(unzip_host.print_message),
      reinterpret_cast<void*>(unzip_host.announce_entry),
      reinterpret_cast<void*>(zip_host.show_message_box),
      reinterpret_cast<void*>(zip_host.notify_assert_failure),
      reinterpret_cast<void*>(zip_host.notify_api_failure),
      reinterpret_cast<void*>(unzip_host.ask_for_disk),
      reinterpret_cast<void*>(unzip_host.ask_overwrite),
      reinterpret_cast<void*>(unzip_host.ask_protected_file),
      reinterpret_cast<void*>(unzip_host.ask_suspicious_path),
      reinterpret_cast<void*>(unzip_host.locate_part),
      reinterpret_cast<void*>(unzip_host.ask_next_split_part),
      reinterpret_cast<void*>(unzip_host.report_extract_progress),
      reinterpret_cast<void*>(unzip_host.lookup_unzip_string),
      reinterpret_cast<void*>(unzip_host.ask_password),
      zip_host.out_of_memory_text,
  };
  // Index 6, the message box, must hold 101 + 6 = 107 where zip_init had left 10.
  for (uintptr_t i = 0; i < 19; i++)
    EXPECT_EQ(unzip_slots[i], fake<void*>(101 + i)) << "slot " << i + 1;
  // unzip_init took the shared slots and left zip_init's own.
  EXPECT_EQ(reinterpret_cast<void*>(zip_host.show_status), fake<void*>(3));
  // Each side has its own lookup slot: 18 stays here although unzip_init was given 117 for its
  // own.
  EXPECT_EQ(reinterpret_cast<void*>(zip_host.lookup_zip_string), fake<void*>(18));
  // The shared slots now hold numbers, not functions. A failure report later in this process would
  // jump to them, whereas null is a value that the reports accept.
  zip_host.show_message_box = nullptr;
  zip_host.notify_assert_failure = nullptr;
  zip_host.notify_api_failure = nullptr;
  zip_host.out_of_memory_text = nullptr;
}

}  // namespace

// The engine's internal-failure reports and its out-of-memory stop, each of
// which ends the process: death tests with the box printed to standard
// error (death_box.h).
#include "frame/failure_report.h"

#include "frame/host_callbacks.h"
#include "frame/out_of_memory.h"

#include "death_box.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

namespace {

// Writes to the same stream as the box, so that one expression can check both the hook's arguments
// and that it is told before the box appears.
void TK_CALL print_assert_hook(const char* file, int line) {
  fprintf(stderr, "HOOK|assert|%s|%d\n", file, line);
}
void TK_CALL print_api_hook(const char* file, int line) {
  fprintf(stderr, "HOOK|api|%s|%d\n", file, line);
}

// Sets all three slots each time, so a case does not depend on what ran before. It is called
// inside the death test's statement and thus changes the child process only.
void with_hooks(bool hooks) {
  zip_host.show_message_box = print_box_to_stderr;
  zip_host.notify_assert_failure = hooks ? print_assert_hook : nullptr;
  zip_host.notify_api_failure = hooks ? print_api_hook : nullptr;
}

// Escapes the whole line at once, so the text must hold no wildcards. The style appears in
// decimal: 0x10 is printed as 16.
std::string box(const std::string& caption, unsigned style, const std::string& text) {
  return literal("BOX|" + caption + "|" + std::to_string(style) + "|" + text);
}

const std::string kInternal = "Tarlok Internal Failure";

// A store to a volatile counts as used, which keeps the compiler from dropping the allocation.
void* volatile kept;

TEST(FailureReportDeathTest, AssertionsAndBufferFailures) {
  struct Case {
    void (*report)(const char*, int);
    const char* file;
    // The name as reported: one star marks a failed counted copy, two a string overrun. The hook
    // gets the marked name too.
    std::string shown;
  } cases[] = {
      {report_assert_failure, "extract.c", "extract.c"},
      {report_counted_copy_failure, "fileid.c", "*fileid.c"},
      {report_string_overrun, "file_io.c", "**file_io.c"},
  };
  for (const Case& c : cases) {
    // Line breaks are doubly escaped here because the box printer writes them as two characters;
    // the hook's line below ends in a real one.
    std::string report = "\\n***** Assert Failure *****\\n\\nFile:" + c.shown + "\\nLine:42";
    EXPECT_EXIT((with_hooks(true), c.report(c.file, 42)), ::testing::ExitedWithCode(999),
                literal("HOOK|assert|" + c.shown + "|42\n") + box(kInternal, 0x10, report));
    EXPECT_EXIT((with_hooks(false), c.report(c.file, 42)), ::testing::ExitedWithCode(999),
                box(kInternal, 0x10, report));
  }
}

TEST(FailureReportDeathTest, AnApiFailureNamesTheSystemsText) {
  auto fail = [] {
    with_hooks(true);
    // Set last, since with_hooks or any call in between might change the code that the report
    // reads.
    SetLastError(ERROR_FILE_NOT_FOUND);
    report_api_failure("spanio.c", 7);
  };
  // The API form: the assertion hook is not told.
  EXPECT_EXIT(fail(), ::testing::ExitedWithCode(999),
              literal("HOOK|api|spanio.c|7\nBOX|") + ".*" +
                  literal("|16|\\n***** Unexpected Win32 API Failure: ") + "\\w+.*" +
                  literal("\\n\\nFile:spanio.c\\nLine:7"));
  // The system has no text for the code: the assertion form, both hooks.
  auto unknown = [] {
    with_hooks(true);
    // Bit 29 is set, which Windows reserves for application-defined codes, so the system has no
    // message for it.
    SetLastError(0x2FFFFFFF);
    report_api_failure("spanio.c", 8);
  };
  // The API hook is told first, then the report falls back to the assertion form, which tells its
  // own hook and shows its own box.
  EXPECT_EXIT(unknown(), ::testing::ExitedWithCode(999),
              literal("HOOK|api|spanio.c|8\nHOOK|assert|spanio.c|8\n") +
                  box(kInternal, 0x10, "\\n***** Assert Failure *****\\n\\nFile:spanio.c\\nLine:8"));
}

// The empty expression matches any output; only the exit code counts.
TEST(FailureReportDeathTest, WithoutABoxTheProcessStillEnds) {
  EXPECT_EXIT((zip_host.show_message_box = nullptr, report_assert_failure("x.c", 1)),
              ::testing::ExitedWithCode(999), "");
}

TEST(FailureReportDeathTest, OutOfMemory) {
  // With no text from the host the built-in English sentence is shown. This stop exits with 1, not
  // with the 999 of the internal failures.
  zip_host.out_of_memory_text = nullptr;
  EXPECT_EXIT((zip_host.show_message_box = print_box_to_stderr, handle_out_of_memory()),
              ::testing::ExitedWithCode(1),
              box("Tarlok", 0x10, "There is not enough memory available for Tarlok to continue."));
  // Under the handler a failed operator new ends the same way, with the
  // host's text.
  auto allocate = [] {
    zip_host.show_message_box = print_box_to_stderr;
    zip_host.out_of_memory_text = "Kein Speicher mehr";
    install_out_of_memory_handler(nullptr);
    // A quarter of the address space: 1 << 62 with 64-bit sizes, 1 << 30 with 32-bit ones. The
    // volatile hides the constant from the compiler.
    volatile size_t huge = size_t(1) << (sizeof(size_t) * 8 - 2);
    kept = ::operator new(huge);
  };
  EXPECT_EXIT(allocate(), ::testing::ExitedWithCode(1), box("Tarlok", 0x10, "Kein Speicher mehr"));
}

}  // namespace

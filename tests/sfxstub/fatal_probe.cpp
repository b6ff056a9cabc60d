// The stub's fatal-error service (sfxfatal.cpp) in a small program of its
// own, with doubles of the rest of the stub's frame; fatal_test.py runs it
// and answers its boxes.
//
//   fatalprobe report N   the N-th bounded print or append fails (0: none),
//                         then an internal error in "probe.c" line 42 is
//                         reported; the report's own prints count from 1
//   fatalprobe recovery   fatal errors under nested recovery points; one
//                         line per check ("ok name" / "FAIL name") in the
//                         file recovery.txt of the current folder
//
// The doubles print through the same counted Windows functions as the stub,
// so that every case but the failing call behaves as in the stub.
#include "sfxstub.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strsafe.h>

HWND sfx_main_window;
DWORD sfx_windows_version;
char sfx_own_path[MAX_PATH + 1] = "C:\\probe\\setup.exe";

const char* sfx_message(SfxMessage id) {
  switch (id) {
    case MSG_READ_ERROR:
      return "Error reading %s.  Possible cause: bad disk or file transfer error.";
    default:
      return "(message not used by the probe)";
  }
}

static int files_closed;
void sfx_close_files() { ++files_closed; }

// --- Bounded printing with one chosen failure -------------------------------

static int operations;
static int failing_operation;  // 0: none fails

static bool counted(bool ok) { return ++operations != failing_operation && ok; }

bool sfx_vprint(char* dest, size_t room, const char* format, va_list args) {
  return counted(SUCCEEDED(StringCchVPrintfA(dest, room, format, args)));
}

bool sfx_print(char* dest, size_t room, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = SUCCEEDED(StringCchVPrintfA(dest, room, format, args));
  va_end(args);
  return counted(ok);
}

bool sfx_append(char* dest, size_t room, const char* src) {
  return counted(SUCCEEDED(StringCchCatA(dest, room, src)));
}

bool sfx_copy(char* dest, size_t room, const char* src) {
  return counted(SUCCEEDED(StringCchCopyA(dest, room, src)));
}

// --- Recovery points ---------------------------------------------------------

enum class Raise { kNothing, kFatalError, kCancel };

// Far from the point, as in the stub, where the fatal error comes from a
// reader or writer several calls below the extraction driver.
__attribute__((noinline)) static void work(Raise raise) {
  if (raise == Raise::kFatalError)
    sfx_fatal_error("probe: fatal error under the inner point");
  if (raise == Raise::kCancel)
    sfx_return_to_recovery(1);
}

// Stands for the extraction driver: a point of its own for one call.
__attribute__((noinline)) static int guarded(Raise raise) {
  SfxRecovery point;
  int result = SFX_SET_RECOVERY(point);
  if (result == 0) {
    work(raise);
    sfx_pop_recovery(point);
  }
  return result;
}

static FILE* log_file;
static void check(const char* name, bool ok) {
  fprintf(log_file, "%s %s\n", ok ? "ok" : "FAIL", name);
  fflush(log_file);
}

static int recovery() {
  log_file = fopen("recovery.txt", "w");
  if (!log_file)
    return 3;
  // Stands for WinMain's point; volatile, since the landing reads it after
  // the jump.
  static SfxRecovery outer;
  volatile int stage = 0;
  int landed = SFX_SET_RECOVERY(outer);
  if (landed == 0) {
    stage = 1;
    int result = guarded(Raise::kFatalError);
    check("fatal error lands at the inner point with 2", result == 2);
    check("files closed before the landing", files_closed == 1);
    check("outer point active again", sfx_recovery == &outer);

    result = guarded(Raise::kCancel);
    check("cancel lands at the inner point with 1", result == 1 && files_closed == 2 &&
                                                        sfx_recovery == &outer);

    result = guarded(Raise::kNothing);
    check("no error: 0, nothing closed, inner point popped", result == 0 &&
                                                                 files_closed == 2 &&
                                                                 sfx_recovery == &outer);
    stage = 2;
    sfx_read_error(2);
  }
  check("read error outside lands at the outer point with 2",
        stage == 2 && landed == 2 && files_closed == 3 && sfx_recovery == nullptr);
  fclose(log_file);
  return 0;
}

int main(int argc, char** argv) {
  sfx_windows_version = GetVersion();
  if (argc == 3 && !strcmp(argv[1], "report")) {
    failing_operation = atoi(argv[2]);
    report_assert_failure("probe.c", 42);
  }
  if (argc == 2 && !strcmp(argv[1], "recovery"))
    return recovery();
  fprintf(stderr, "usage: fatalprobe report N | recovery\n");
  return 3;
}

// One unzip run of the engine, timed inside the process: the export with a
// host that shows nothing, answers yes and never cancels, as bench/
// unzip_bench.py runs it beside unzip on the same archives. The peak
// working set and private bytes are read after the run, while the process
// still holds what the run held at its peak.
//
//   unzip_bench.exe ARCHIVE TARGET MODE      MODE 0 extracts into TARGET,
//                                            1 tests (TARGET "-"), 2 writes
//                                            the structure report
//
// In mode 2 the report's lines go to standard output (buffered, as a
// console program's output into a pipe), so that the host's share is that
// of any program that writes the lines it is given.
// Prints "seconds S result R peak_working_set_kib W peak_private_kib P".
#include "bench_memory.h"
#include "bench_timer.h"
#include "frame/host_callbacks.h"
#include "runs/unzip_run.h"
#include "tkarc.h"

#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

namespace {

int TK_CALL no_text(unsigned, char*, int) { return 0; }
bool write_lines = false;
void TK_CALL print_line(const char* text) {
  if (write_lines) fputs(text, stdout);
}
void TK_CALL print_coded(int code, const char* text) { printf("coded %d %s\n", code, text); }
void TK_CALL no_announce(const wchar_t*) {}
int TK_CALL answer_yes(HWND, const char*, const char*, unsigned) { return IDYES; }
int TK_CALL go_on(uint64_t) { return 1; }
int TK_CALL overwrite(const wchar_t*, uint16_t, uint16_t, uint64_t) { return 0; }

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc != 4) {
    puts("usage: unzip_bench ARCHIVE TARGET MODE");
    return 2;
  }
  unzip_init(nullptr, nullptr, nullptr, print_coded, print_line, no_announce, answer_yes, nullptr,
             nullptr, nullptr, overwrite, nullptr, nullptr, nullptr, nullptr, go_on, no_text,
             nullptr, nullptr);
  UnzipRequest request = {};
  request.archive = argv[1];
  request.target_folder = wcscmp(argv[2], L"-") == 0 ? nullptr : argv[2];
  request.run_mode = _wtoi(argv[3]);
  write_lines = request.run_mode == 2;
  request.all_entries = 1;
  request.overwrite_all = 1;
  double start = bench_seconds();
  int result = unzip(&request);
  double seconds = bench_seconds() - start;
  printf("seconds %.3f result %d peak_working_set_kib %lu peak_private_kib %lu\n", seconds,
         result, static_cast<unsigned long>(bench_peak_working_set() / 1024),
         static_cast<unsigned long>(bench_peak_private_bytes() / 1024));
  return result == 0 ? 0 : 1;
}

// The zip side's directory reader over whole archives; bench/directory_bench.py
// makes the archive and times `unzip -l` of it beside.
//
//   directory_bench FILE   the best of three reads of the archive's
//                          directory into the entry list (seconds, entries)
//                          and the process's peak private bytes with the
//                          list held
#include "bench_memory.h"
#include "bench_timer.h"
#include "frame/host_callbacks.h"
#include "frame/texts.h"
#include "frame/zip_run_release.h"
#include "frame/zip_run_state.h"
#include "zip/zip_directory_reader.h"
#include "zip/zip_entry_list.h"

#include <windows.h>

#include <stdio.h>

namespace {

void TK_CALL print_warning(const char* text, int) { printf("warning: %s\n", text); }
void TK_CALL print_status(int, const char* text) { printf("status: %s\n", text); }
int TK_CALL no_lookup(unsigned, char*, int) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: directory_bench FILE\n");
    return 2;
  }
  zip_host.report_warning = print_warning;
  zip_host.show_status = print_status;
  resource_module = GetModuleHandleW(nullptr);
  string_lookup_hook = no_lookup;
  zip_side.archive_path = FidString(argv[1], CodePage::kAnsi);
  ZipError code = ZipError::kOk;
  uint64_t entries = 0;
  const double seconds = bench_best_of(3, [&] {
    code = read_zip_archive();
    entries = zip_side.entries.count;
    free_zip_entries();
    release_zip_run_texts();
  });
  // Wine updates the peak counter only when it is asked: it is read while
  // the last read's list is still held.
  read_zip_archive();
  const size_t peak = bench_peak_private_bytes();
  free_zip_entries();
  release_zip_run_texts();
  printf("directory of %u entries  %8.3f s  peak private %6.1f MB%s\n", unsigned(entries), seconds,
         peak / 1e6, code == ZipError::kOk ? "" : "  (refused)");
  return code == ZipError::kOk ? 0 : 1;
}

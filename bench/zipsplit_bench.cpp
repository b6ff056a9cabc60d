// zipsplit mode 8 (the builder's road without the stub: every entry copied
// behind what the output holds, a new directory written) beside CopyFileW
// of the same archive, in one process under Wine, best of three each. The
// split runs first, so the peak private bytes shown are the split's (plus
// the program's own); bench/zipsplit_bench.py runs it on archives of two
// sizes to show that they do not grow with the archive.
//
//   zipsplit_bench.exe ARCHIVE FOLDER
#include "bench_memory.h"
#include "bench_timer.h"
#include "frame/host_callbacks.h"
#include "tkarc.h"

#include <windows.h>

#include <stdio.h>

#include <string>

namespace {

constexpr int kRounds = 3;

// A host that shows nothing and never cancels; errors are printed.
int TK_CALL no_text(unsigned, char*, int) { return 0; }
void TK_CALL no_status(int, const char*) {}
void TK_CALL print_error(int code, const char* text) { printf("error %d %s\n", code, text); }
void TK_CALL print_warning(const char* text, int) { printf("warning %s\n", text); }
int TK_CALL no_cancel() { return 0; }
void TK_CALL no_progress(unsigned) {}

void install_quiet_host() {
  zip_host.lookup_zip_string = no_text;
  zip_host.show_status = no_status;
  zip_host.report_error = print_error;
  zip_host.report_warning = print_warning;
  zip_host.poll_cancel = no_cancel;
  zip_host.start_progress = no_progress;
  zip_host.set_progress = no_progress;
}

std::wstring wide(const char* text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], n);
  out.resize(wcslen(out.c_str()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  install_quiet_host();
  if (argc != 3) {
    puts("usage: zipsplit_bench ARCHIVE FOLDER");
    return 2;
  }
  std::wstring archive = wide(argv[1]);
  std::wstring split_output = wide(argv[2]) + L"\\split.zip";
  std::wstring copy_output = wide(argv[2]) + L"\\copy.zip";

  bool ok = true;
  double split = bench_best_of(kRounds, [&] {
    DeleteFileW(split_output.c_str());
    ZipOptions request = {};
    request.action = 8;
    request.archive = archive.c_str();
    request.new_archive = split_output.c_str();
    ok = zipsplit(&request) == 1 && request.result == 0 && ok;
  });
  size_t peak = bench_peak_private_bytes();
  double copy = bench_best_of(kRounds, [&] {
    ok = CopyFileW(archive.c_str(), copy_output.c_str(), FALSE) && ok;
  });
  if (!ok) {
    printf("zipsplit_bench: the split or the copy failed\n");
    return 1;
  }
  printf("split %.3f copy %.3f peak_kib %lu\n", split, copy,
         static_cast<unsigned long>(peak / 1024));
  return 0;
}

// The unzip output sink's line-end conversion: 256 MiB of text lines (LF
// ends) given to flush_output in runs of 1 MiB (the decoders' window), with
// conversion (each LF becomes CR LF) and without, beside the same bytes
// written by file_write in the same pieces, in turns, best of five. The
// goal: the converting sink at most 1.5 times the sink's plain write (both
// count and continue the CRC, which file_write alone does not).
#include "bench_timer.h"
#include "frame/host_callbacks.h"
#include "frame/unzip_run_scope.h"
#include "io/engine_file.h"
#include "unzip/unzip_input.h"
#include "unzip/unzip_output.h"
#include "unzip/unzip_records.h"

#include "method_host.h"

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRun = 1 << 20;
constexpr uint32_t kRuns = 256;

int TK_CALL go_on(uint64_t) { return 1; }

std::vector<uint8_t> text_run() {
  std::vector<uint8_t> run;
  uint32_t x = 12345;
  while (run.size() < kRun) {
    int length = 20 + int((x = x * 1103515245u + 12345u) >> 26);
    for (int i = 0; i < length && run.size() < kRun - 1; i++) run.push_back(uint8_t('a' + i % 26));
    run.push_back('\n');
  }
  run.resize(kRun);
  return run;
}

std::wstring folder_of_program() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L'\\') + 1);
}

// Seconds to write every run: through flush_output (convert or not), or
// by file_write alone.
double write_all(const FidString& path, const std::vector<uint8_t>& run, int how) {
  unzip_shared.output_file = file_open(path, "wb", 1);
  unzip_shared.entry_info_record.flags = how == 1 ? kEntryConvertText : 0;
  start_entry_output();
  double start = bench_seconds();
  for (uint32_t i = 0; i < kRuns; i++) {
    if (how == 2) {
      file_write(run.data(), 1, kRun, unzip_shared.output_file);
    } else {
      flush_output(run.data(), kRun, 0);
    }
  }
  file_close(unzip_shared.output_file);
  unzip_shared.output_file = nullptr;
  return bench_seconds() - start;
}

}  // namespace

int main() {
  unzip_host.report_extract_progress = go_on;
  allocate_unzip_buffers();
  std::vector<uint8_t> run = text_run();
  FidString path((folder_of_program() + L"output_bench.bin").c_str());
  double best[3] = {1e30, 1e30, 1e30};
  for (int round = 0; round < 5; round++)
    for (int how = 0; how < 3; how++) best[how] = std::min(best[how], write_all(path, run, how));
  DeleteFileW(path.GetData());
  double mib = double(kRuns) * kRun / (1 << 20);
  bench_report("flush_output, no conversion", "MiB/s", mib / best[0], mib / best[2]);
  bench_report("flush_output, LF to CR LF", "MiB/s", mib / best[1], mib / best[2]);
  printf("converting sink / plain sink: %.2f (goal at most 1.50); / file_write: %.2f\n",
         best[1] / best[0], best[1] / best[2]);
  return 0;
}

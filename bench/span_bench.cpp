// One split of a file into parts through the span writer, as the split run
// does it: the source copied by span_copy_stream into a split output of the
// given part size (a.z01, a.z02 ... and the last part a.zip in the folder).
// Prints the seconds the split took and the peak of the process's private
// memory; span_bench.py runs it in turns with `cp` of the same file
// and checks the parts. With "plain" for the part size it copies the file
// into FOLDER\copy.bin by ReadFile and WriteFile of 1 MiB, the writer's
// buffer size on a hard disk: what Wine's file calls alone cost.
//
//   span_bench.exe SOURCE FOLDER PART_MIB|plain
#include "bench_timer.h"
#include "frame/host_callbacks.h"
#include "frame/texts.h"
#include "io/engine_file.h"
#include "io/span_writer.h"

#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

namespace {

constexpr DWORD kPlainPiece = 1 << 20;

// A host that shows nothing and never cancels.
int TK_CALL no_text(unsigned, char*, int) { return 0; }
void TK_CALL no_status(int, const char*) {}
int TK_CALL no_cancel() { return 0; }

size_t peak_private_bytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PeakPagefileUsage;
}

bool plain_copy(const char* source, const std::string& target) {
  HANDLE in = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  bool ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kPlainPiece]);
  DWORD got = 0;
  DWORD written = 0;
  while (ok && ReadFile(in, buffer.get(), kPlainPiece, &got, nullptr) && got > 0)
    ok = WriteFile(out, buffer.get(), got, &written, nullptr) && written == got;
  CloseHandle(in);
  CloseHandle(out);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    printf("usage: span_bench SOURCE FOLDER PART_MIB|plain\n");
    return 2;
  }
  if (strcmp(argv[3], "plain") == 0) {
    double start = bench_seconds();
    if (!plain_copy(argv[1], std::string(argv[2]) + "\\copy.bin")) {
      printf("span_bench: the plain copy failed\n");
      return 1;
    }
    printf("seconds %.3f peak_kib 0\n", bench_seconds() - start);
    return 0;
  }
  string_lookup_hook = no_text;
  zip_host.show_status = no_status;
  zip_host.poll_cancel = no_cancel;
  std::string output = std::string(argv[2]) + "\\a.zip";
  uint64_t part_size = uint64_t(strtoul(argv[3], nullptr, 10)) << 20;
  double start = bench_seconds();
  EngineFile* source = file_open(FidString(argv[1], CodePage::kAnsi), "rb", 1);
  SpanFile* out = open_span_file(FidString(output.c_str(), CodePage::kAnsi), 1, 0, 0, 1, part_size);
  if (source == nullptr || out == nullptr) {
    printf("span_bench: cannot open %s or %s\n", argv[1], output.c_str());
    return 1;
  }
  int32_t copied = span_copy_stream(source, out, ~uint64_t(0));
  file_close(source);
  int32_t closed = close_span_file(0, out);
  double seconds = bench_seconds() - start;
  if (copied != 0 || closed != 0) {
    printf("span_bench: the split failed (%d, %d)\n", copied, closed);
    return 1;
  }
  printf("seconds %.3f peak_kib %lu\n", seconds,
         static_cast<unsigned long>(peak_private_bytes() / 1024));
  return 0;
}

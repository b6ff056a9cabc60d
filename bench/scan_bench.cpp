// The builder's archive scan over whole archives, and the composition of
// the text block and its option string; bench/scan_bench.py makes the
// archives and times the peers (unzip -l, cat) beside it.
//
//   scan_bench scan FILE...   per archive: the best of three scans (seconds
//                             and MB/s of the file's size) and the process's
//                             peak private bytes after it
//   scan_bench texts          the best time of the standard edition's text
//                             block (composed, compressed and written) and
//                             of its option string alone, in milliseconds
#include "bench_memory.h"
#include "bench_timer.h"
#include "build/archive_scan.h"
#include "build/build_settings.h"
#include "build/option_string.h"
#include "build/text_block.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

int scan(int count, char** files) {
  for (int i = 0; i < count; ++i) {
    bool refused = false;
    LARGE_INTEGER size = {};
    const double seconds = bench_best_of(3, [&] {
      reset_build_settings();
      build_options = BuildOptions{};
      scan_state.handle = CreateFileA(files[i], GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
      GetFileSizeEx(scan_state.handle, &size);
      try {
        scan_archive();
      } catch (int) {
        refused = true;
      }
      close_scan_handle();
    });
    const char* name = strrchr(files[i], '\\');
    printf("%-24s %8.3f s %9.1f MB/s  peak private %6.1f MB%s\n", name ? name + 1 : files[i],
           seconds,
           double(size.QuadPart) / 1e6 / seconds, bench_peak_private_bytes() / 1e6,
           refused ? "  (refused)" : "");
  }
  return 0;
}

int texts() {
  reset_build_settings();
  build_options = BuildOptions{};
  build_settings.language = 1;
  BuildSettings& s = build_settings;
  const std::string sentence = "Dieses Archiv enthaelt die Dateien des Beispielprojekts. ";
  std::string message;
  while (message.size() + sentence.size() < 512) message += sentence;
  strcpy(s.opening_message, message.c_str());
  strcpy(s.about_text, message.substr(0, 256).c_str());
  strcpy(s.title, "Beispielprojekt");
  s.title_given = 1;
  s.default_folder = L"C:\\Programme\\Beispielprojekt";
  s.command = L"liesmich.txt";
  char path[MAX_PATH];
  GetTempPathA(sizeof path, path);
  strcat(path, "scan_bench_block.tmp");
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  uint32_t length = 0;
  const double block = bench_best_of(100, [&] {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    length = write_text_block(file);
  });
  char options[kOptionStringLimit + 1];
  const double option_string =
      bench_best_of(1000, [&] { build_option_string(options, sizeof options); });
  CloseHandle(file);
  printf("text block (%u bytes written)       %8.3f ms\n", unsigned(length), block * 1e3);
  printf("option string \"%s\" %8.4f ms\n", options, option_string * 1e3);
  return length != 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && strcmp(argv[1], "scan") == 0)
    return scan(argc - 2, argv + 2);
  if (argc == 2 && strcmp(argv[1], "texts") == 0)
    return texts();
  fprintf(stderr, "usage: scan_bench scan FILE... | scan_bench texts\n");
  return 2;
}

// The engine's file layer against the system's own copy: 1 GiB copied by
// file_read and file_write, one call per piece of 64 KiB or of 1 MiB (the
// layer makes one system call per request, so its speed is the caller's
// piece size), and by CopyFileW, in turns, best of five each (the machine
// may be shared). The goal: within 5 % of CopyFileW.
#include "bench_timer.h"
#include "io/engine_file.h"

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kSize = uint64_t(1) << 30;
constexpr uint32_t kPieces[] = {64 * 1024, 1024 * 1024};
constexpr uint32_t kPiece = kPieces[0];

std::wstring folder_of_program() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L'\\') + 1);
}

bool make_source(const FidString& path) {
  EngineFile* out = file_open(path, "wb", 1);
  if (out == nullptr) return false;
  std::vector<uint8_t> piece(kPiece);
  uint32_t x = 12345;
  for (uint64_t done = 0; done < kSize; done += kPiece) {
    for (uint8_t& b : piece) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    if (file_write(piece.data(), 1, kPiece, out) != kPiece) return false;
  }
  return file_close(out) == 0;
}

bool engine_copy(const FidString& from, const FidString& to, uint32_t piece_size) {
  EngineFile* in = file_open(from, "rb", 1);
  EngineFile* out = file_open(to, "wb", 1);
  if (in == nullptr || out == nullptr) return false;
  std::vector<uint8_t> piece(piece_size);
  uint32_t n;
  bool ok = true;
  while ((n = file_read(piece.data(), 1, piece_size, in)) > 0)
    ok = ok && file_write(piece.data(), 1, n, out) == n;
  ok = ok && file_error(in) == 0;
  file_close(in);
  return file_close(out) == 0 && ok;
}

}  // namespace

int main() {
  std::wstring folder = folder_of_program();
  FidString source((folder + L"file_bench_source.bin").c_str());
  FidString ours((folder + L"file_bench_ours.bin").c_str());
  FidString peer((folder + L"file_bench_peer.bin").c_str());
  if (!make_source(source)) {
    printf("file_bench: cannot write %ls\n", source.GetData());
    return 1;
  }
  double best_ours[2] = {1e30, 1e30};
  double best_peer = 1e30;
  bool ok = true;
  for (int round = 0; round < 5 && ok; round++) {
    for (int i = 0; i < 2; i++) {
      double start = bench_seconds();
      ok = ok && engine_copy(source, ours, kPieces[i]);
      best_ours[i] = std::min(best_ours[i], bench_seconds() - start);
    }
    double start = bench_seconds();
    ok = ok && CopyFileW(source.GetData(), peer.GetData(), FALSE);
    best_peer = std::min(best_peer, bench_seconds() - start);
  }
  DeleteFileW(source.GetData());
  DeleteFileW(ours.GetData());
  DeleteFileW(peer.GetData());
  if (!ok) {
    printf("file_bench: a copy failed\n");
    return 1;
  }
  const char* names[2] = {"1 GiB copy, 64 KiB pieces", "1 GiB copy, 1 MiB pieces"};
  for (int i = 0; i < 2; i++) {
    bench_report(names[i], "MB/s", kSize / 1e6 / best_ours[i], kSize / 1e6 / best_peer);
    printf("  goal (within 5 %% of CopyFileW): %s\n",
           best_ours[i] <= best_peer * 1.05 ? "met" : "not met");
  }
  return 0;
}

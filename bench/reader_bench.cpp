// The multi-part reader against reading one file: 1 GiB split into parts of
// 100 MiB (backup.z01 ... backup.z10, backup.zip) read from the first byte
// to the last through archive_read, 16 KiB at a time as the unzip input
// refills its buffer, beside the same bytes read from one file by raw_read
// in the same pieces; in turns, best of nine. The goal: at least 90 % of
// the one file's speed. Also checked once, untimed: the whole set comes
// through byte for byte, and never more than one part file is open.
#include "bench_timer.h"
#include "frame/host_callbacks.h"
#include "frame/texts.h"
#include "io/archive_reader.h"
#include "io/engine_file.h"

#include "method_host.h"

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kSize = uint64_t(1) << 30;
constexpr uint64_t kPartSize = uint64_t(100) << 20;
constexpr uint32_t kPiece = 1 << 20;
constexpr int kRounds = 9;

int TK_CALL no_text(unsigned, char*, int) { return 0; }

std::wstring folder_of_program() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L'\\') + 1);
}

uint8_t byte_at(uint64_t i) { return uint8_t((i * 2654435761u) >> 13); }

std::vector<std::wstring> part_names(const std::wstring& folder) {
  std::vector<std::wstring> names;
  for (uint64_t at = 0, n = 1; at < kSize; at += kPartSize, n++) {
    wchar_t name[32];
    swprintf(name, 32, at + kPartSize < kSize ? L"backup.z%02u" : L"backup.zip", unsigned(n));
    names.push_back(folder + name);
  }
  return names;
}

// The set's parts and the one file, with the same bytes.
bool make_files(const std::vector<std::wstring>& parts, const std::wstring& whole) {
  EngineFile* one = file_open(FidString(whole.c_str()), "wb", 1);
  if (one == nullptr) return false;
  std::vector<uint8_t> piece(kPiece);
  uint64_t at = 0;
  bool ok = true;
  for (const std::wstring& part : parts) {
    EngineFile* out = file_open(FidString(part.c_str()), "wb", 1);
    if (out == nullptr) return false;
    for (uint64_t end = std::min(at + kPartSize, kSize); at < end; at += kPiece) {
      for (uint32_t i = 0; i < kPiece; i++) piece[i] = byte_at(at + i);
      ok = ok && file_write(piece.data(), 1, kPiece, out) == kPiece &&
           file_write(piece.data(), 1, kPiece, one) == kPiece;
    }
    ok = file_close(out) == 0 && ok;
  }
  return file_close(one) == 0 && ok;
}

// Reads the set from its first byte: the bytes read; with check, -1 when a
// byte differs or a second part file was open.
int64_t read_set(const std::wstring& last, uint64_t last_disk, bool check) {
  DWORD handles_before = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles_before);
  unzip_shared.archive_reader = open_archive_input(FidString(last.c_str()), 0x8000, 0x40);
  ArchiveReader* r = unzip_shared.archive_reader;
  if (r == nullptr) return -1;
  set_archive_disks(r, last_disk, last_disk);
  uint64_t total = 0;
  bool ok = position_archive_input(r, 0, 0);
  int32_t got = input_count;
  while (ok && got > 0) {
    if (check) {
      for (int32_t i = 0; i < got; i++)
        ok = ok && unzip_shared.input_buffer[i] == byte_at(total + uint64_t(i));
      DWORD handles = 0;
      GetProcessHandleCount(GetCurrentProcess(), &handles);
      ok = ok && handles <= handles_before + 1;
    }
    total += uint64_t(got);
    got = archive_read(r, unzip_shared.input_buffer, kInputBufferSize, 0);
  }
  close_archive_input(r);
  unzip_shared.archive_reader = nullptr;
  return ok && got == 0 ? int64_t(total) : -1;
}

int64_t read_one_file(const std::wstring& whole) {
  HANDLE h = raw_open(FidString(whole.c_str()), 0x8000, 0x40);
  if (h == INVALID_HANDLE_VALUE) return -1;
  int64_t total = 0;
  int32_t got;
  while ((got = raw_read(h, unzip_shared.input_buffer, kInputBufferSize)) > 0) total += got;
  raw_close(h);
  return got == 0 ? total : -1;
}

}  // namespace

int main() {
  string_lookup_hook = no_text;
  unzip_shared.input_buffer = new uint8_t[kInputBufferAllocation];
  std::wstring folder = folder_of_program();
  std::vector<std::wstring> parts = part_names(folder);
  std::wstring whole = folder + L"reader_bench_whole.bin";
  bool ok = make_files(parts, whole);
  ok = ok && read_set(parts.back(), parts.size() - 1, true) == int64_t(kSize);
  double best_set = 1e30;
  double best_one = 1e30;
  // Either side goes first in turn, so that a drift of the machine's load
  // falls on both.
  for (int round = 0; round < kRounds && ok; round++) {
    for (int side = 0; side < 2 && ok; side++) {
      bool set_side = (round + side) % 2 == 0;
      double start = bench_seconds();
      ok = (set_side ? read_set(parts.back(), parts.size() - 1, false) : read_one_file(whole)) ==
           int64_t(kSize);
      double& best = set_side ? best_set : best_one;
      best = std::min(best, bench_seconds() - start);
    }
  }
  for (const std::wstring& part : parts) DeleteFileW(part.c_str());
  DeleteFileW(whole.c_str());
  if (!ok) {
    printf("reader_bench: the set did not read back as written\n");
    return 1;
  }
  char name[64];
  snprintf(name, sizeof name, "1 GiB in %u parts, 16 KiB", unsigned(parts.size()));
  bench_report(name, "MB/s", kSize / 1e6 / best_set, kSize / 1e6 / best_one);
  printf("  goal (90 %% of one file's speed, one part open at a time): %s\n",
         best_set * 0.9 <= best_one ? "met" : "not met");
  return 0;
}

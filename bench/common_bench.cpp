// The common library against plain Win32 doing the same work: parsing
// 100,000 paths into their parts, comparing and sorting them the way paths
// compare, and enumerating a folder of 10,000 files.
//
// Our parse also validates every part (lengths, reserved device names), which
// the shell's path functions do not; the peer's comparison is lstrcmpiW, the
// system's case-insensitive comparison (which does not equate "/" and "\").
#include "bench_timer.h"
#include "direnum.h"
#include "failure.h"
#include "fileid.h"
#include "fidstring.h"

#include <windows.h>
#include <shlwapi.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Three kinds of work are timed here, ours first and then the system's, and each comparison prints
// one line of rates. One generated list of paths feeds both the parse and the compare step, while
// the enumeration creates its own files and removes them afterwards. The parse, compare and
// enumeration lambdas leave a total or count outside themselves, which gives the timed work a
// visible result to test once the clock has stopped. A failed test only prints a line: the figures
// still follow and the exit code stays 0.
const int kPaths = 100000;
const int kFiles = 10000;

// The seed is fixed, so each run of the program gets the same list. Folders repeat, but the
// counter in the file name keeps the paths distinct. The longest possible path has 58 characters,
// far below the buffer's MAX_PATH.
std::vector<std::wstring> make_paths() {
  static const wchar_t* const kFolders[] = {L"Users", L"Program Files", L"Projects",
                                            L"Windows", L"Data", L"Temp"};
  static const wchar_t* const kExtensions[] = {L"txt", L"cpp", L"h", L"zip", L"exe", L"doc"};
  std::vector<std::wstring> paths;
  paths.reserve(kPaths);
  uint32_t x = 12345;
  wchar_t buffer[MAX_PATH];
  for (int i = 0; i < kPaths; i++) {
    x = x * 1103515245u + 12345u;
    swprintf(buffer, MAX_PATH, L"%c:\\%ls\\Sub Folder %u\\Deeper%u\\File Name %05d.%ls",
             L'C' + int(x % 3), kFolders[(x >> 8) % 6], (x >> 12) % 50, (x >> 20) % 7, i,
             kExtensions[(x >> 24) % 6]);
    paths.push_back(buffer);
  }
  return paths;
}

// Called before the timed lambdas start, so building the strings does not count against our
// figures.
std::vector<FidString> to_fid_strings(const std::vector<std::wstring>& paths) {
  std::vector<FidString> texts;
  texts.reserve(paths.size());
  for (const std::wstring& p : paths)
    texts.push_back(FidString(p.c_str()));
  return texts;
}

void bench_parse(const std::vector<std::wstring>& paths) {
  std::vector<FidString> texts = to_fid_strings(paths);
  size_t ours_total = 0, peer_total = 0;
  double ours = bench_best_of(5, [&] {
    size_t total = 0;
    for (const FidString& text : texts) {
      FileId id(text);
      total += size_t(id.GetDrive().GetLength() + id.GetDirectory().GetLength() +
                      id.GetName().GetLength() + id.GetExtension().GetLength());
    }
    ours_total = total;
  });
  double peer = bench_best_of(5, [&] {
    size_t total = 0;
    wchar_t folder[MAX_PATH];
    for (const std::wstring& path : paths) {
      const wchar_t* name = PathFindFileNameW(path.c_str());
      // The result points at the dot, or at the terminating null when there is no extension, so
      // the subtraction below is valid either way: "File Name 00007.txt" gives 15 for the name and
      // 4 for the extension.
      const wchar_t* extension = PathFindExtensionW(name);
      int drive = PathGetDriveNumberW(path.c_str());
      // The count given to lstrcpynW includes the terminating null, hence the + 1: exactly the
      // characters before the file name are copied, and the next call strips the backslash they
      // end in.
      lstrcpynW(folder, path.c_str(), int(name - path.c_str()) + 1);
      PathRemoveBackslashW(folder);
      PathSkipRootW(folder);
      total += size_t(drive >= 0 ? 2 : 0) + wcslen(folder) + size_t(extension - name) +
               wcslen(extension);
    }
    peer_total = total;
  });
  if (ours_total == 0 || peer_total == 0)
    printf("common_bench: parse produced nothing\n");
  // Dividing by 1000 gives thousands per second: a best time of 0.05 s prints as 2000 k/s.
  bench_report("parse 100,000 paths", "k/s", kPaths / ours / 1000, kPaths / peer / 1000);
}

void bench_compare(const std::vector<std::wstring>& paths) {
  // Each path against a copy written in upper case with forward slashes.
  std::vector<FidString> a = to_fid_strings(paths), b;
  std::vector<std::wstring> upper;
  for (const std::wstring& p : paths) {
    std::wstring u = p;
    for (wchar_t& c : u)
      c = c == L'\\' ? L'/' : wchar_t(towupper(c));
    upper.push_back(u);
    b.push_back(FidString(u.c_str()));
  }
  // The peer needs its own copy with backslashes, or its pairs would count as unequal and the test
  // below would report them.
  std::vector<std::wstring> upper_backslashes = upper;
  for (std::wstring& u : upper_backslashes)
    std::replace(u.begin(), u.end(), L'/', L'\\');
  int ours_equal = 0, peer_equal = 0;
  double ours = bench_best_of(5, [&] {
    int equal = 0;
    for (int i = 0; i < kPaths; i++)
      equal += a[size_t(i)] == b[size_t(i)];
    ours_equal = equal;
  });
  double peer = bench_best_of(5, [&] {
    int equal = 0;
    for (int i = 0; i < kPaths; i++)
      equal += lstrcmpiW(paths[size_t(i)].c_str(), upper_backslashes[size_t(i)].c_str()) == 0;
    peer_equal = equal;
  });
  // Each pair is meant to be equal, so a comparison cannot stop early at a difference, and both
  // counts must reach kPaths.
  if (ours_equal != kPaths || peer_equal != kPaths)
    printf("common_bench: equal %d / %d of %d\n", ours_equal, peer_equal, kPaths);
  bench_report("compare 100,000 path pairs", "k/s", kPaths / ours / 1000, kPaths / peer / 1000);

  double ours_sort = bench_best_of(3, [&] {
    // std::sort works in place, so each run sorts a fresh copy; otherwise the later runs would be
    // given sorted input. The copy is inside the timing on both sides.
    std::vector<FidString> sorted = a;
    std::sort(sorted.begin(), sorted.end());
  });
  double peer_sort = bench_best_of(3, [&] {
    std::vector<std::wstring> sorted = paths;
    std::sort(sorted.begin(), sorted.end(), [](const std::wstring& x, const std::wstring& y) {
      return lstrcmpiW(x.c_str(), y.c_str()) < 0;
    });
  });
  bench_report("sort 100,000 paths", "k/s", kPaths / ours_sort / 1000, kPaths / peer_sort / 1000);
}

void bench_enumerate() {
  char temp[MAX_PATH];
  GetTempPathA(sizeof(temp), temp);
  char folder[MAX_PATH];
  // The process id keeps runs at the same time in separate folders. The name ends in a backslash,
  // so file names and the "*" are appended directly.
  snprintf(folder, sizeof(folder), "%stkbench-%lu\\", temp, GetCurrentProcessId());
  CreateDirectoryA(folder, nullptr);
  char name[MAX_PATH];
  for (int i = 0; i < kFiles; i++) {
    snprintf(name, sizeof(name), "%sentry number %05d.dat", folder, i);
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
  }
  std::string pattern = std::string(folder) + "*";
  FidString wide_pattern(pattern.c_str(), CodePage::kAnsi);

  int ours_count = 0, peer_count = 0;
  double ours = bench_best_of(3, [&] {
    DirectoryEnumerator search(wide_pattern, 255, 0, 1);
    FidString entry;
    int count = 0;
    while (search.Next(&entry))
      count++;
    ours_count = count;
  });
  double peer = bench_best_of(3, [&] {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(wide_pattern.GetData(), &data);
    int count = 0;
    if (search != INVALID_HANDLE_VALUE) {
      do {
        // The system's search also returns the folder's "." and ".." entries, which must be left
        // out for the count to match kFiles.
        if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0)
          count++;
      } while (FindNextFileW(search, &data));
      FindClose(search);
    }
    peer_count = count;
  });
  if (ours_count != kFiles || peer_count != kFiles)
    printf("common_bench: enumerated %d / %d of %d\n", ours_count, peer_count, kFiles);
  bench_report("enumerate 10,000 files", "k/s", kFiles / ours / 1000, kFiles / peer / 1000);

  // The names must be built exactly as they were at creation, because RemoveDirectoryA only
  // removes an empty folder.
  for (int i = 0; i < kFiles; i++) {
    snprintf(name, sizeof(name), "%sentry number %05d.dat", folder, i);
    DeleteFileA(name);
  }
  RemoveDirectoryA(folder);
}

}  // namespace

int main() {
  std::vector<std::wstring> paths = make_paths();
  bench_parse(paths);
  bench_compare(paths);
  bench_enumerate();
  return 0;
}

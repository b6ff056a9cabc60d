// The installation edition's clean-up and waiting, against the shell.
//
// Deleting a tree of 10,000 files (100 folders of 100) with the stub's
// sfx_delete_tree, and the same tree with SHFileOperation; then the CPU time
// the stub's wait for a running setup command takes while it sleeps for two
// seconds (goal: near zero, no busy waiting).
#include "bench_timer.h"
#include "inst_frame.h"

#include <shellapi.h>

#include <stdio.h>
#include <string>

namespace {

std::string make_tree(const char* name) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string root = std::string(temp) + name;
  CreateDirectoryA(root.c_str(), nullptr);
  for (int d = 0; d < 100; d++) {
    std::string folder = root + "\\d" + std::to_string(d);
    CreateDirectoryA(folder.c_str(), nullptr);
    for (int f = 0; f < 100; f++) {
      std::string file = folder + "\\file" + std::to_string(f) + ".txt";
      HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      DWORD written;
      WriteFile(h, "tarlok", 6, &written, nullptr);
      CloseHandle(h);
    }
  }
  return root;
}

double cpu_seconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto value = [](FILETIME t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return double(value(kernel) + value(user)) / 1e7;
}

}  // namespace

int main() {
  std::string ours_tree = make_tree("tk-cleanup-ours");
  double start = bench_seconds();
  sfx_delete_tree(ours_tree.c_str());
  double ours = bench_seconds() - start;
  bool gone = GetFileAttributesA(ours_tree.c_str()) == INVALID_FILE_ATTRIBUTES;

  std::string peer_tree = make_tree("tk-cleanup-shell");
  std::string from = peer_tree + '\0';
  SHFILEOPSTRUCTA op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  start = bench_seconds();
  SHFileOperationA(&op);
  double peer = bench_seconds() - start;

  bench_report("delete 10,000 files", "files/s", 10000 / ours, 10000 / peer);
  printf("%-28s %.2f s (goal under 5 s)%s\n", "clean-up time", ours, gone ? "" : "  TREE LEFT BEHIND");

  // A command that sleeps two seconds: the stub's wait should sleep too.
  char line[] = "cmd.exe /c ping -n 3 127.0.0.1 >nul";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                     &si, &pi)) {
    double cpu = cpu_seconds();
    double wall = bench_seconds();
    sfx_setup.running = true;
    sfx_wait_for_process(pi.hProcess);
    printf("%-28s %.0f ms CPU over %.1f s of waiting (goal: near zero)\n", "wait for the command",
           (cpu_seconds() - cpu) * 1000, bench_seconds() - wall);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  return gone ? 0 : 1;
}

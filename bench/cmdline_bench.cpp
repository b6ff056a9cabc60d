// The builder's option parser on a 1,000-character line that ends in an
// 8 KiB response file, beside the tokenizer alone splitting the same two
// texts; and the heap in use before and after 10,000 parses.
//
// The line and the response file each name the files of a build once (dialog
// text, About text, message, icon, comment), so that the parse reads and
// tests them as a real one does, and fill the rest with flag options. Under
// Wine a file call costs far more than on Windows (a short path name walks
// every folder of the path), so the same file calls are also timed alone and
// the goal is printed for the parse less them too.
#include "bench_timer.h"
#include "build/build_settings.h"
#include "command/command_line.h"
#include "program.h"
#include "tkcmdl.h"

#include <windows.h>
#include <malloc.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

const int kParses = 10000;

void write_file(const std::string& name, const std::string& content) {
  FILE* file = fopen(name.c_str(), "wb");
  fwrite(content.data(), 1, content.size(), file);
  fclose(file);
}

// `head`, then flag options up to `size` characters, then `tail`.
std::string filled(const std::string& head, size_t size, const std::string& tail) {
  static const char* const kFlags[] = {"-y", "-le", "-auto", "-silent", "-argv0", "-nocrc",
                                       "-k", "-3",  "-oem",  "-v",      "-noabout"};
  std::string text = head;
  for (size_t i = 0; text.size() + 12 + tail.size() < size; ++i)
    text += std::string(" ") + kFlags[i % (sizeof kFlags / sizeof kFlags[0])];
  text += " " + tail;
  text.append(size > text.size() ? size - text.size() : 0, ' ');
  return text;
}

size_t heap_in_use() {
  _HEAPINFO entry{};
  size_t used = 0;
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY)
      used += entry._size;
  }
  return used;
}

// The file calls of the parse, in its order: the archive's full and short
// name; for each named file its full name and a search for it, and the
// read of the texts; the response file's names and its read.
void exists(const char* name) {
  char full[MAX_PATH];
  GetFullPathNameA(name, sizeof full, full, nullptr);
  WIN32_FIND_DATAA data;
  FindClose(FindFirstFileA(full, &data));
}

void read(const char* name, uint32_t room) {
  std::vector<char> buffer(room);
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size;
  GetFileSizeEx(file, &size);
  DWORD got;
  ReadFile(file, buffer.data(), DWORD(size.QuadPart), &got, nullptr);
  CloseHandle(file);
}

void short_name(const char* name) {
  char full[MAX_PATH], short_form[MAX_PATH];
  GetFullPathNameA(name, sizeof full, full, nullptr);
  GetShortPathNameA(full, short_form, sizeof short_form);
}

void file_calls() {
  short_name("a.zip");
  for (const char* text : {"d.txt", "about.txt"}) {
    exists(text);
    read(text, 257);
  }
  short_name("resp.txt");
  read("resp.txt", 8193);
  for (const char* text : {"d.txt", "about.txt"}) {
    exists(text);
    read(text, 257);
  }
  exists("icon.ico");
  exists("comment.txt");
}

int tokens_of(const FidString& text) {
  CommandLineTokenizer tokens(text);
  FidString token;
  int count = 1;
  while (tokens.Next(&token)) ++count;
  return count;
}

}  // namespace

int main() {
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  std::string work = std::string(folder) + "tk-cmdline-bench";
  CreateDirectoryA(work.c_str(), nullptr);
  SetCurrentDirectoryA(work.c_str());
  write_file("a.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  write_file("d.txt", "Bitte warten Sie, bis das Setup beendet ist.");
  write_file("about.txt", "Ein Beispielarchiv.");
  write_file("msg.txt", "Willkommen!");
  write_file("icon.ico", std::string(766, 'i'));
  write_file("comment.txt", "Archivkommentar");
  const std::string response = filled(
      "-t d.txt -a about.txt -m msg.txt -i icon.ico -z comment.txt -st \"Ein Titel\" "
      "-wait prog -d C:\\Ziel",
      8192, "-o -c setup.exe /q");
  write_file("resp.txt", response);
  const std::string line =
      filled("a.zip -setup -t d.txt -a about.txt -st \"Ein Titel\"", 1000, "@resp.txt");

  program_instance = GetModuleHandleA(nullptr);
  std::vector<uint8_t> work_buffer(65536);
  achBuf = work_buffer.data();
  achBuf_size = uint32_t(work_buffer.size());
  const FidString line_text(line.c_str(), CodePage::kAnsi);
  const FidString response_text(response.c_str(), CodePage::kAnsi);

  int32_t result = 0;
  auto parse = [&] {
    reset_build_settings();
    build_options = BuildOptions{};
    result = parse_options(line_text);
  };
  int tokens = 0;
  auto tokenize = [&] { tokens = tokens_of(line_text) + tokens_of(response_text); };
  parse();
  if (result != kParseBuild || !build_settings.command.HasText()) {
    printf("cmdline_bench: the line parsed to %d\n", result);
    return 1;
  }
  const double parse_time = bench_best_of(200, parse);
  const double tokenize_time = bench_best_of(200, tokenize);
  const double file_time = bench_best_of(200, file_calls);
  const double own_time = parse_time - file_time;
  printf("line of %lu characters and a response file of %lu bytes (%d tokens)\n",
         static_cast<unsigned long>(line.size()), static_cast<unsigned long>(response.size()),
         tokens);
  printf("parse %8.3f ms   tokenizer alone %8.3f ms   the parse's file calls alone %8.3f ms\n",
         parse_time * 1e3, tokenize_time * 1e3, file_time * 1e3);
  printf("goal parse <= 2 ms: %s as measured; %.3f ms less the file calls: %s\n",
         parse_time <= 0.002 ? "met" : "MISSED", own_time * 1e3,
         own_time <= 0.002 ? "met" : "MISSED");

  for (int i = 0; i < 100; ++i) parse();
  const size_t before = heap_in_use();
  for (int i = 0; i < kParses; ++i) parse();
  const size_t after = heap_in_use();
  const long growth = static_cast<long>(after) - static_cast<long>(before);
  printf("heap in use before %lu bytes, after %d parses %lu bytes: growth %ld bytes (goal: 0: %s)\n",
         static_cast<unsigned long>(before), kParses, static_cast<unsigned long>(after), growth,
         growth <= 0 ? "met" : "MISSED");

  for (const char* name : {"a.zip", "d.txt", "about.txt", "msg.txt", "icon.ico", "comment.txt",
                           "resp.txt"})
    DeleteFileA(name);
  SetCurrentDirectoryA(folder);
  RemoveDirectoryA(work.c_str());
  return 0;
}

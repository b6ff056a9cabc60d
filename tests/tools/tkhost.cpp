// tkhost: the engine's test host. Loads TKARC.dll by its full path as the
// builder does, takes the exports by name, registers every callback with
// zip_init and unzip_init, runs one command and prints each callback the
// engine makes, so that a script can run the library and read what it did.
//
//   tkhost [--dll PATH] [--owner] [--strings FILE] [--answer NAME=V,V...]...
//          [--interactive] [--cancel-after N] [--progress]
//          [--setting SECTION/KEY=VALUE]... [--hold FILE=MODE]...
//          [--reenter-with EXPORT] [--memory] [--times] COMMAND ARGS
//
// Output (UTF-8, LF; tabs, line feeds, carriage returns and backslashes in
// values escaped as \t \n \r \\): one line per callback, NAME<TAB>args; a
// question ends in <TAB>=> ANSWER. The last line is
// result<TAB>EXPORT<TAB>RETURN<TAB>RESULT-FIELD ("-" where the export has no
// result field); there is none when the engine ended the process.
//
// --dll      the library (default: TKARC.dll beside tkhost.exe)
// --owner    requests name a hidden owner window
// --strings  the string lookups answer from "N=text" lines (UTF-8, with the
//            escapes above)
// --answer   the answers of a question callback by slot name, one value per
//            call, the last repeating; "-" declines. locate_part takes
//            FOLDER|POSITION, text questions the text.
// --interactive  each question is printed with "=> ?" and answered by a
//            line of standard input (the caller swaps disks meanwhile)
// --cancel-after N  poll_cancel and report_extract_progress cancel from
//            their Nth call on (counted together)
// --progress prints start_progress, set_progress and report_extract_progress
// --setting  a REG_SZ under the engine's settings key for the run, removed
//            afterwards (tests using it share the lock engine_settings)
// --hold     FILE opened by tkhost itself for the whole command, as another
//            program would hold it: MODE letters r and w ask for read and
//            write access, R, W and D share reading, writing and deleting,
//            L locks the whole file
// --times    prints times<TAB>USER<TAB>KERNEL<TAB>WALL last (milliseconds):
//            the process's processor time and its age (GetProcessTimes)
// --memory   prints memory<TAB>BYTES last: the peak private bytes of the
//            process, asked at every progress step and status line (Wine
//            brings the peak up to date only when asked)
// --reenter-with  zip, zipsplit or redozip is called from the running
//            command's first callback, with a copy of the running request
//            (or an empty one); prints reenter<TAB>RETURN, for redozip
//            followed by both counts (set to 77 before the call, so that
//            a count left unwritten shows). uncompress is called again the same way
//            from an uncompress command's first status line and prints
//            reenter<TAB>RETURN<TAB>RESULT_FLAG
//
// split ARCHIVE OUT --mode N [--prefix FILE] [--part-size BYTES]:
// zipsplit of the archive into OUT with the split mode; --prefix copies
// FILE to OUT first, --part-size hands an enabled "SPLT" block of that
// size.
//
// zip ARCHIVE [OPTIONS] PATTERN...: zip with one include node per PATTERN
// (the recursion, path mode and base of the options) and one exclude node
// per --exclude with the same recursion. Options: --action N (1), --method N
// (0), --level N (0), --encryption N, --password P, --recurse, --path-mode N
// (2), --base DIR, --new FILE, --work DIR, --move, --reset-archive-bit,
// --dry-run, --part-size BYTES (an enabled "SPLT" block), --span,
// --dos-names, --hidden, --archive-bit-only, --no-attributes, --after DOSDT,
// --before DOSDT, --archive-time-mode N, --archive-time DOSDT (DOS date-time
// values as numbers, date in the high half), --comment-mode N,
// --archive-comment, --label-drive C, --exclude PAT. Comments are answered
// by --answer edit_entry_comment=... and edit_archive_comment=....
// --disc SCRIPT hands in a "CDWR" block whose writer plays SCRIPT
// (tests/engine/disc/scripted_disc_writer.h), with --close-last, --speed N
// (the speed mode), --one-disc and --bad-block no-signature|read-only (a
// block without its signature, or in read-only memory); each writer call
// prints as disc<TAB>OPERATION<TAB>ARGS...<TAB>=> ANSWER, the block's status
// as disc_block_status<TAB>N whenever it moved, and disc_status<TAB>N before
// the result line; the script's cancel makes poll_cancel answer 1.
//
// fix ARCHIVE NEW [--password P] [--encryption N]: zipfix; an empty name is
// passed as null.
//
// redo ARCHIVE --encryption N --password P [--work DIR] [--span] [--action
// N]: zip_init, unzip_init, then redozip of a zeroed request with action 11
// (or N), the archive, the cipher and password, the work folder and
// span_new_archive; prints counts<TAB>ENCRYPTED<TAB>PROBLEMS before the
// result line. Passwords are answered by --answer ask_password=....
//
// short PATH: the system's short form of the path (GetShortPathNameA), as
// short<TAB>NAME, for the tests of stored short names.
//
// glue FIRST OUTPUT [--no-init] [--null first|output] [--reserved N]: glue
// (after unzip_init unless --no-init) with a null name or both reserved
// arguments N when asked; prints errormode<TAB>BEFORE<TAB>DURING<TAB>AFTER,
// DURING read at the first ask_next_split_part ("-" without one).
//
// drop NAME...: DragCreateFiles at (10, 20) in the client area, one
// DragAppendFile per name; prints block<TAB>SIZE<TAB>HEX, then what the
// shell reads: point<TAB>X<TAB>Y<TAB>client|nonclient, count<TAB>N and
// file<TAB>NAME per name.
//
// tk56: calls TK56.
//
// uncompress tar|gz|ms|N SOURCE [TARGET] [--member NAME]... [--prefix-count
// N]... [--all] [--offset N] [--date DOSDT] [--size N] [--text] [--overwrite]
// [--junk] [--no-zone] [--hook]: zip_init, unzip_init and uncompress_init,
// then uncompress of an UnzipRequest with uncompress_operation 5, 6, 7 or N,
// archive SOURCE, target_folder TARGET (none: a test run), the names in
// include_patterns, the counts in strip_prefix_lengths, all_entries, the
// start offset, dos_date_time (DOS date and time, expected size, or 1 for
// --text), overwrite_all, ignore_folders, no_zone_marks and
// extracted_file_hook (answered as extracted_file_hook). result_flag starts
// at -1, so the result line shows -1 when the run wrote no code.
// ask_uncompress_overwrite prints every field of its record (times as
// YYYY-MM-DD hh:mm:ss).
//
// unzip ARCHIVE TARGET [--mode 0|1|2] [--list 2|3] [--to-host FILE]
// [--password P] [--overwrite] [--never] [--freshen] [--update] [--junk]
// [--lower] [--blanks] [--text N] [--ignore-case] [--whole-name]
// [--labels N] [--attributes] [--no-zone] [--repair-mode] [--end-record N]
// [--all] [--include PAT]... [--include-count N] [--exclude PAT]...: unzip
// with a request of those fields (--list sets the listing field named,
// --include-count the count alone, --to-host appends the data the engine
// hands over to FILE); TARGET "-" is no target folder (null), "" the empty
// text. ask_password answers TEXT (1), "-" (0) or "#N" (N without a text).
//
// Exit: 0 success; 2 failure, refusal or busy (unzip: 2 and above, or -1);
// 70 a fault of tkhost's own side (host_failure);
// 3 warnings only (unzip: 1); 4 interrupted; 64 usage; 65 library or export
// missing.
#include "scripted_disc_writer.h"
#include "tkarc.h"

#include <windows.h>

#include <psapi.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 2;
constexpr int kExitUsage = 64;
constexpr int kExitMissing = 65;

const wchar_t kSettingsKey[] = L"SOFTWARE\\Korvane\\Tarlok\\";

// ---------------------------------------------------------------------------
// Text.

std::string to_utf8(const wchar_t* text, int length = -1) {
  if (text == nullptr) return "(null)";
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], n, nullptr, nullptr);
  if (length < 0 && !out.empty()) out.pop_back();
  return out;
}

std::wstring widen(const char* text, UINT code_page) {
  int n = MultiByteToWideChar(code_page, 0, text, -1, nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(code_page, 0, text, -1, &out[0], n);
  out.pop_back();
  return out;
}

// The engine's narrow texts are in the ANSI code page.
std::string ansi_to_utf8(const char* text) {
  return text == nullptr ? "(null)" : to_utf8(widen(text, CP_ACP).c_str());
}

std::string to_ansi(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 1), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.pop_back();
  return out;
}

std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// One output line of fields, escaped and tab-separated.
void print_line(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); i++) {
    if (i) line += '\t';
    line += escape(fields[i]);
  }
  line += '\n';
  fwrite(line.data(), 1, line.size(), stdout);
  fflush(stdout);
}

std::string number(long long value) { return std::to_string(value); }

// ---------------------------------------------------------------------------
// Options.

struct Setting {
  std::wstring section;
  std::wstring key;
  std::wstring value;
};

struct Hold {
  std::wstring path;
  std::wstring mode;
};

struct Options {
  std::wstring dll;
  bool owner = false;
  std::map<unsigned, std::string> strings;  // ANSI texts
  std::map<std::string, std::vector<std::string>> answers;
  bool interactive = false;
  long cancel_after = 0;
  bool progress = false;
  std::vector<Setting> settings;
  std::vector<Hold> holds;
  std::string reenter_with;
  bool memory = false;
  bool times = false;
};

Options options;
std::map<std::string, size_t> answers_used;
long cancel_calls;
HWND owner_window;

[[noreturn]] void usage(const char* problem) {
  fprintf(stderr, "tkhost: %s\n", problem);
  fputs("usage: tkhost [--dll PATH] [--owner] [--strings FILE] [--answer NAME=V,V...]...\n"
        "              [--interactive] [--cancel-after N] [--progress]\n"
        "              [--setting SECTION/KEY=VALUE]... [--hold FILE=MODE]...\n"
        "              [--reenter-with EXPORT] COMMAND ARGS\n",
        stderr);
  exit(kExitUsage);
}

void read_strings(const std::wstring& path) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) usage("cannot read the strings file");
  char line[4096];
  while (fgets(line, sizeof line, f) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string value = unescape(text.substr(eq + 1));
    options.strings[unsigned(strtoul(text.c_str(), nullptr, 10))] =
        to_ansi(widen(value.c_str(), CP_UTF8));
  }
  fclose(f);
}

void read_answer(const std::string& spec) {
  size_t eq = spec.find('=');
  if (eq == std::string::npos) usage("--answer needs NAME=V,V...");
  std::vector<std::string>& values = options.answers[spec.substr(0, eq)];
  size_t start = eq + 1;
  for (;;) {
    size_t comma = spec.find(',', start);
    values.push_back(unescape(spec.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

void read_setting(const std::wstring& spec) {
  size_t slash = spec.find(L'/');
  size_t eq = spec.find(L'=');
  if (slash == std::wstring::npos || eq == std::wstring::npos || eq < slash)
    usage("--setting needs SECTION/KEY=VALUE");
  options.settings.push_back(
      {spec.substr(0, slash), spec.substr(slash + 1, eq - slash - 1), spec.substr(eq + 1)});
}

// The answer to a question: the next --answer value or a line of input;
// "-" (or no value at all) declines.
std::string answer_for(const std::string& slot, const std::vector<std::string>& fields,
                       const char* fallback) {
  std::vector<std::string> line = fields;
  line.insert(line.begin(), slot);
  std::string answer;
  if (options.interactive) {
    line.push_back("=> ?");
    print_line(line);
    char input[1024];
    answer = fgets(input, sizeof input, stdin) != nullptr ? input : "-";
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    return answer;
  }
  auto found = options.answers.find(slot);
  if (found == options.answers.end()) {
    answer = fallback;
  } else {
    size_t& used = answers_used[slot];
    answer = found->second[used < found->second.size() ? used : found->second.size() - 1];
    used++;
  }
  line.push_back("=> " + answer);
  print_line(line);
  return answer;
}

bool declined(const std::string& answer) { return answer == "-"; }

// Copies an answer text into the engine's buffer of capacity characters.
void copy_answer(const std::string& utf8, char* buffer, int capacity) {
  std::string ansi = to_ansi(widen(utf8.c_str(), CP_UTF8));
  lstrcpynA(buffer, ansi.c_str(), capacity);
}
void copy_answer(const std::string& utf8, wchar_t* buffer, int capacity) {
  lstrcpynW(buffer, widen(utf8.c_str(), CP_UTF8).c_str(), capacity);
}

bool cancel_now() { return options.cancel_after > 0 && ++cancel_calls >= options.cancel_after; }

// ---------------------------------------------------------------------------
// The callbacks of zip_init and unzip_init.

void reenter_once();

char* TK_CALL edit_entry_comment(const wchar_t* name, char* buffer, unsigned size) {
  reenter_once();
  std::string answer = answer_for("edit_entry_comment", {to_utf8(name)}, "-");
  if (declined(answer)) return nullptr;
  copy_answer(answer, buffer, int(size));
  return buffer;
}

char* TK_CALL edit_archive_comment(char* buffer, unsigned size) {
  std::string answer = answer_for("edit_archive_comment", {ansi_to_utf8(buffer)}, "-");
  if (declined(answer)) return nullptr;
  copy_answer(answer, buffer, int(size));
  return buffer;
}

// The request of the running zip-side command; the export --reenter-with
// calls from the first callback, with a copy of it.
using ZipSideExport = decltype(&zip);
HMODULE library;
ZipOptions* running_request;
ZipSideExport reenter_export;
decltype(&redozip) reenter_redo;
bool warned;

// The uncompress command's request while it runs, and whether
// --reenter-with asked for a nested uncompress.
UnzipRequest* running_uncompress;
bool reenter_uncompress;

void reenter_once() {
  if (reenter_uncompress && running_uncompress != nullptr) {
    reenter_uncompress = false;
    UnzipRequest inner = *running_uncompress;
    int value = reinterpret_cast<decltype(&uncompress)>(
        reinterpret_cast<void*>(GetProcAddress(library, "uncompress")))(&inner);
    print_line({"reenter", number(value), number(inner.result_flag)});
    return;
  }
  if (reenter_redo != nullptr) {
    auto inner_export = reenter_redo;
    reenter_redo = nullptr;
    ZipOptions inner = running_request != nullptr ? *running_request : ZipOptions{};
    unsigned encrypted = 77;
    unsigned problems = 77;
    int value = inner_export(&inner, &encrypted, &problems);
    print_line({"reenter", number(value), number(encrypted), number(problems)});
    return;
  }
  if (reenter_export == nullptr) return;
  ZipSideExport inner_export = reenter_export;
  reenter_export = nullptr;
  ZipOptions inner = running_request != nullptr ? *running_request : ZipOptions{};
  print_line({"reenter", number(inner_export(&inner))});
}

// --times: the process's processor time in user and kernel mode and the
// wall time since it was created, in milliseconds.
void print_times() {
  FILETIME created, exited, kernel, user, now;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  GetSystemTimeAsFileTime(&now);
  auto ms = [](const FILETIME& t) {
    return (long long)((uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10000);
  };
  print_line({"times", number(ms(user)), number(ms(kernel)), number(ms(now) - ms(created))});
}

// The peak private bytes seen so far (--memory).
size_t peak_private_bytes;

void note_memory() {
  if (!options.memory) return;
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) &&
      counters.PeakPagefileUsage > peak_private_bytes)
    peak_private_bytes = counters.PeakPagefileUsage;
}

void TK_CALL show_status(int kind, const char* text) {
  note_memory();
  print_line({"show_status", number(kind), ansi_to_utf8(text)});
  reenter_once();
}

void TK_CALL report_error(int error_class, const char* text) {
  print_line({"report_error", number(error_class), ansi_to_utf8(text)});
  reenter_once();
}

void TK_CALL report_warning(const char* text, int flag) {
  print_line({"report_warning", ansi_to_utf8(text), number(flag)});
  warned = true;
  reenter_once();
}

// The failure services of the common code that the scripted disc writer
// shares with the library: a fault of tkhost's own side, never the
// library's.
[[noreturn]] void host_failure(const char* kind, const char* source, int line) {
  print_line({"host_failure", kind, source, number(line)});
  ExitProcess(70);
}

}  // namespace

extern "C" {
void report_assert_failure(const char* source, int line) { host_failure("assert", source, line); }
void report_api_failure(const char* source, int line) { host_failure("api", source, line); }
void report_counted_copy_failure(const char* source, int line) {
  host_failure("copy", source, line);
}
void report_string_overrun(const char* source, int line) { host_failure("overrun", source, line); }
}

namespace {

// zip --disc: the scripted writer the request's block carries, and the
// block's status as last printed.
std::unique_ptr<ScriptedDiscWriter> disc_writer;
DiscWriteBlock* disc_block;
int32_t disc_status_shown;

int TK_CALL poll_cancel() {
  reenter_once();
  int cancel = cancel_now() || (disc_writer && disc_writer->cancel_requested()) ? 1 : 0;
  if (cancel) print_line({"poll_cancel", "=> 1"});
  return cancel;
}

void TK_CALL start_progress(unsigned range) {
  if (options.progress) print_line({"start_progress", number(range)});
  reenter_once();
}

void TK_CALL set_progress(unsigned position) {
  note_memory();
  if (options.progress) print_line({"set_progress", number(position)});
  reenter_once();
}

int TK_CALL show_message_box(HWND owner, const char* text, const char* caption, unsigned style) {
  std::string answer = answer_for(
      "show_message_box",
      {owner == nullptr ? "-" : owner == owner_window ? "owner" : "other", ansi_to_utf8(text),
       ansi_to_utf8(caption), number(style)},
      "1");
  return declined(answer) ? IDCANCEL : atoi(answer.c_str());
}

void TK_CALL notify_assert_failure(const char* file, int line) {
  print_line({"notify_assert_failure", ansi_to_utf8(file), number(line)});
}

void TK_CALL notify_api_failure(const char* file, int line) {
  print_line({"notify_api_failure", ansi_to_utf8(file), number(line)});
}

void TK_CALL save_restore_status(int save) { print_line({"save_restore_status", number(save)}); }

int TK_CALL ask_insert_disk(int disk, const wchar_t* drive, const char* prompt) {
  std::string answer =
      answer_for("ask_insert_disk", {number(disk), to_utf8(drive), ansi_to_utf8(prompt)}, "1");
  return declined(answer) ? 2 : atoi(answer.c_str());
}

int TK_CALL ask_insert_disk_text(const char* text) {
  std::string answer = answer_for("ask_insert_disk_text", {ansi_to_utf8(text)}, "1");
  return declined(answer) ? 2 : atoi(answer.c_str());
}

int TK_CALL ask_part_name(int part, const wchar_t* folder, unsigned bytes, int asked_before,
                          int capacity, wchar_t* new_folder) {
  std::string answer = answer_for(
      "ask_part_name",
      {number(part), to_utf8(folder), number(bytes), number(asked_before), number(capacity)},
      "-");
  if (declined(answer)) return 0;
  copy_answer(answer, new_folder, capacity);
  return 1;
}

int TK_CALL lookup_string(unsigned id, char* buffer, int size) {
  auto found = options.strings.find(id);
  if (found == options.strings.end()) return 0;
  lstrcpynA(buffer, found->second.c_str(), size);
  return 1;
}

void TK_CALL disc_ui_event(int code, intptr_t value) {
  print_line({"disc_ui_event", number(code),
              code == 4 ? ansi_to_utf8(reinterpret_cast<const char*>(value)) : number(value)});
}

// The unzip command's --to-host file, appended to.
FILE* host_output;

unsigned TK_CALL write_output_data(const uint8_t* data, unsigned size) {
  print_line({"write_output_data", number(size)});
  if (host_output != nullptr && fwrite(data, 1, size, host_output) != size) return 0;
  return size;
}

void TK_CALL report_end_record(const char* comment, const EndRecordInfo* end) {
  print_line({"report_end_record", ansi_to_utf8(comment), number((long long)end->total_entries)});
}

std::string hex32(uint32_t value) {
  char text[9];
  snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Name, method, compressed and uncompressed size, CRC-32, the entry's
// comment.
void TK_CALL list_entry(const CentralHeaderRecord* header, const wchar_t* name, int,
                        const char* comment, const EndRecordInfo*) {
  print_line({"list_entry", to_utf8(name), number(header->method),
              number((long long)header->compressed_size),
              number((long long)header->uncompressed_size), hex32(header->crc32),
              ansi_to_utf8(comment)});
}

void TK_CALL print_coded_message(int code, const char* text) {
  print_line({"print_coded_message", number(code), ansi_to_utf8(text)});
}

void TK_CALL print_message(const char* text) {
  print_line({"print_message", ansi_to_utf8(text)});
}

void TK_CALL announce_entry(const wchar_t* name) { print_line({"announce_entry", to_utf8(name)}); }

int TK_CALL ask_for_disk(int disk, const wchar_t* drive, const char* prompt) {
  std::string answer =
      answer_for("ask_for_disk", {number(disk), to_utf8(drive), ansi_to_utf8(prompt)}, "1");
  return declined(answer) ? 2 : atoi(answer.c_str());
}

int TK_CALL ask_overwrite(const wchar_t* name, uint16_t time, uint16_t date, uint64_t size) {
  std::string answer = answer_for(
      "ask_overwrite", {to_utf8(name), number(time), number(date), number((long long)size)}, "1");
  return declined(answer) ? 5 : atoi(answer.c_str());
}

int TK_CALL ask_protected_file(const wchar_t* name) {
  std::string answer = answer_for("ask_protected_file", {to_utf8(name)}, "1");
  return declined(answer) ? 5 : atoi(answer.c_str());
}

int TK_CALL ask_suspicious_path(const wchar_t* name) {
  std::string answer = answer_for("ask_suspicious_path", {to_utf8(name)}, "1");
  return declined(answer) ? 5 : atoi(answer.c_str());
}

int TK_CALL locate_part(const wchar_t* expected, wchar_t* folder, int part,
                        const wchar_t* const* candidates, int count, int* position) {
  std::vector<std::string> fields = {to_utf8(expected), number(part)};
  for (int i = 0; i < count; i++) fields.push_back(to_utf8(candidates[i]));
  std::string answer = answer_for("locate_part", fields, "-");
  size_t bar = answer.find('|');
  if (declined(answer) || bar == std::string::npos) return 0;
  copy_answer(answer.substr(0, bar), folder, MAX_PATH);
  *position = atoi(answer.c_str() + bar + 1);
  return 1;
}

// The error mode glue runs its questions under, read at the first one.
long long glue_error_mode = -1;

UINT current_error_mode() {
  UINT mode = SetErrorMode(0);
  SetErrorMode(mode);
  return mode;
}

// An answer of MAX_PATH + 1 characters or more fills the whole buffer
// without a NUL, as a host that overruns it would.
int TK_CALL ask_next_split_part(const char* prompt, wchar_t* part_name) {
  if (glue_error_mode < 0) glue_error_mode = current_error_mode();
  std::string answer = answer_for("ask_next_split_part", {ansi_to_utf8(prompt)}, "-");
  if (declined(answer)) return 0;
  std::wstring name = widen(answer.c_str(), CP_UTF8);
  if (name.size() > MAX_PATH)
    memcpy(part_name, name.data(), (MAX_PATH + 1) * sizeof(wchar_t));
  else
    copy_answer(answer, part_name, MAX_PATH + 1);
  return 1;
}

int TK_CALL report_extract_progress(uint64_t value) {
  if (options.progress) print_line({"report_extract_progress", number((long long)value)});
  if (!cancel_now()) return 1;
  print_line({"report_extract_progress", "=> 0"});
  return 0;
}

int TK_CALL ask_password(const wchar_t* name, char* buffer, int size, int retry) {
  std::string answer =
      answer_for("ask_password", {to_utf8(name), ansi_to_utf8(buffer), number(retry)}, "-");
  if (declined(answer)) return 0;
  if (answer.size() > 1 && answer[0] == '#') return atoi(answer.c_str() + 1);
  copy_answer(answer, buffer, size);
  return 1;
}

// The callbacks of uncompress_init and the request's extracted-file hook.

std::string system_time_text(const SYSTEMTIME& t) {
  char text[32];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
           t.wMinute, t.wSecond);
  return text;
}

void TK_CALL show_uncompress_status(const char* text) {
  print_line({"show_uncompress_status", ansi_to_utf8(text)});
  reenter_once();
}

int32_t TK_CALL query_uncompress_file(const wchar_t* path) {
  std::string answer = answer_for("query_uncompress_file", {to_utf8(path)}, "1");
  return declined(answer) ? 0 : atoi(answer.c_str());
}

int32_t TK_CALL ask_uncompress_overwrite(UncompressFileInfo* info) {
  std::string answer = answer_for(
      "ask_uncompress_overwrite",
      {to_utf8(info->output_path), system_time_text(info->existing_time),
       number((long long)info->existing_size), to_utf8(info->member_name),
       system_time_text(info->new_time), number((long long)info->new_size), number(info->flag)},
      "1");
  return declined(answer) ? 0 : atoi(answer.c_str());
}

void TK_CALL report_uncompress_progress(uint64_t bytes) {
  if (options.progress) print_line({"report_uncompress_progress", number((long long)bytes)});
}

int32_t TK_CALL extracted_file_hook(const wchar_t* full_path, const wchar_t* name, uint32_t zone) {
  std::string answer =
      answer_for("extracted_file_hook", {to_utf8(full_path), to_utf8(name), number(zone)}, "0");
  return declined(answer) ? 0 : atoi(answer.c_str());
}

// ---------------------------------------------------------------------------
// The library.

// The export of that name as T, its pointer type from tkarc.h
// (decltype(&export)); a missing export ends tkhost.
template <typename T>
T export_of(const char* name) {
  FARPROC address = GetProcAddress(library, name);
  if (address == nullptr) {
    fprintf(stderr, "tkhost: the library has no export %s\n", name);
    exit(kExitMissing);
  }
  return reinterpret_cast<T>(reinterpret_cast<void*>(address));
}

// Registers every callback, as a host of both sides does before it calls
// an operation.
void register_callbacks() {
  export_of<decltype(&zip_init)>("zip_init")(
      edit_entry_comment, edit_archive_comment, show_status, report_error, report_warning,
      poll_cancel, start_progress, set_progress, nullptr, show_message_box,
      notify_assert_failure, notify_api_failure, save_restore_status, ask_insert_disk,
      ask_insert_disk_text, nullptr, ask_part_name, lookup_string, disc_ui_event, nullptr);
  export_of<decltype(&unzip_init)>("unzip_init")(
      write_output_data, report_end_record, list_entry, print_coded_message, print_message,
      announce_entry, show_message_box, notify_assert_failure, notify_api_failure, ask_for_disk,
      ask_overwrite, ask_protected_file, ask_suspicious_path, locate_part, ask_next_split_part,
      report_extract_progress, lookup_string, ask_password, nullptr);
}

// ---------------------------------------------------------------------------
// Commands.

using Arguments = std::vector<std::wstring>;

bool read_file(const std::wstring& path, std::vector<unsigned char>* bytes) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) return false;
  unsigned char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  fclose(f);
  return true;
}

bool write_file(const std::wstring& path, const unsigned char* bytes, size_t size) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (f == nullptr) return false;
  bool ok = fwrite(bytes, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

// The exports in the library's export directory, by name.
int run_exports(const Arguments&) {
  auto base = reinterpret_cast<const uint8_t*>(library);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (dir.Size == 0) return kExitSuccess;
  auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; i++)
    print_line({"export", reinterpret_cast<const char*>(base + names[i])});
  return kExitSuccess;
}

// zipmemcompress of a file into a file; the target holds the source and
// a margin unless a size is given.
int run_memcompress(const Arguments& args) {
  auto compress = export_of<decltype(&zipmemcompress)>("zipmemcompress");
  std::vector<unsigned char> source;
  if (!read_file(args[0], &source)) usage("cannot read the input file");
  size_t target_size = args.size() > 2 ? size_t(_wtoi64(args[2].c_str()))
                                        : source.size() + source.size() / 100 + 1024;
  std::vector<unsigned char> target(target_size + 1);
  register_callbacks();
  unsigned written = compress(target.data(), unsigned(target_size),
                              source.empty() ? nullptr : source.data(), unsigned(source.size()));
  print_line({"result", "zipmemcompress", number(written), "-"});
  if (written == 0) return kExitFailure;
  if (!write_file(args[1], target.data(), written)) usage("cannot write the output file");
  return kExitSuccess;
}

// check_multi_volume without any set-up call before it: the end record's
// disk, or notfound.
int run_probe(const Arguments& args) {
  auto check = export_of<decltype(&check_multi_volume)>("check_multi_volume");
  int32_t disk = 0;
  int found = check(to_ansi(args[0]).c_str(), &disk);
  print_line({"probe", found ? "found" : "notfound", number(disk)});
  print_line({"result", "check_multi_volume", number(found), "-"});
  return found ? kExitSuccess : kExitFailure;
}

// find_split_parts for COUNT names, each printed, then the list handed back
// through the second call.
int run_parts(const Arguments& args) {
  auto find = export_of<decltype(&find_split_parts)>("find_split_parts");
  int count = _wtoi(args[1].c_str());
  char** parts = nullptr;
  int found = find(count, to_ansi(args[0]).c_str(), &parts);
  for (int i = 0; found && i < count; i++) print_line({"part", ansi_to_utf8(parts[i])});
  int freed = find(count, nullptr, &parts);
  print_line({"result", "find_split_parts", number(found), number(freed)});
  if (parts != nullptr) usage("the list was not freed");
  return found ? kExitSuccess : kExitFailure;
}

// ziplabelDiskette of the drive with the disk number.
int run_label(const Arguments& args) {
  auto label = export_of<decltype(&ziplabelDiskette)>("ziplabelDiskette");
  register_callbacks();
  label(args[0].c_str(), _wtoi(args[1].c_str()));
  print_line({"label", to_utf8(args[0].c_str()), to_utf8(args[1].c_str())});
  return kExitSuccess;
}

// zipwipeDiskette of the drive.
int run_wipe(const Arguments& args) {
  auto wipe = export_of<decltype(&zipwipeDiskette)>("zipwipeDiskette");
  register_callbacks();
  int result = wipe(args[0].c_str());
  print_line({"result", "zipwipeDiskette", number(result)});
  return result == 0 ? kExitSuccess : kExitFailure;
}

// The exit code of a zip-side export's value and result.
int zip_side_exit(int value, int result) {
  if (value == 0) return kExitFailure;
  if (result == 9 || result == 99) return 4;
  if (result != 0) return kExitFailure;
  return warned ? 3 : kExitSuccess;
}

// zipsplit of ARCHIVE into OUT (see the head of this file).
int run_split(const Arguments& args) {
  auto split = export_of<decltype(&zipsplit)>("zipsplit");
  ZipOptions request = {};
  SplitSizeBlock block = {{'S', 'P', 'L', 'T'}, 1, 0};
  request.action = -1;
  for (size_t i = 2; i < args.size(); i++) {
    bool has_value = i + 1 < args.size();
    if (!has_value) {
      usage("a split option lacks its value");
    } else if (args[i] == L"--mode") {
      request.action = _wtoi(args[++i].c_str());
    } else if (args[i] == L"--prefix") {
      if (!CopyFileW(args[++i].c_str(), args[1].c_str(), FALSE)) usage("cannot copy the prefix");
    } else if (args[i] == L"--part-size") {
      block.part_size = _wtoi64(args[++i].c_str());
      request.split_size = &block;
    } else {
      usage("unknown split option");
    }
  }
  if (request.action < 0) usage("split needs --mode");
  request.archive = args[0].c_str();
  request.new_archive = args[1].c_str();
  request.owner_window = owner_window;
  register_callbacks();
  running_request = &request;
  int value = split(&request);
  running_request = nullptr;
  print_line({"result", "zipsplit", number(value), number(request.result)});
  return zip_side_exit(value, request.result);
}

// A DOS date-time given as a number (0x... for hexadecimal).
uint32_t dos_value(const std::wstring& text) {
  return uint32_t(wcstoul(text.c_str(), nullptr, 0));
}

// Each call of the scripted writer, and the block's status when it moved.
void print_disc_call(const std::vector<std::string>& fields) {
  print_line(fields);
  if (disc_block != nullptr && disc_block->status != disc_status_shown) {
    disc_status_shown = disc_block->status;
    print_line({"disc_block_status", number(disc_status_shown)});
  }
}

// The "CDWR" block of zip --disc, in memory of its own so that it can be
// made read-only.
struct DiscOptions {
  std::wstring script;
  bool close_last = false;
  int32_t speed = 0;
  bool one_disc = false;
  std::wstring bad_block;
};

DiscWriteBlock* make_disc_block(const DiscOptions& disc) {
  std::vector<unsigned char> script;
  if (!read_file(disc.script, &script)) usage("cannot read the disc script");
  disc_writer.reset(new ScriptedDiscWriter(std::string(script.begin(), script.end()),
                                           print_disc_call));
  if (!disc_writer->script_problem().empty()) usage(disc_writer->script_problem().c_str());
  void* page = VirtualAlloc(nullptr, sizeof(DiscWriteBlock), MEM_COMMIT, PAGE_READWRITE);
  DiscWriteBlock* block = static_cast<DiscWriteBlock*>(page);
  memcpy(block->signature, disc.bad_block == L"no-signature" ? "CDWX" : "CDWR", 4);
  block->close_last_disc = disc.close_last;
  block->speed_mode = disc.speed;
  block->one_disc_only = disc.one_disc;
  block->writer = disc_writer.get();
  DWORD old = 0;
  if (disc.bad_block == L"read-only") VirtualProtect(page, sizeof *block, PAGE_READONLY, &old);
  disc_status_shown = block->status;
  return block;
}

// zip of ARCHIVE (see the head of this file).
int run_zip(const Arguments& args) {
  auto zip = export_of<ZipSideExport>("zip");
  ZipOptions request = {};
  SplitSizeBlock block = {{'S', 'P', 'L', 'T'}, 1, 0};
  request.action = 1;
  int32_t path_mode = 2;
  uint32_t recurse = 0;
  const wchar_t* base = nullptr;
  std::string password;
  std::vector<std::wstring> patterns;
  std::vector<std::wstring> excludes;
  DiscOptions disc;
  for (size_t i = 1; i < args.size(); i++) {
    const std::wstring& a = args[i];
    bool has_value = i + 1 < args.size();
    if (a.compare(0, 2, L"--") != 0) {
      patterns.push_back(a);
    } else if (a == L"--close-last") {
      disc.close_last = true;
    } else if (a == L"--one-disc") {
      disc.one_disc = true;
    } else if (a == L"--recurse") {
      recurse = 1;
    } else if (a == L"--move") {
      request.move_sources = 1;
    } else if (a == L"--reset-archive-bit") {
      request.reset_archive_bit = 1;
    } else if (a == L"--dry-run") {
      request.dry_run = 1;
    } else if (a == L"--span") {
      request.span_new_archive = 1;
    } else if (a == L"--dos-names") {
      request.dos_names = 1;
    } else if (a == L"--hidden") {
      request.include_hidden_system = 1;
    } else if (a == L"--archive-bit-only") {
      request.archive_bit_only = 1;
    } else if (a == L"--no-attributes") {
      request.omit_attributes = 1;
    } else if (a == L"--archive-comment") {
      request.edit_archive_comment = 1;
    } else if (!has_value) {
      usage("a zip option lacks its value");
    } else {
      const std::wstring& v = args[++i];
      if (a == L"--action") request.action = _wtoi(v.c_str());
      else if (a == L"--method") request.method = _wtoi(v.c_str());
      else if (a == L"--level") request.level = _wtoi(v.c_str());
      else if (a == L"--encryption") request.encryption = _wtoi(v.c_str());
      else if (a == L"--password") password = to_ansi(v);
      else if (a == L"--path-mode") path_mode = _wtoi(v.c_str());
      else if (a == L"--base") base = v.c_str();
      else if (a == L"--new") request.new_archive = v.c_str();
      else if (a == L"--work") request.work_folder = v.c_str();
      else if (a == L"--part-size") {
        block.part_size = _wtoi64(v.c_str());
        request.split_size = &block;
      } else if (a == L"--after") request.after_date = dos_value(v);
      else if (a == L"--before") request.before_date = dos_value(v);
      else if (a == L"--archive-time-mode") request.archive_time_mode = _wtoi(v.c_str());
      else if (a == L"--archive-time") request.archive_time = dos_value(v);
      else if (a == L"--comment-mode") request.comment_mode = _wtoi(v.c_str());
      else if (a == L"--label-drive") request.label_drive = v.empty() ? 0 : int32_t(v[0]);
      else if (a == L"--exclude") excludes.push_back(v);
      else if (a == L"--disc") disc.script = v;
      else if (a == L"--speed") disc.speed = _wtoi(v.c_str());
      else if (a == L"--bad-block") disc.bad_block = v;
      else usage("unknown zip option");
    }
  }
  std::vector<ZipNamePattern> include(patterns.size());
  for (size_t i = 0; i < patterns.size(); i++)
    include[i] = {i + 1 < patterns.size() ? &include[i + 1] : nullptr, patterns[i].c_str(), base,
                  path_mode, recurse};
  std::vector<ZipNamePattern> exclude(excludes.size());
  for (size_t i = 0; i < excludes.size(); i++)
    exclude[i] = {i + 1 < excludes.size() ? &exclude[i + 1] : nullptr, excludes[i].c_str(),
                  nullptr, 0, recurse};
  request.archive = args[0].c_str();
  request.include_list = include.empty() ? nullptr : include.data();
  request.exclude_list = exclude.empty() ? nullptr : exclude.data();
  request.password = request.encryption != 0 || !password.empty() ? password.c_str() : nullptr;
  request.owner_window = owner_window;
  if (!disc.script.empty()) disc_block = request.disc_write = make_disc_block(disc);
  register_callbacks();
  running_request = &request;
  int value = zip(&request);
  running_request = nullptr;
  if (disc_block != nullptr) print_line({"disc_status", number(disc_block->status)});
  print_line({"result", "zip", number(value), number(request.result)});
  return zip_side_exit(value, request.result);
}

// zipfix of ARCHIVE into NEW (see the head of this file).
int run_fix(const Arguments& args) {
  auto fix = export_of<decltype(&zipfix)>("zipfix");
  std::string password;
  bool has_password = false;
  int encryption = 0;
  for (size_t i = 2; i < args.size(); i++) {
    if (i + 1 == args.size()) usage("a fix option lacks its value");
    if (args[i] == L"--password") {
      password = to_ansi(args[++i]);
      has_password = true;
    } else if (args[i] == L"--encryption") {
      encryption = _wtoi(args[++i].c_str());
    } else {
      usage("unknown fix option");
    }
  }
  register_callbacks();
  unsigned value = fix(args[0].empty() ? nullptr : args[0].c_str(),
                       args[1].empty() ? nullptr : args[1].c_str(),
                       has_password ? password.c_str() : nullptr, encryption);
  print_line({"result", "zipfix", number(value), "-"});
  return value == 0 ? kExitSuccess : kExitFailure;
}

// redozip of ARCHIVE (see the head of this file).
int run_redo(const Arguments& args) {
  auto redo = export_of<decltype(&redozip)>("redozip");
  ZipOptions request = {};
  request.action = 11;
  std::string password;
  bool has_password = false;
  for (size_t i = 1; i < args.size(); i++) {
    const std::wstring& a = args[i];
    if (a == L"--span") {
      request.span_new_archive = 1;
      continue;
    }
    if (i + 1 == args.size()) usage("a redo option lacks its value");
    const std::wstring& v = args[++i];
    if (a == L"--encryption") {
      request.encryption = _wtoi(v.c_str());
    } else if (a == L"--password") {
      password = to_ansi(v);
      has_password = true;
    } else if (a == L"--work") {
      request.work_folder = v.c_str();
    } else if (a == L"--action") {
      request.action = _wtoi(v.c_str());
    } else {
      usage("unknown redo option");
    }
  }
  request.archive = args[0].c_str();
  request.password = has_password ? password.c_str() : nullptr;
  request.owner_window = owner_window;
  register_callbacks();
  running_request = &request;
  unsigned encrypted = 77;
  unsigned problems = 77;
  int value = redo(&request, &encrypted, &problems);
  running_request = nullptr;
  print_line({"counts", number(encrypted), number(problems)});
  print_line({"result", "redozip", number(value), number(request.result)});
  return zip_side_exit(value, request.result);
}

// The system's short form of a path.
int run_short(const Arguments& args) {
  char buffer[MAX_PATH * 2];
  DWORD n = GetShortPathNameA(to_ansi(args[0]).c_str(), buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return kExitFailure;
  print_line({"short", ansi_to_utf8(buffer)});
  return kExitSuccess;
}

// glue of FIRST into OUTPUT (see the head of this file).
int run_glue(const Arguments& args) {
  auto join = export_of<decltype(&glue)>("glue");
  bool init = true;
  const wchar_t* first = args[0].c_str();
  const wchar_t* output = args[1].c_str();
  int32_t reserved = 0;
  for (size_t i = 2; i < args.size(); i++) {
    if (args[i] == L"--no-init") {
      init = false;
    } else if (i + 1 == args.size()) {
      usage("a glue option lacks its value");
    } else if (args[i] == L"--null") {
      std::wstring which = args[++i];
      if (which == L"first") first = nullptr;
      else if (which == L"output") output = nullptr;
      else usage("--null takes first or output");
    } else if (args[i] == L"--reserved") {
      reserved = _wtoi(args[++i].c_str());
    } else {
      usage("unknown glue option");
    }
  }
  if (init) register_callbacks();
  UINT before = current_error_mode();
  uint32_t value = join(first, output, reserved, reserved);
  UINT after = current_error_mode();
  print_line({"errormode", number(before), glue_error_mode < 0 ? "-" : number(glue_error_mode),
              number(after)});
  print_line({"result", "glue", number(value), "-"});
  return value == 0 ? kExitSuccess : value == 255 ? 4 : kExitFailure;
}

// A drop-files block of the names (an empty argument an empty name), read
// back through the shell's own functions, then freed.
int run_drop(const Arguments& args) {
  auto create = export_of<decltype(&DragCreateFiles)>("DragCreateFiles");
  auto append = export_of<decltype(&DragAppendFile)>("DragAppendFile");
  POINT point = {10, 20};
  HGLOBAL block = create(&point, FALSE);
  if (block == nullptr) usage("DragCreateFiles answered 0");
  for (const std::wstring& name : args) {
    block = append(block, to_ansi(name).c_str());
    if (block == nullptr) usage("DragAppendFile answered 0");
  }
  SIZE_T size = GlobalSize(block);
  auto bytes = static_cast<const unsigned char*>(GlobalLock(block));
  std::string hex;
  for (SIZE_T i = 0; i < size; i++) {
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", bytes[i]);
    hex += pair;
  }
  GlobalUnlock(block);
  print_line({"block", number((long long)size), hex});
  auto drop = static_cast<HDROP>(block);
  POINT read = {};
  BOOL client = DragQueryPoint(drop, &read);
  print_line({"point", number(read.x), number(read.y), client ? "client" : "nonclient"});
  UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  print_line({"count", number(count)});
  for (UINT i = 0; i < count; i++) {
    char name[MAX_PATH * 4];
    DragQueryFileA(drop, i, name, sizeof name);
    print_line({"file", ansi_to_utf8(name)});
  }
  if (GlobalFree(block) != nullptr) usage("the block was not freed");
  return kExitSuccess;
}

int run_tk56(const Arguments&) {
  export_of<decltype(&TK56)>("TK56")();
  print_line({"result", "TK56", "-", "-"});
  return kExitSuccess;
}

// uncompress FORMAT SOURCE [TARGET] [options] (see the head of this file).
int run_uncompress(const Arguments& args) {
  auto run = export_of<decltype(&uncompress)>("uncompress");
  UnzipRequest request = {};
  request.result_flag = -1;
  const std::wstring& format = args[0];
  request.uncompress_operation = format == L"tar"  ? kUncompressTar
                                 : format == L"gz" ? kUncompressGzipOrCompress
                                 : format == L"ms" ? kUncompressMsCompress
                                                   : _wtoi(format.c_str());
  request.archive = args[1].c_str();
  size_t i = 2;
  if (i < args.size() && args[i].compare(0, 2, L"--") != 0)
    request.target_folder = args[i++].c_str();
  std::vector<wchar_t*> names;
  std::vector<uint32_t> counts;
  for (; i < args.size(); i++) {
    const std::wstring& option = args[i];
    bool has_value = i + 1 < args.size();
    if (option == L"--all") {
      request.all_entries = 1;
    } else if (option == L"--text") {
      request.dos_date_time = 1;
    } else if (option == L"--overwrite") {
      request.overwrite_all = 1;
    } else if (option == L"--junk") {
      request.ignore_folders = 1;
    } else if (option == L"--no-zone") {
      request.no_zone_marks = 1;
    } else if (option == L"--hook") {
      request.extracted_file_hook = extracted_file_hook;
    } else if (!has_value) {
      usage("an uncompress option lacks its value");
    } else if (option == L"--member") {
      names.push_back(const_cast<wchar_t*>(args[++i].c_str()));
    } else if (option == L"--prefix-count") {
      counts.push_back(uint32_t(wcstoul(args[++i].c_str(), nullptr, 0)));
    } else if (option == L"--offset") {
      uint64_t offset = _wcstoui64(args[++i].c_str(), nullptr, 0);
      request.start_offset_low = uint32_t(offset);
      request.start_offset_high = uint32_t(offset >> 32);
    } else if (option == L"--date" || option == L"--size") {
      request.dos_date_time = uint32_t(wcstoul(args[++i].c_str(), nullptr, 0));
    } else {
      usage("unknown uncompress option");
    }
  }
  names.push_back(nullptr);
  request.include_patterns = names.size() > 1 ? names.data() : nullptr;
  if (!counts.empty()) request.strip_prefix_lengths = counts.data();
  register_callbacks();
  export_of<decltype(&uncompress_init)>("uncompress_init")(
      show_uncompress_status, report_error, query_uncompress_file, poll_cancel,
      ask_uncompress_overwrite, show_message_box, notify_assert_failure, notify_api_failure,
      report_uncompress_progress, lookup_string, nullptr);
  running_uncompress = &request;
  int value = run(&request);
  running_uncompress = nullptr;
  print_line({"result", "uncompress", number(value), number(request.result_flag)});
  if (value != 0) return kExitFailure;
  if (request.result_flag == 99) return 4;
  return request.result_flag == -1 ? kExitSuccess : kExitFailure;
}

// unzip of ARCHIVE into TARGET (see the head of this file).
int run_unzip(const Arguments& args) {
  auto unzip_export = export_of<decltype(&unzip)>("unzip");
  UnzipRequest request = {};
  std::vector<std::wstring> includes, excludes;
  int include_count = -1;
  std::string password;
  const std::pair<const wchar_t*, int32_t UnzipRequest::*> switches[] = {
      {L"--overwrite", &UnzipRequest::overwrite_all},
      {L"--never", &UnzipRequest::never_overwrite},
      {L"--freshen", &UnzipRequest::freshen},
      {L"--update", &UnzipRequest::update},
      {L"--junk", &UnzipRequest::ignore_folders},
      {L"--lower", &UnzipRequest::lower_case_names},
      {L"--blanks", &UnzipRequest::blanks_to_underscores},
      {L"--ignore-case", &UnzipRequest::patterns_ignore_case},
      {L"--whole-name", &UnzipRequest::match_whole_name},
      {L"--attributes", &UnzipRequest::restore_attributes},
      {L"--no-zone", &UnzipRequest::no_zone_marks},
      {L"--repair-mode", &UnzipRequest::repair_mode},
      {L"--all", &UnzipRequest::all_entries},
  };
  const std::pair<const wchar_t*, int32_t UnzipRequest::*> numbers[] = {
      {L"--mode", &UnzipRequest::run_mode},
      {L"--text", &UnzipRequest::text_conversion},
      {L"--labels", &UnzipRequest::volume_labels},
      {L"--end-record", &UnzipRequest::end_record_report},
  };
  for (size_t i = 2; i < args.size(); i++) {
    const std::wstring& option = args[i];
    bool done = false;
    for (const auto& s : switches)
      if (option == s.first) {
        request.*s.second = 1;
        done = true;
      }
    if (done) continue;
    if (i + 1 == args.size()) usage("an unzip option lacks its value");
    const std::wstring& value = args[++i];
    for (const auto& n : numbers)
      if (option == n.first) {
        request.*n.second = _wtoi(value.c_str());
        done = true;
      }
    if (done) continue;
    if (option == L"--list") {
      (value == L"3" ? request.list_entries_too : request.list_entries) = 1;
    } else if (option == L"--to-host") {
      request.output_to_host = 1;
      host_output = _wfopen(value.c_str(), L"ab");
      if (host_output == nullptr) usage("cannot open the --to-host file");
    } else if (option == L"--password") {
      password = to_ansi(value);
      request.has_password = 1;
    } else if (option == L"--include") {
      includes.push_back(value);
    } else if (option == L"--include-count") {
      include_count = _wtoi(value.c_str());
    } else if (option == L"--exclude") {
      excludes.push_back(value);
    } else {
      usage("unknown unzip option");
    }
  }
  std::vector<wchar_t*> include_names, exclude_names;
  for (std::wstring& name : includes) include_names.push_back(&name[0]);
  for (std::wstring& name : excludes) exclude_names.push_back(&name[0]);
  include_names.push_back(nullptr);
  exclude_names.push_back(nullptr);
  request.archive = args[0].c_str();
  request.target_folder = args[1] == L"-" ? nullptr : args[1].c_str();
  request.password = request.has_password ? password.c_str() : nullptr;
  request.include_patterns = include_names.data();
  request.include_count = include_count >= 0 ? include_count : int32_t(includes.size());
  request.exclude_patterns = exclude_names.data();
  request.exclude_count = int32_t(excludes.size());
  request.owner_window = owner_window;
  register_callbacks();
  int value = unzip_export(&request);
  if (host_output != nullptr) fclose(host_output);
  print_line({"result", "unzip", number(value), number(request.result_flag)});
  if (value == 9999) return 4;
  if (value == 1) return 3;
  return value == 0 ? kExitSuccess : kExitFailure;
}

struct Command {
  const char* name;
  const char* arguments;
  size_t min_args;
  size_t max_args;
  int (*run)(const Arguments& args);
};

const Command kCommands[] = {
    {"exports", "", 0, 0, run_exports},
    {"memcompress", "IN OUT [TARGET-SIZE]", 2, 3, run_memcompress},
    {"parts", "ARCHIVE COUNT", 2, 2, run_parts},
    {"probe", "ARCHIVE", 1, 1, run_probe},
    {"split", "ARCHIVE OUT --mode N [--prefix FILE] [--part-size BYTES]", 4, 8, run_split},
    {"zip", "ARCHIVE [OPTIONS] PATTERN...", 1, 200, run_zip},
    {"fix", "ARCHIVE NEW [--password P] [--encryption N]", 2, 6, run_fix},
    {"redo", "ARCHIVE --encryption N --password P [--work DIR] [--span]", 1, 10, run_redo},
    {"short", "PATH", 1, 1, run_short},
    {"label", "DRIVE N", 2, 2, run_label},
    {"wipe", "DRIVE", 1, 1, run_wipe},
    {"glue", "FIRST OUTPUT [--no-init] [--null first|output] [--reserved N]", 2, 7, run_glue},
    {"drop", "NAME...", 1, 64, run_drop},
    {"tk56", "", 0, 0, run_tk56},
    {"uncompress",
     "tar|gz|ms|N SOURCE [TARGET] [--member NAME]... [--prefix-count N]... [--all] "
     "[--offset N] [--date DOSDT] [--size N] [--text] [--overwrite] [--junk] [--no-zone] "
     "[--hook]",
     2, 64, run_uncompress},
    {"unzip", "ARCHIVE TARGET [options]", 2, 200, run_unzip},
};

// ---------------------------------------------------------------------------

std::wstring default_dll() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + L"TKARC.dll";
}

HKEY settings_key(const Setting& s, bool* created) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  std::wstring subkey = kSettingsKey + s.section;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, &disposition) != ERROR_SUCCESS)
    usage("cannot write a setting");
  *created = disposition == REG_CREATED_NEW_KEY;
  return key;
}

// Writes the settings; the returned list tells which keys to remove again.
std::vector<bool> apply_settings() {
  std::vector<bool> created;
  for (const Setting& s : options.settings) {
    bool made = false;
    HKEY key = settings_key(s, &made);
    RegSetValueExW(key, s.key.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(s.value.c_str()),
                   DWORD((s.value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    created.push_back(made);
  }
  return created;
}

// Opens the files of --hold; the handles stay open until tkhost ends.
void hold_files() {
  for (const Hold& h : options.holds) {
    auto has = [&h](wchar_t c) { return h.mode.find(c) != std::wstring::npos; };
    DWORD access = (has(L'r') ? GENERIC_READ : 0) | (has(L'w') ? GENERIC_WRITE : 0);
    DWORD share = (has(L'R') ? FILE_SHARE_READ : 0) | (has(L'W') ? FILE_SHARE_WRITE : 0) |
                  (has(L'D') ? FILE_SHARE_DELETE : 0);
    HANDLE file = CreateFileW(h.path.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) usage("cannot hold a file");
    if (has(L'L') && !LockFile(file, 0, 0, MAXDWORD, MAXDWORD)) usage("cannot lock a held file");
  }
}

void remove_settings(const std::vector<bool>& created) {
  for (size_t i = options.settings.size(); i-- > 0;) {
    const Setting& s = options.settings[i];
    std::wstring subkey = kSettingsKey + s.section;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_ALL_ACCESS, &key) ==
        ERROR_SUCCESS) {
      RegDeleteValueW(key, s.key.c_str());
      RegCloseKey(key);
    }
    if (created[i]) RegDeleteKeyW(HKEY_CURRENT_USER, subkey.c_str());
  }
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  options.dll = default_dll();
  int i = 1;
  for (; i < argc && wcsncmp(argv[i], L"--", 2) == 0; i++) {
    std::wstring option = argv[i];
    bool has_value = i + 1 < argc;
    if (option == L"--owner") {
      options.owner = true;
    } else if (option == L"--memory") {
      options.memory = true;
    } else if (option == L"--times") {
      options.times = true;
    } else if (option == L"--interactive") {
      options.interactive = true;
    } else if (option == L"--progress") {
      options.progress = true;
    } else if (!has_value) {
      usage("an option lacks its value");
    } else if (option == L"--dll") {
      options.dll = argv[++i];
    } else if (option == L"--strings") {
      read_strings(argv[++i]);
    } else if (option == L"--answer") {
      read_answer(to_utf8(argv[++i]));
    } else if (option == L"--cancel-after") {
      options.cancel_after = wcstol(argv[++i], nullptr, 10);
    } else if (option == L"--setting") {
      read_setting(argv[++i]);
    } else if (option == L"--hold") {
      std::wstring spec = argv[++i];
      size_t eq = spec.rfind(L'=');
      if (eq == std::wstring::npos) usage("--hold needs FILE=MODE");
      options.holds.push_back({spec.substr(0, eq), spec.substr(eq + 1)});
    } else if (option == L"--reenter-with") {
      options.reenter_with = to_utf8(argv[++i]);
      if (options.reenter_with != "zip" && options.reenter_with != "zipsplit" &&
          options.reenter_with != "redozip" &&
          options.reenter_with != "uncompress")
        usage("--reenter-with takes zip, zipsplit, redozip or uncompress");
    } else {
      usage("unknown option");
    }
  }
  if (i == argc) usage("no command");
  std::string name = to_utf8(argv[i]);
  Arguments args(argv + i + 1, argv + argc);
  const Command* command = nullptr;
  for (const Command& c : kCommands)
    if (name == c.name) command = &c;
  if (command == nullptr) usage("unknown command");
  if (args.size() < command->min_args || args.size() > command->max_args) {
    fprintf(stderr, "tkhost: %s %s\n", command->name, command->arguments);
    usage("wrong number of arguments");
  }

  library = LoadLibraryExW(options.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    fprintf(stderr, "tkhost: cannot load %s (error %lu)\n", to_utf8(options.dll.c_str()).c_str(),
            GetLastError());
    return kExitMissing;
  }
  if (options.owner)
    owner_window = CreateWindowExW(0, L"STATIC", L"tkhost", 0, 0, 0, 0, 0, nullptr, nullptr,
                                   nullptr, nullptr);
  if (options.reenter_with == "uncompress")
    reenter_uncompress = true;
  else if (options.reenter_with == "redozip")
    reenter_redo = export_of<decltype(&redozip)>("redozip");
  else if (!options.reenter_with.empty())
    reenter_export = export_of<ZipSideExport>(options.reenter_with.c_str());
  hold_files();
  std::vector<bool> created = apply_settings();
  int code = command->run(args);
  if (options.memory) {
    note_memory();
    print_line({"memory", number((long long)peak_private_bytes)});
  }
  if (options.times) print_times();
  remove_settings(created);
  return code;
}

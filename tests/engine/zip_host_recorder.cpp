/*
 * Stands in for the program around the zip engine: the constructor puts plain functions into the
 * global callback table, and the engine then calls them during a test. Most callbacks turn their
 * arguments into one UTF-8 line for the current recorder and, where an answer is needed, ask the
 * test's hook or fall back to a fixed reply. The callbacks find their recorder through one
 * file-wide pointer, so a single recorder may exist at a time and must outlive the engine calls
 * that report to it.
 */
#include "zip_host_recorder.h"

#include "frame/host_callbacks.h"
#include "frame/texts.h"
#include "frame/zip_errors.h"
#include "frame/zip_run_state.h"

#include <windows.h>

namespace {

ZipHostRecorder* current;
// Counts the polls since the recorder was constructed, including those made while cancelling is
// switched off.
int polls;

void record(const std::string& line) { current->lines.push_back(line); }

int TK_CALL no_lookup(unsigned, char*, int) { return 0; }
void TK_CALL on_status(int kind, const char* text) {
  record("status " + std::to_string(kind) + " " + ansi_to_utf8(text));
}
void TK_CALL on_error(int error_class, const char* text) {
  record("error " + std::to_string(error_class) + " " + ansi_to_utf8(text));
}
void TK_CALL on_warning(const char* text, int flag) {
  record("warning " + std::to_string(flag) + " " + ansi_to_utf8(text));
}
// With cancel_from_poll at 3 the first two polls answer 0, and the third and each later one answer
// 1.
int TK_CALL on_poll() {
  ++polls;
  return current->cancel_from_poll != 0 && polls >= current->cancel_from_poll;
}
void TK_CALL on_start(unsigned) {}
// Positions go only to the hook and leave no line, so tests that compare the recorded lines are
// not disturbed by progress.
void TK_CALL on_set(unsigned position) {
  if (current->progress) current->progress(position);
}
// The buffer holds the old comment on entry and takes the new one on return. Null means the
// comment was declined, and then the buffer is left untouched.
char* TK_CALL on_entry_comment(const wchar_t* name, char* buffer, unsigned size) {
  std::string comment = ansi_to_utf8(buffer);
  record("comment " + wide_to_utf8(name) + " " + comment);
  if (!current->entry_comment || !current->entry_comment(wide_to_utf8(name), &comment))
    return nullptr;
  // Copies at most size - 1 bytes and always ends with a null, so a longer comment is cut to fit.
  lstrcpynA(buffer, comment.c_str(), int(size));
  return buffer;
}
// The line is recorded before the hook runs, so a hook can already find its own question among the
// lines.
int TK_CALL on_box(HWND, const char* text, const char*, unsigned style) {
  std::string utf8 = ansi_to_utf8(text);
  record("box " + std::to_string(style) + " " + utf8);
  return current->box ? current->box(utf8, style) : IDOK;
}
void TK_CALL on_save_restore(int save) { record("save_restore " + std::to_string(save)); }
int TK_CALL on_insert_disk(int disk, const wchar_t* drive, const char* prompt) {
  std::string d = wide_to_utf8(drive);
  std::string p = ansi_to_utf8(prompt);
  record("insert " + std::to_string(disk) + " " + d + " " + p);
  return current->insert_disk ? current->insert_disk(disk, d, p) : 1;
}
int TK_CALL on_insert_disk_text(const char* text) {
  std::string t = ansi_to_utf8(text);
  record("insert_text " + t);
  return current->insert_disk_text ? current->insert_disk_text(t) : 1;
}
// The capacity is recorded but not handed to the hook, which writes straight into the engine's
// buffer and has to keep to the size stated in the header. Without a hook the answer 0 cancels.
int TK_CALL on_part_name(int part, const wchar_t* folder, unsigned needed, int asked_before,
                         int capacity, wchar_t* answer) {
  std::string f = wide_to_utf8(folder);
  record("part_name " + std::to_string(part) + " " + f + " " + std::to_string(needed) + " " +
         std::to_string(asked_before) + " " + std::to_string(capacity));
  return current->part_name ? current->part_name(part, f, needed, asked_before, answer) : 0;
}
// For code 4 the value is a pointer to an ANSI text; for other codes it is printed as a number.
void TK_CALL on_disc(int code, intptr_t value) {
  record("disc " + std::to_string(code) + " " +
         (code == 4 ? ansi_to_utf8(reinterpret_cast<const char*>(value))
                    : std::to_string(value)));
}

}  // namespace

std::string wide_to_utf8(const wchar_t* text) {
  // A length of -1 makes the count include the terminating null: abc gives 4. The last character
  // is therefore dropped at the end. If the conversion fails, the single placeholder character is
  // dropped instead and the result is empty.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 1), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  out.pop_back();
  return out;
}

// Goes through UTF-16, as Windows converts between two byte encodings only that way. A failed
// conversion leaves a lone null and gives an empty string.
std::string ansi_to_utf8(const char* text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
  return wide_to_utf8(wide.c_str());
}

ZipHostRecorder::ZipHostRecorder() {
  current = this;
  polls = 0;
  // Points message lookup at the test program itself, where the engine's string table is linked
  // in.
  resource_module = GetModuleHandleW(nullptr);
  string_lookup_hook = no_lookup;
  zip_host.lookup_zip_string = no_lookup;
  zip_host.edit_entry_comment = on_entry_comment;
  zip_host.show_status = on_status;
  zip_host.report_error = on_error;
  zip_host.report_warning = on_warning;
  zip_host.poll_cancel = on_poll;
  zip_host.start_progress = on_start;
  zip_host.set_progress = on_set;
  zip_host.show_message_box = on_box;
  zip_host.save_restore_status = on_save_restore;
  zip_host.ask_insert_disk = on_insert_disk;
  zip_host.ask_insert_disk_text = on_insert_disk_text;
  zip_host.ask_part_name = on_part_name;
  zip_host.disc_ui_event = on_disc;
  zip_side.options = nullptr;
  reset_error_guard();
}

ZipHostRecorder::~ZipHostRecorder() {
  zip_side.options = nullptr;
  current = nullptr;
}

// Keeps the recorded order. A bare prefix can catch more than one kind of line: insert also finds
// insert_text, while insert followed by a space does not.
std::vector<std::string> ZipHostRecorder::With(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  return found;
}

std::string ZipHostRecorder::Message(uint32_t number) { return ansi_to_utf8(message_text(number)); }

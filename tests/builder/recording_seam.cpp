/*
 * Stands between the builder and the system during a test. Calls that would show a box, open help
 * or send mail are appended to public vectors and given scripted answers, while queries read
 * public fields. write_file differs: once its scripted failures are used up it reaches the real
 * WriteFile. BuilderTest installs the seam in SetUp and takes it out in TearDown, so a derived
 * fixture sets its script after calling the base SetUp.
 */
#include "recording_seam.h"

#include "program.h"

#include <string.h>

int RecordingSeam::message_box(HWND owner, const char* text, const char* caption, UINT style) {
  boxes.push_back({owner, text, caption != nullptr ? caption : "(default)", style});
  return box_answer;
}

HWND RecordingSeam::html_help(HWND caller, const char* file, UINT command, DWORD_PTR data) {
  help_calls.push_back({caller, file != nullptr ? file : "(none)", command, data});
  // For this command data is taken as the address of a DWORD_PTR and written through, so the
  // caller has to pass a writable one; otherwise data is just recorded.
  if (command == 0x1C)
    *reinterpret_cast<DWORD_PTR*>(data) = 0x1234;
  return help_window;
}

bool RecordingSeam::load_mail(const char* library_path) {
  mails.push_back(std::string("load ") + library_path);
  return mail_loads;
}

uint32_t RecordingSeam::send_mail(HWND parent, MapiMessage* message, uint32_t flags) {
  mails.push_back(std::string("send ") + (message->lpszSubject ? message->lpszSubject : "") +
                  " flags " + std::to_string(flags));
  // The texts are copied, so the record outlives the caller's message. A null subject reads
  // "(null)" here but is empty in the mails line above.
  RecordedMail mail{parent, flags, message->lpszSubject ? message->lpszSubject : "(null)",
                    message->lpszNoteText ? message->lpszNoteText : "(null)",
                    message->nRecipCount, {}};
  for (ULONG i = 0; i < message->nFileCount; ++i)
    mail.files.push_back(std::string(message->lpFiles[i].lpszPathName) + "|" +
                         message->lpFiles[i].lpszFileName + "|" +
                         std::to_string(message->lpFiles[i].nPosition));
  sent.push_back(mail);
  return 0;
}

void RecordingSeam::release_mail() { mails.push_back("release"); }

UINT RecordingSeam::drive_type(const char* root) {
  // The first character alone is the key, and its case counts: an entry for 'C' does not answer
  // "c:\".
  auto found = drive_types.find(root[0]);
  return found != drive_types.end() ? found->second : DRIVE_NO_ROOT_DIR;
}

bool RecordingSeam::volume_label(const char* root, char* label, uint32_t size) {
  auto found = labels.find(root[0]);
  // size includes the closing zero: an 11-character label needs 12, and with 11 the call fails and
  // leaves the buffer untouched.
  if (found == labels.end() || found->second.size() >= size)
    return false;
  strcpy(label, found->second.c_str());
  return true;
}

DWORD RecordingSeam::packed_version() {
  // The layout of GetVersion: major in the low byte, minor in the next, and the top bit set off
  // the NT family. NT 10.0 gives 0x0000000A, Windows 4.10 gives 0x80000A04.
  DWORD packed = major | minor << 8;
  return platform == VER_PLATFORM_WIN32_NT ? packed : packed | 0x80000000;
}

bool RecordingSeam::version_info(OSVERSIONINFOEXA* info) {
  info->dwPlatformId = platform;
  info->dwMajorVersion = major;
  info->dwMinorVersion = minor;
  return true;
}

int RecordingSeam::colour_depth(HDC) {
  // The hook runs before depth is read, so a change it makes to depth already shows in this
  // answer.
  if (on_colour_depth)
    on_colour_depth();
  return depth;
}

UINT RecordingSeam::ansi_code_page() { return code_page; }

bool RecordingSeam::write_file(HANDLE file, const void* data, uint32_t size) {
  // A count of 2 fails two writes and then lets data through; a negative count is not stepped, so
  // it lasts until the test changes it.
  if (failing_writes != 0) {
    if (failing_writes > 0)
      --failing_writes;
    ++failed_writes;
    return false;
  }
  DWORD written = 0;
  return WriteFile(file, data, size, &written, nullptr) && written == size;
}

void BuilderTest::SetUp() {
  program_instance = GetModuleHandleA(nullptr);
  install_builder_seam(&seam);
}

void BuilderTest::TearDown() { install_builder_seam(nullptr); }

std::vector<std::string> BuilderTest::box_texts() const {
  std::vector<std::string> texts;
  for (const auto& box : seam.boxes) texts.push_back(box.text);
  return texts;
}

std::string fake_engine_path(const char* variant) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  // Keeps the last backslash, so the subfolder can be appended directly.
  folder.resize(folder.rfind('\\') + 1);
  return folder + "fake-engines\\fake-tkarc-" + variant + ".dll";
}

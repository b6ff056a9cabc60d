/*
 * Plays the program around sfxspan.cpp: the globals and failure services it links against, a drive
 * and a scripted user. `reset` lays out a set of disks and installs `read_label` and `ask` as the
 * volume seam. An answer changes `drive.inserted`, and the next label read brings the folder into
 * line with it. The failure services note what happened and jump back to the point that
 * `recovered` set, so they work only beneath it.
 */
#include "span_host.h"

#include <stdio.h>
#include <string.h>

// --- The frame's state and services, as sfxspan.cpp sees them ---------------

volatile SfxConfigBlock sfx_config = {};
HWND sfx_main_window;
char sfx_own_path[MAX_PATH + 1];
HANDLE sfx_archive_file = INVALID_HANDLE_VALUE;
bool sfx_spanned;
bool sfx_span_exe;
char sfx_message_buffer[500];
SfxRecovery* sfx_recovery;
int sfx_recovery_value;

const char* sfx_message(SfxMessage id) {
  switch (id) {
    case MSG_INSERT_DISK:
      return "Please insert disk %d in drive %s.";
    case MSG_DISK_MISSING:
      return "The disk in the drive appears to be\nmissing or has an incorrect label.\n"
             "Insert disk number %d.";
    case MSG_SEEK_ERROR:
      return "I/O error on file.  Possible cause: file transfer error.";
    default:
      return "?";
  }
}

// Closes the part before the jump, so a failed open leaves INVALID_HANDLE_VALUE behind.
// `__builtin_longjmp` accepts only 1 as its second argument, so the real value travels in
// `sfx_recovery_value`. The jump runs no destructors of the frames it leaves.
void sfx_return_to_recovery(int value) {
  if (sfx_archive_file != INVALID_HANDLE_VALUE)
    CloseHandle(sfx_archive_file);
  sfx_archive_file = INVALID_HANDLE_VALUE;
  sfx_recovery_value = value;
  __builtin_longjmp(sfx_recovery->context, 1);
}

void sfx_fatal_error(const char* text) {
  span_host::fatal_text = text;
  sfx_return_to_recovery(2);
}

void sfx_header_corrupt() {
  span_host::header_corrupt = true;
  sfx_fatal_error("header corrupt");
}

void sfx_read_error(int place) {
  span_host::read_error_place = place;
  sfx_fatal_error("read error");
}

// The further arguments are ignored: `fatal_text` receives the message with its placeholders
// unfilled.
void sfx_fatal_message(SfxMessage id, ...) { sfx_fatal_error(sfx_message(id)); }

extern "C" void report_assert_failure(const char*, int line) {
  span_host::internal_error_line = line;
  sfx_return_to_recovery(99);
}

// --- The drive and the user -------------------------------------------------

namespace span_host {

Drive drive;
bool header_corrupt;
int read_error_place;
int internal_error_line;
std::string fatal_text;
static int written = -1;  // the disk whose part file the folder holds

static std::string part_path(const std::string& file) { return drive.folder + "\\" + file; }

// The folder shows the inserted disk: its part file and nothing else.
static void show_inserted_disk() {
  if (written == drive.inserted)
    return;
  // Disks may name their parts differently, so every name of the set goes; otherwise a part of the
  // disk just removed could still be opened.
  for (const Disk& d : drive.disks)
    DeleteFileA(part_path(d.file).c_str());
  const Disk& disk = drive.disks[drive.inserted];
  HANDLE f = CreateFileA(part_path(disk.file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD n = 0;
  WriteFile(f, disk.content.data(), static_cast<DWORD>(disk.content.size()), &n, nullptr);
  CloseHandle(f);
  written = drive.inserted;
}

static bool read_label(const char* root, char* label, uint32_t room) {
  drive.roots_read.push_back(root);
  show_inserted_disk();
  const std::string& text = drive.disks[drive.inserted].label;
  // The folder is already up to date here, so a disk without a label can still have its part
  // opened after Ignore.
  if (text.empty())
    return false;
  snprintf(label, room, "%s", text.c_str());
  return true;
}

static int ask(const char* text, UINT buttons) {
  drive.asked.push_back({text, buttons});
  // Cancel ends a stub that keeps asking once the script is used up, as when a skip runs past the
  // last disk.
  if (drive.answers.empty())
    return IDCANCEL;
  Answer a = drive.answers.front();
  drive.answers.erase(drive.answers.begin());
  if (a.insert >= 0)
    drive.inserted = a.insert;
  return a.button;
}

static const SfxVolumes kDouble = {read_label, ask};

void reset(const std::vector<Disk>& disks, const char* own_name) {
  // The disks' files lie in the test's own (current) folder; each set gets a
  // folder of its own, the next run's same set the same one.
  char here[MAX_PATH];
  GetCurrentDirectoryA(sizeof here, here);
  char folder[MAX_PATH];
  static int sets;
  snprintf(folder, sizeof folder, "%s\\span_set_%d", here, ++sets);
  CreateDirectoryA(folder, nullptr);
  if (sfx_archive_file != INVALID_HANDLE_VALUE)
    CloseHandle(sfx_archive_file);
  drive = Drive();
  drive.folder = folder;
  drive.disks = disks;
  written = -1;
  // The folder may already exist with parts from an earlier run.
  for (const Disk& d : disks)
    DeleteFileA(part_path(d.file).c_str());
  snprintf(sfx_own_path, sizeof sfx_own_path, "%s\\%s", folder, own_name);
  sfx_volumes = &kDouble;
  sfx_archive_file = INVALID_HANDLE_VALUE;
  sfx_spanned = true;
  sfx_span_exe = false;
  sfx_current_disk = 0;
  header_corrupt = false;
  read_error_place = 0;
  internal_error_line = 0;
  fatal_text.clear();
}

__attribute__((noinline)) int recovered(void (*f)(void* context), void* context) {
  SfxRecovery point;
  int value = SFX_SET_RECOVERY(point);
  if (value)
    return value;
  f(context);
  // `point` lives in this stack frame, so it must not stay registered after the return.
  sfx_pop_recovery(point);
  return 0;
}

}  // namespace span_host

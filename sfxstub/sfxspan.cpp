// Spanned sets: the disk logic. The engine's spanning writes one part file
// per removable disk, each under the name of the self-extracting file, and
// labels disk n "PKBACK# %.3d". The stub reads the disks in order from the
// drive it was started from, recognises each by its label, asks for the one
// it needs, and never goes back a disk during an extraction.
//
// A part's name is the own path with its extension replaced, so an own path
// without an extension or without a drive letter (a network path) cannot
// name the parts: such a start is refused as a corrupt header rather than
// reading from a drive named by a path's first character.
#include "sfxspan.h"

#include "sfxfile.h"

static const char kSourceName[] = "sfxspan";

static bool windows_read_label(const char* root, char* label, uint32_t room) {
  return GetVolumeInformationA(root, label, room, nullptr, nullptr, nullptr, nullptr, 0) &&
         label[0] != 0;
}

static int windows_ask(const char* text, UINT buttons) {
  return MessageBoxA(sfx_main_window, text, SFX_CAPTION, buttons);
}

const SfxVolumes sfx_windows_volumes = {windows_read_label, windows_ask};
const SfxVolumes* sfx_volumes = &sfx_windows_volumes;
uint16_t sfx_current_disk;

static const char kLabelMark[] = "PKBACK#";
constexpr uint32_t kLabelRoom = 33;  // labels of up to 32 bytes

int sfx_disk_number(const char* drive) {
  SFX_CHECK(lstrlenA(drive) <= 7);
  char root[9];
  SFX_PRINT(root, sizeof root, "%s\\", drive);
  char label[kLabelRoom] = {0};
  if (!sfx_volumes->read_label(root, label, sizeof label))
    return -1;
  label[kLabelRoom - 1] = 0;
  for (int i = 0; kLabelMark[i]; ++i)
    if (label[i] != kLabelMark[i])
      return -1;
  const char* at = label;
  while (*at && *at != '.' && *at != ' ')
    ++at;
  if (!*at)
    return -1;
  while (*at && (*at < '0' || *at > '9'))
    ++at;
  // The number ends at the first character that is not a digit. Kept to
  // 16 bits like the current disk, where all ones means no disk.
  uint16_t number = 0;
  for (; *at >= '0' && *at <= '9'; ++at)
    number = static_cast<uint16_t>(number * 10 + (*at - '0'));
  return number == 0xFFFF ? -1 : number;
}

// The part file on the current disk: the own path with its extension
// replaced. False when the own path cannot name parts (see the top).
static bool part_name(bool exe, char* name, char* drive) {
  if (sfx_own_path[0] == 0 || sfx_own_path[1] != ':')
    return false;
  const char* dot = nullptr;
  for (const char* p = sfx_own_path; *p; ++p) {
    if (*p == '.')
      dot = p;
    else if (*p == '\\' || *p == '/')
      dot = nullptr;
  }
  if (!dot)
    return false;
  size_t stem = static_cast<size_t>(dot - sfx_own_path);
  SFX_CHECK(stem < MAX_PATH);
  CopyMemory(name, sfx_own_path, stem);
  name[stem] = 0;
  SFX_APPEND(name, MAX_PATH + 1, exe ? ".EXE" : ".ZIP");
  drive[0] = sfx_own_path[0];
  drive[1] = ':';
  drive[2] = 0;
  return true;
}

static void close_archive_file() {
  if (sfx_archive_file != INVALID_HANDLE_VALUE && sfx_archive_file != nullptr)
    CloseHandle(sfx_archive_file);
  sfx_archive_file = INVALID_HANDLE_VALUE;
}

void sfx_open_disk(int n, bool exe) {
  close_archive_file();
  char name[MAX_PATH + 1];
  char drive[3];
  if (!part_name(exe, name, drive))
    sfx_header_corrupt();
  for (;;) {
    int d = sfx_disk_number(drive);
    while (d == -1) {
      SFX_PRINT(sfx_message_buffer, sizeof sfx_message_buffer, sfx_message(MSG_DISK_MISSING), n);
      switch (sfx_volumes->ask(sfx_message_buffer, MB_ABORTRETRYIGNORE | MB_ICONQUESTION)) {
        case IDABORT:
          sfx_return_to_recovery(2);
        case IDIGNORE:
          d = n;
          break;
        default:
          d = sfx_disk_number(drive);
      }
    }
    sfx_current_disk = static_cast<uint16_t>(d);
    if (d == n) {
      sfx_archive_file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
      if (sfx_archive_file == INVALID_HANDLE_VALUE)
        sfx_header_corrupt();
      return;
    }
    SFX_PRINT(sfx_message_buffer, sizeof sfx_message_buffer, sfx_message(MSG_INSERT_DISK), n,
              drive);
    if (sfx_volumes->ask(sfx_message_buffer, MB_OKCANCEL) != IDOK)
      sfx_return_to_recovery(2);
  }
}

void sfx_span_open_first_disk() {
  sfx_open_disk(1, sfx_span_exe);
  uint64_t to = sfx_span_exe ? sfx_config.archive_offset : 0, at;
  if (!sfx_seek(sfx_archive_file, static_cast<int64_t>(to), FILE_BEGIN, &at) || at != to)
    sfx_fatal_message(MSG_SEEK_ERROR);
}

static void next_disk() { sfx_open_disk(sfx_current_disk + 1, sfx_span_exe); }

void sfx_span_read(void* buffer, DWORD length, int place, int place_after_change) {
  uint8_t* at = static_cast<uint8_t*>(buffer);
  int where = place;
  bool fresh_disk = false;  // changed disk and read nothing there yet
  while (length) {
    DWORD got = 0;
    if (!ReadFile(sfx_archive_file, at, length, &got, nullptr))
      sfx_read_error(where);
    if (got == 0) {
      if (!sfx_spanned || fresh_disk)
        sfx_read_error(where);
      next_disk();
      where = place_after_change;
      fresh_disk = true;
      continue;
    }
    fresh_disk = false;
    at += got;
    length -= got;
  }
}

void sfx_span_skip(uint64_t count) {
  bool fresh_disk = false;
  while (count) {
    uint64_t position, size;
    if (!sfx_seek(sfx_archive_file, 0, FILE_CURRENT, &position) ||
        !sfx_file_size(sfx_archive_file, &size))
      sfx_read_error(2);
    uint64_t left = size > position ? size - position : 0;
    if (left == 0) {
      if (!sfx_spanned || fresh_disk)
        sfx_read_error(2);
      next_disk();
      fresh_disk = true;
      continue;
    }
    uint64_t by = count < left ? count : left;
    if (!sfx_seek(sfx_archive_file, static_cast<int64_t>(by), FILE_CURRENT))
      sfx_read_error(2);
    count -= by;
    fresh_disk = false;
  }
}

// The stub's start: WinMain takes the process from its start to the main
// dialog. sfx_init reads and checks the stub's own file (check value,
// built-in texts, text block, end record); then the entry point, the command
// line, the Windows version and the filled mark are checked, the opening
// message is shown and the edition's dialog runs.
//
// Every offset of the record is the builder's word about the file, and a
// crafted or damaged file may say anything: each is tested against the
// file's real size and against the others in 64-bit arithmetic before it is
// used, and anything out of place is reported as a corrupt header.
#include "sfxfile.h"
#include "sfxio.h"
#include "sfxspan.h"

#include <commctrl.h>

#include "byte_order.h"
#include "crc32.h"
#include "zip_format.h"

static const char kSourceName[] = "sfxhead";

// The record the builder patches. volatile: the compiler must neither drop
// it nor fold its fields into constants (as delivered, `filled` is 0).
__attribute__((used)) volatile SfxConfigBlock sfx_config = {
    {'Q', 'V', 'X', 0x01, 's', 'f', 'x', 0x02}, 0, 0, 0, 0, 0, 0, {0}, 0, 0, 0,
    kSfxHeaderVersion, 0, 0, 0, 0, 0};

HINSTANCE sfx_instance;
HWND sfx_main_window;
DWORD sfx_windows_version;
char sfx_own_path[MAX_PATH + 1];
HANDLE sfx_archive_file = INVALID_HANDLE_VALUE;
HICON sfx_icon;
bool sfx_spanned;
bool sfx_span_exe;
bool sfx_automatic;
bool sfx_overwrite_all;
bool sfx_manual_wait;
int sfx_exit_code;
uint32_t sfx_entry_state;

char sfx_about_text[kAboutTextSize];
char sfx_command[kCommandSize];
char sfx_parameters[kParametersSize];
char sfx_title[kTitleSize];
char* sfx_opening_message;
char sfx_option_string[kOptionStringSize];
#if SFX_INSTALL
char sfx_dialog_text[kDialogTextSize];
#else
char sfx_default_folder[kDefaultFolderSize];
#endif
char sfx_arguments[257];

#if SFX_INSTALL
constexpr uint32_t kCompressedLimit = kInstCompressedLimit;
constexpr uint32_t kInflatedLimit = kInstInflatedLimit;
#else
constexpr uint32_t kCompressedLimit = kStdCompressedLimit;
constexpr uint32_t kInflatedLimit = kStdInflatedLimit;
#endif

void sfx_free_ui();

static bool seek_to(HANDLE file, uint64_t offset) {
  return sfx_seek(file, static_cast<int64_t>(offset), FILE_BEGIN);
}

static bool read_exactly(HANDLE file, void* buffer, DWORD length) {
  DWORD got = 0;
  return ReadFile(file, buffer, length, &got, nullptr) && got == length;
}

static uint64_t file_size(HANDLE file) {
  uint64_t size;
  return sfx_file_size(file, &size) ? size : 0;
}

// --- Self-checks ------------------------------------------------------------

// The check range is [start, range_end) of the file, with the four bytes
// behind the first eye-catcher taken as 0; start is 0, or the first byte of
// the section table when the builder added its section (the PE header
// fields that step changes then lie outside the range).
static bool sfx_check_crc(uint32_t range_end, uint32_t expected, const uint8_t* eye_catcher) {
  if (range_end < sizeof(SfxConfigBlock) || range_end > file_size(sfx_archive_file))
    return false;
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, range_end);
  if (!handle)
    return false;
  uint8_t* prefix = static_cast<uint8_t*>(GlobalLock(handle));
  bool ok = prefix && seek_to(sfx_archive_file, 0) &&
            read_exactly(sfx_archive_file, prefix, range_end);
  uint32_t start = 0;
  if (ok && (sfx_config.flags & SFX_SECTION_ADDED)) {
    uint32_t pe = read_u32_le(prefix + kPeOffsetField);
    uint64_t size_field = static_cast<uint64_t>(pe) + kPeOptionalHeaderSizeOffset;
    ok = size_field + 2 <= range_end;
    if (ok) {
      uint64_t table = static_cast<uint64_t>(pe) + kPeHeadersBeforeOptional +
                       read_u16_le(prefix + size_field);
      ok = table < range_end;
      start = static_cast<uint32_t>(table);
    }
  }
  bool found = false;
  for (uint32_t at = 0; ok && at + 8 <= range_end; ++at) {
    if (RtlEqualMemory(prefix + at, eye_catcher, 8)) {
      if (at + 12 > range_end)
        break;
      ZeroMemory(prefix + at + 8, 4);
      found = true;
      break;
    }
  }
  ok = ok && found && update_crc32(0, prefix + start, range_end - start) == expected;
  GlobalUnlock(handle);
  GlobalFree(handle);
  return ok;
}

static bool sfx_check_entry_point() {
  HANDLE file = CreateFileA(sfx_own_path, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  uint8_t dos[64];
  uint8_t headers[kPeHeadersRead] = {0};
  bool ok = read_exactly(file, dos, sizeof dos) &&
            seek_to(file, read_u32_le(dos + kPeOffsetField)) &&
            read_exactly(file, headers, sizeof headers);
  CloseHandle(file);
  return ok && read_u32_le(headers + kPeEntryPointOffset) == sfx_config.entry_point;
}

// --- Text block -------------------------------------------------------------

// Takes the next string of the inflated block; false when the block has no
// terminator left or the string would not fit its slot (room 0: stepped
// over, whatever its length).
static bool take_string(const char*& at, const char* end, char* slot, uint32_t room) {
  const char* terminator = at;
  while (terminator < end && *terminator)
    ++terminator;
  if (terminator == end)
    return false;
  uint32_t length = static_cast<uint32_t>(terminator - at);
  if (room) {
    if (length >= room)
      return false;
    SFX_COPY(slot, room, at);
  }
  at = terminator + 1;
  return true;
}

static bool take_opening_message(const char*& at, const char* end) {
  char message[kOpeningMessageSize];
  if (!take_string(at, end, message, sizeof message))
    return false;
  if (message[0]) {
    sfx_opening_message = static_cast<char*>(LocalAlloc(LPTR, kOpeningMessageSize));
    if (!sfx_opening_message)
      sfx_header_corrupt();
    SFX_COPY(sfx_opening_message, kOpeningMessageSize, message);
  }
  return true;
}

static void sfx_read_text_block() {
  uint32_t text_offset = sfx_config.text_block_offset;
  if (text_offset == 0)
    return;
  uint64_t archive_offset = sfx_config.archive_offset;
  if (archive_offset < text_offset || archive_offset - text_offset > kCompressedLimit)
    sfx_header_corrupt();
  uint32_t compressed_length = static_cast<uint32_t>(archive_offset - text_offset);

  uint8_t compressed[kCompressedLimit];
  char text[kInflatedLimit];
  uint32_t length = 0;
  if (!seek_to(sfx_archive_file, text_offset) ||
      !read_exactly(sfx_archive_file, compressed, compressed_length) ||
      !sfx_inflate_memory(compressed, compressed_length, reinterpret_cast<uint8_t*>(text),
                          sizeof text, &length))
    sfx_header_corrupt();

  const char* at = text;
  const char* end = text + length;
  bool titled = (sfx_config.flags & SFX_TITLE) != 0;
  bool ok;
#if SFX_INSTALL
  ok = take_string(at, end, sfx_about_text, sizeof sfx_about_text) &&
       take_string(at, end, sfx_command, sizeof sfx_command) &&
       take_string(at, end, sfx_parameters, sizeof sfx_parameters) &&
       take_string(at, end, nullptr, 0) &&
       take_string(at, end, sfx_dialog_text, sizeof sfx_dialog_text);
  // Without a title the builder writes an empty string, and the installation
  // edition steps over exactly its terminator.
  if (ok && titled)
    ok = take_string(at, end, sfx_title, sizeof sfx_title);
  else if (ok)
    ok = at++ < end;
  ok = ok && take_opening_message(at, end) &&
       take_string(at, end, sfx_option_string, sizeof sfx_option_string);
#else
  ok = take_string(at, end, sfx_default_folder, sizeof sfx_default_folder) &&
       take_string(at, end, sfx_command, sizeof sfx_command) &&
       take_string(at, end, sfx_parameters, sizeof sfx_parameters) &&
       take_string(at, end, nullptr, 0) && take_opening_message(at, end) &&
       take_string(at, end, titled ? sfx_title : nullptr, titled ? sizeof sfx_title : 0) &&
       take_string(at, end, sfx_about_text, sizeof sfx_about_text) &&
       take_string(at, end, sfx_option_string, sizeof sfx_option_string);
#endif
  if (!ok)
    sfx_header_corrupt();

#if SFX_INSTALL
  sfx_icon = LoadIconA(sfx_instance, MAKEINTRESOURCEA(1));
  if (sfx_config.flags & SFX_ARGV0) {
    char module[513] = {0};
    GetModuleFileNameA(nullptr, module, 512);
    SFX_APPEND(sfx_parameters, sizeof sfx_parameters, " -argv0 ");
    SFX_APPEND(sfx_parameters, sizeof sfx_parameters, module);
  }
#endif
}

// --- Start-up ---------------------------------------------------------------

static void sfx_init() {
  sfx_archive_file = CreateFileA(sfx_own_path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (sfx_archive_file == INVALID_HANDLE_VALUE)
    sfx_header_corrupt();

  uint32_t expected = sfx_config.crc;
  if (expected != 0) {
    uint8_t eye_catcher[8];
    for (int i = 0; i < 8; ++i)
      eye_catcher[i] = sfx_config.eye_catcher[i];
    if (!sfx_check_crc(sfx_config.archive_offset, expected, eye_catcher))
      sfx_header_corrupt();
  }
  sfx_spanned = (sfx_config.flags & SFX_SPANNED) != 0;
  sfx_span_exe = (sfx_config.flags & SFX_SPAN_EXE) != 0;
  if (!sfx_allocate_io_buffers())
    sfx_header_corrupt();
  sfx_unpack_ui();
  if (sfx_spanned)
    sfx_open_disk(1, true);
  sfx_read_text_block();

  uint32_t end_record = sfx_config.end_record_offset;
  if (!sfx_spanned && end_record != 0) {
    uint8_t signature[kZipSignatureSize];
    if (!seek_to(sfx_archive_file, end_record) ||
        !read_exactly(sfx_archive_file, signature, sizeof signature) ||
        (!sfx_is_signature(signature, kEndRecordSignature) &&
         !sfx_is_signature(signature, kDigitalSignatureSignature)))
      sfx_fatal_message(MSG_DAMAGED);
  }
}

static bool starts_with_nocase(const char* text, const char* keyword) {
  for (; *keyword; ++text, ++keyword) {
    char c = *text;
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != *keyword)
      return false;
  }
  return true;
}

// False after the box for a refused command line (or the "-info" box).
static bool sfx_check_command_line(const char* line) {
  sfx_arguments[0] = 0;
  const char* at = line;
  while (*at) {
    if (*at == ' ') {
      ++at;
      continue;
    }
    if (starts_with_nocase(at, "-info")) {
      MessageBoxA(nullptr, sfx_option_string, SFX_CAPTION, MB_OK);
      return false;
    }
    if ((at[0] == '-' || at[0] == '/') && starts_with_nocase(at + 1, "args=")) {
      const char* value = at + 6;
      const char* close = value[0] == '"' ? value + 1 : nullptr;
      while (close && *close && *close != '"')
        ++close;
      size_t length = close ? static_cast<size_t>(close - value - 1) : 0;
      // The text joins the parameters (behind a blank) before the start: a
      // sum too long for their buffer is refused here, not found later.
      size_t joined = static_cast<size_t>(lstrlenA(sfx_parameters)) +
                      (sfx_parameters[0] ? 1 : 0) + length;
      if (close && *close == '"' && length >= 1 && length < sizeof sfx_arguments &&
          joined < sizeof sfx_parameters) {
        CopyMemory(sfx_arguments, value + 1, length);
        sfx_arguments[length] = 0;
        at = close + 1;
        continue;
      }
    }
    char text[500];
    SFX_PRINT(text, sizeof text, sfx_message(MSG_BAD_PARAMETER), at);
    MessageBoxA(nullptr, text, SFX_CAPTION, MB_OK);
    sfx_exit_code = 2;
    return false;
  }
  return true;
}

// The own path with its file-name part replaced by the long name.
static void find_own_path() {
  SFX_CHECK(GetModuleFileNameA(nullptr, sfx_own_path, MAX_PATH) != 0);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(sfx_own_path, &found);
  if (search == INVALID_HANDLE_VALUE)
    return;
  FindClose(search);
  char* name = sfx_own_path;
  for (char* p = sfx_own_path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':')
      name = p + 1;
  *name = 0;
  SFX_APPEND(sfx_own_path, sizeof sfx_own_path, found.cFileName);
}

static bool show_opening_message() {
  if (!sfx_opening_message || (sfx_config.flags & SFX_SILENT))
    return true;
  const char* caption =
      (sfx_config.flags & SFX_TITLE) && sfx_title[0] ? sfx_title : SFX_CAPTION;
  UINT buttons = MB_OK;
  if (sfx_config.flags & SFX_MESSAGE_BUTTONS)
    buttons = (sfx_config.flags & SFX_MESSAGE_OKCANCEL) ? MB_OKCANCEL : MB_YESNO;
  int answer = MessageBoxA(nullptr, sfx_opening_message, caption, buttons | MB_TASKMODAL);
  if (answer == IDNO || answer == IDCANCEL)
    return false;
  LocalFree(sfx_opening_message);
  sfx_opening_message = nullptr;
  return true;
}

static void run_main_dialog() {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 1024);
  SFX_CHECK(handle != nullptr);
  void* copy = GlobalLock(handle);
  CopyMemory(copy, sfx_main_dialog_template(), 1024);
  DialogBoxIndirectParamA(sfx_instance, static_cast<LPCDLGTEMPLATEA>(copy), nullptr,
                          sfx_main_dialog_proc, 0);
  GlobalUnlock(handle);
  GlobalFree(handle);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int) {
  InitCommonControls();
  char folder[513] = {0};
  if (GetModuleFileNameA(nullptr, folder, 512)) {
    char* cut = nullptr;
    for (char* p = folder; *p; ++p)
      if (*p == '\\' || *p == '/')
        cut = p;
    if (cut) {
      *cut = 0;
      SetCurrentDirectoryA(folder);
    }
  }
  sfx_instance = instance;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  sfx_windows_version = GetVersion();
  find_own_path();

  SfxRecovery recovery;
  if (SFX_SET_RECOVERY(recovery))
    return 2;
  sfx_init();

  if (!sfx_check_entry_point())
    sfx_fatal_message(MSG_DAMAGED);
  if (!sfx_check_command_line(command_line))
    return sfx_exit_code;
  if (LOBYTE(LOWORD(sfx_windows_version)) <= 3) {
    MessageBoxA(nullptr, sfx_message(MSG_NEEDS_WIN32), SFX_CAPTION, MB_OK);
    return 2;
  }
  if (sfx_config.filled == 0) {
    MessageBoxA(nullptr, sfx_message(MSG_INCOMPLETE), SFX_CAPTION, MB_OK | MB_ICONSTOP);
    return 2;
  }
#if SFX_INSTALL
  sfx_manual_wait = (sfx_config.flags & SFX_MANUAL_WAIT) != 0;
  sfx_overwrite_all = true;
#else
  sfx_overwrite_all = (sfx_config.flags & SFX_OVERWRITE) != 0;
#endif
  sfx_entry_state = (sfx_config.flags & SFX_ENCRYPTED) ? kEntryEncrypted : 0;
  sfx_register_meter();
  if (!show_opening_message())
    return 0;
  sfx_automatic = (sfx_config.flags & SFX_AUTO) != 0;
  run_main_dialog();

  sfx_pop_recovery(recovery);
  sfx_close_files();
  sfx_free_io_buffers();
  if (sfx_opening_message)
    LocalFree(sfx_opening_message);
  sfx_free_ui();
  return sfx_exit_code;
}

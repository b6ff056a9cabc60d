// The client's key is opened for reading only: a standard user may read
// HKEY_LOCAL_MACHINE but not open it with full access, and the mail button
// must not vanish for them.
#include "wizard/wizard_mail.h"

#include "build/build_settings.h"
#include "fileid.h"
#include "program.h"
#include "support/bounded_text.h"
#include "support/builder_seam.h"

#include <mapi.h>
#include <string.h>

#include <memory>

namespace {

const char kSourceName[] = "wizard_mail";

const char kClientsKey[] = "SOFTWARE\\Clients\\Mail";
constexpr DWORD kClientNameSize = 300;
constexpr size_t kPathLimit = 260;
// Room to tell a "DLLPath" of more than 260 characters from a fitting one.
constexpr DWORD kLibraryValueSize = 1024;

// True only after load_mail has succeeded, so a failed search is repeated on the next call and
// release_mail runs only for a library that was loaded.
bool mail_loaded = false;

bool file_exists(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The library `name` in `folder`, when the joined path stays below 261
// characters and the file exists.
bool library_in(const char* folder, size_t folder_length, const char* name, FidString* path) {
  // Folder, backslash and name may take 260 characters, which leaves one byte of the buffer for
  // the NUL: a folder of 19 characters accepts a name of up to 240.
  if (folder_length + 1 + strlen(name) >= kPathLimit + 1)
    return false;
  char joined[kPathLimit + 1];
  TK_PRINT(joined, sizeof joined, "%.*s\\%s", int(folder_length), folder, name);
  if (!file_exists(joined))
    return false;
  *path = FidString(joined, CodePage::kAnsi);
  return true;
}

}  // namespace

bool read_registry_text(HKEY root, const char* key, const char* value, char* buffer,
                        DWORD size) {
  HKEY opened;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
    return false;
  DWORD type = 0;
  DWORD got = size;
  const LONG status =
      RegQueryValueExA(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got);
  RegCloseKey(opened);
  // A value larger than the buffer ends here too, because the query then returns ERROR_MORE_DATA
  // instead of a shortened text.
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  // A text may be stored without its NUL.
  buffer[got < size ? got : size - 1] = 0;
  if (type == REG_SZ)
    return true;
  // The expansion may not read and write the same buffer, so it reads from a copy.
  std::unique_ptr<char[]> stored(new char[size]);
  memcpy(stored.get(), buffer, size);
  const DWORD needed = ExpandEnvironmentStringsA(stored.get(), buffer, size);
  // The returned count includes the NUL, so a result equal to `size` still fits.
  return needed != 0 && needed <= size;
}

bool find_mail_library(FidString* path) {
  char client[kClientNameSize];
  if (!read_registry_text(HKEY_LOCAL_MACHINE, kClientsKey, nullptr, client, sizeof client) ||
      client[0] == 0)
    return false;
  char client_key[sizeof kClientsKey + kClientNameSize + 1];
  TK_PRINT(client_key, sizeof client_key, "%s\\%s", kClientsKey, client);
  char name[kLibraryValueSize];
  if (read_registry_text(HKEY_LOCAL_MACHINE, client_key, "DLLPath", name, sizeof name)) {
    // Ends the search without trying the system folder; an empty client name above does the same.
    if (strlen(name) > kPathLimit)
      return false;
    const FileId library(name, CodePage::kAnsi);
    if (library.IsValid() && (library.HasDrive() || library.HasDirectory())) {
      if (!file_exists(name))
        return false;
      *path = FidString(name, CodePage::kAnsi);
      return true;
    }
  } else {
    // Reached only when "DLLPath" cannot be read; the size keeps the name within 260 characters
    // plus its NUL.
    GetProfileStringA("Mail", "CMCDLLName32", "MAPI32.DLL", name, kPathLimit + 1);
  }
  char system[MAX_PATH + 1];
  const UINT length = GetSystemDirectoryA(system, sizeof system);
  // When the buffer is too small, the call returns the size it needs, not a length.
  if (length == 0 || length >= sizeof system)
    return false;
  if (library_in(system, length, name, path))
    return true;
  // The shorter length alone cuts the folder: "C:\Windows\System32" with 19 characters is joined
  // as its first 17, "C:\Windows\System".
  return length >= 2 && strcmp(system + length - 2, "32") == 0 &&
         library_in(system, length - 2, name, path);
}

bool mail_available() {
  // Tested before the flag, so a library that is already loaded does not make mail available for a
  // spanned set.
  if (build_settings.spanning)
    return false;
  if (mail_loaded)
    return true;
  FidString library;
  if (!find_mail_library(&library))
    return false;
  mail_loaded = builder_seam().load_mail(library.GetAnsi());
  return mail_loaded;
}

void send_by_mail() {
  if (!mail_available() || !build_settings.exe.HasText())
    return;
  const FileId exe(build_settings.exe);
  char path[FidString::kNarrowViewSize];
  char name[FidString::kNarrowViewSize];
  build_settings.exe.ToNarrow(CodePage::kAnsi, path);
  exe.GetFileName().ToNarrow(CodePage::kAnsi, name);
  char note[] = " ";
  // Zeroing leaves the unused fields empty, among them the recipient count and list of the message
  // below.
  MapiFileDesc file = {};
  file.nPosition = 0;
  file.lpszPathName = path;
  file.lpszFileName = name;
  MapiMessage message = {};
  message.lpszSubject = name;
  message.lpszNoteText = note;
  message.nFileCount = 1;
  message.lpFiles = &file;
  // The message only points at the local buffers, so they must live until this call returns.
  builder_seam().send_mail(main_window, &message, MAPI_LOGON_UI | MAPI_DIALOG);
}

void release_mail_library() {
  if (mail_loaded)
    builder_seam().release_mail();
  mail_loaded = false;
}

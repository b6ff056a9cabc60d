/* setupprobe: what Wine's own tools do not offer the builder's setup tests:
 *
 *   setupprobe.exe acl read|full ROOT\PATH   the key's DACL: read access only,
 *                                            or full access, for everyone (the
 *                                            key is created when missing)
 *   setupprobe.exe pending                   the pending renames and deletions
 *                                            of the next start, one pair a
 *                                            line: "SOURCE|TARGET" (UTF-8;
 *                                            TARGET is empty for a deletion)
 *   setupprobe.exe schedule SOURCE [TARGET]  MoveFileEx with delay-until-reboot
 *   setupprobe.exe short PATH                the path's short form
 *   setupprobe.exe value ROOT\PATH NAME      a text value up to its first
 *                                            zero (NAME "": the default
 *                                            value; exit code 1 when it is
 *                                            missing); Wine's reg prints a
 *                                            value of no bytes wrongly
 *
 * ROOT is HKCU or HKLM. Exit code 0, 1 when the call failed, 2 on bad usage.
 */
/* A test tool that runs under Wine only: the registry reader of Vista and
 * later is fine here. */
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#include <windows.h>
#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static HKEY root_of(const wchar_t* name) {
  if (wcsncmp(name, L"HKCU\\", 5) == 0)
    return HKEY_CURRENT_USER;
  if (wcsncmp(name, L"HKLM\\", 5) == 0)
    return HKEY_LOCAL_MACHINE;
  return NULL;
}

static int set_acl(const wchar_t* access, const wchar_t* name) {
  HKEY root = root_of(name);
  if (!root)
    return 2;
  const wchar_t* sddl = wcscmp(access, L"read") == 0 ? L"D:P(A;;KR;;;WD)" : L"D:P(A;;KA;;;WD)";
  HKEY key;
  if (RegCreateKeyExW(root, name + 5, 0, NULL, 0, WRITE_DAC | KEY_READ, NULL, &key, NULL))
    return 1;
  PSECURITY_DESCRIPTOR descriptor = NULL;
  int result = 1;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                           NULL)) {
    result = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) ? 1 : 0;
    LocalFree(descriptor);
  }
  RegCloseKey(key);
  return result;
}

static void print_utf8(const wchar_t* text) {
  char utf8[4096];
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  fputs(utf8, stdout);
}

static int list_pending(void) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_READ, &key))
    return 1;
  DWORD size = 0;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", NULL, NULL, NULL, &size)) {
    RegCloseKey(key);
    return 0;
  }
  wchar_t* data = (wchar_t*)calloc(size / 2 + 2, sizeof(wchar_t));
  RegQueryValueExW(key, L"PendingFileRenameOperations", NULL, NULL, (BYTE*)data, &size);
  RegCloseKey(key);
  size_t count = size / 2;
  size_t at = 0;
  while (at < count && data[at] != 0) {
    const wchar_t* source = data + at;
    at += wcslen(source) + 1;
    const wchar_t* target = at < count ? data + at : L"";
    at += wcslen(target) + 1;
    print_utf8(source);
    fputs("|", stdout);
    print_utf8(target);
    fputs("\n", stdout);
  }
  free(data);
  return 0;
}

static int print_value(const wchar_t* name, const wchar_t* value) {
  HKEY root = root_of(name);
  if (!root)
    return 2;
  wchar_t data[4096];
  DWORD size = sizeof data - sizeof(wchar_t);
  ZeroMemory(data, sizeof data);
  if (RegGetValueW(root, name + 5, value, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                   NULL, data, &size))
    return 1;
  print_utf8(data);
  fputs("\n", stdout);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && wcscmp(argv[1], L"acl") == 0)
    return set_acl(argv[2], argv[3]);
  if (argc == 2 && wcscmp(argv[1], L"pending") == 0)
    return list_pending();
  if ((argc == 3 || argc == 4) && wcscmp(argv[1], L"schedule") == 0)
    return MoveFileExW(argv[2], argc == 4 ? argv[3] : NULL, MOVEFILE_DELAY_UNTIL_REBOOT) ? 0 : 1;
  if (argc == 4 && wcscmp(argv[1], L"value") == 0)
    return print_value(argv[2], argv[3]);
  if (argc == 3 && wcscmp(argv[1], L"short") == 0) {
    wchar_t path[4 * MAX_PATH];
    if (!GetShortPathNameW(argv[2], path, 4 * MAX_PATH))
      return 1;
    print_utf8(path);
    fputs("\n", stdout);
    return 0;
  }
  fputs("usage: setupprobe acl read|full ROOT\\PATH | pending | schedule SOURCE [TARGET] | "
        "short PATH | value ROOT\\PATH NAME\n", stderr);
  return 2;
}

/* lnkread: reads a shell link through the shell's own link object and prints
 * its fields, one per line, as the shell sees them:
 *
 *   lnkread.exe LINK.lnk
 *
 *   target PATH
 *   long PATH        (the target's long form, or the target itself)
 *   arguments TEXT
 *   description TEXT
 *   icon PATH INDEX
 *   workdir PATH
 *   show N
 *   hotkey N
 *
 * Texts are printed as UTF-8. Exit code 0, 1 when the link cannot be read,
 * 2 on bad usage.
 */
#define COBJMACROS
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>
#include <shlguid.h>
#include <stdio.h>

static void print(const char* name, const wchar_t* text) {
  char utf8[4 * MAX_PATH * 4];
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  printf("%s %s\n", name, utf8);
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fputs("usage: lnkread LINK.lnk\n", stderr);
    return 2;
  }
  if (FAILED(CoInitialize(NULL)))
    return 1;
  IShellLinkW* link = NULL;
  IPersistFile* file = NULL;
  int result = 1;
  if (SUCCEEDED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW,
                                 (void**)&link)) &&
      SUCCEEDED(IShellLinkW_QueryInterface(link, &IID_IPersistFile, (void**)&file)) &&
      SUCCEEDED(IPersistFile_Load(file, argv[1], STGM_READ))) {
    wchar_t text[4 * MAX_PATH];
    int index = 0;
    WORD hotkey = 0;
    int show = 0;
    text[0] = 0;
    IShellLinkW_GetPath(link, text, 4 * MAX_PATH, NULL, SLGP_RAWPATH);
    print("target", text);
    wchar_t long_form[4 * MAX_PATH];
    if (!GetLongPathNameW(text, long_form, 4 * MAX_PATH))
      lstrcpyW(long_form, text);
    print("long", long_form);
    text[0] = 0;
    IShellLinkW_GetArguments(link, text, 4 * MAX_PATH);
    print("arguments", text);
    text[0] = 0;
    IShellLinkW_GetDescription(link, text, 4 * MAX_PATH);
    print("description", text);
    text[0] = 0;
    IShellLinkW_GetIconLocation(link, text, 4 * MAX_PATH, &index);
    char utf8[4 * MAX_PATH * 4];
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    printf("icon %s %d\n", utf8, index);
    text[0] = 0;
    IShellLinkW_GetWorkingDirectory(link, text, 4 * MAX_PATH);
    print("workdir", text);
    IShellLinkW_GetShowCmd(link, &show);
    printf("show %d\n", show);
    IShellLinkW_GetHotkey(link, &hotkey);
    printf("hotkey %u\n", hotkey);
    result = 0;
  }
  if (file)
    IPersistFile_Release(file);
  if (link)
    IShellLinkW_Release(link);
  CoUninitialize();
  return result;
}

// The library's entry: TKARC starts no thread, opens no file and takes no
// lock when it is loaded; its global objects are constructed before this
// runs. It installs no machine-fault translator: this toolchain has none
// (see TkGPFault in failure_report.h).
#include "frame/texts.h"

#include <windows.h>

#include <locale.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
    resource_module = module;
    setlocale(LC_CTYPE, "");
  }
  return TRUE;
}

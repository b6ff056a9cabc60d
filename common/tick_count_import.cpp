// The C++ run-time's thread library (winpthreads, which its exception
// support pulls in) imports GetTickCount64, which Windows XP lacks; a loader
// refuses a whole program for one missing import. This import-table entry
// of our own stands in for the system's: linked as an object ahead of the
// libraries, it satisfies the thread library's reference, binds the
// system's function at the first call where there is one, and falls back
// to GetTickCount (which wraps after 49.7 days; the thread library measures
// only short waits with it). The builder and the engine link it.
#include <windows.h>

namespace {

using TickCount64 = ULONGLONG(WINAPI*)();

TickCount64 system_tick_count_64 = nullptr;
bool looked_up = false;

ULONGLONG WINAPI tick_count_64() {
  // Threads that race here store the same value.
  if (!looked_up) {
    system_tick_count_64 = reinterpret_cast<TickCount64>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount64")));
    looked_up = true;
  }
  return system_tick_count_64 != nullptr ? system_tick_count_64() : GetTickCount();
}

}  // namespace

#if defined(__i386__)
extern "C" TickCount64 tick_count_import asm("__imp__GetTickCount64@0");
#else
extern "C" TickCount64 tick_count_import asm("__imp_GetTickCount64");
#endif
TickCount64 tick_count_import = tick_count_64;

// The process entry. The stub links no C run-time start-up code (size: the
// stub is written in front of every archive): this entry finds the command
// line behind the program name, as a C run-time would hand it to WinMain,
// and ends the process with WinMain's result.
#include "sfxstub.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);

extern "C" void sfx_entry() {
  char* line = GetCommandLineA();
  bool quoted = false;
  while (*line && (quoted || (*line != ' ' && *line != '\t'))) {
    if (*line == '"')
      quoted = !quoted;
    ++line;
  }
  while (*line == ' ' || *line == '\t')
    ++line;
  ExitProcess(static_cast<UINT>(WinMain(GetModuleHandleA(nullptr), nullptr, line, SW_SHOWDEFAULT)));
}

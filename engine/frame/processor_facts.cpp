// What the system says about the processor, for the encoder's choice of its
// match routine when the library is loaded (method_host.h).
#include "method_host.h"

#include <windows.h>

ProcessorFacts host_processor_facts() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  ProcessorFacts facts;
  facts.nt_family = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
  facts.architecture = system.wProcessorArchitecture;
  facts.level = system.wProcessorLevel;
  facts.processor_type = system.dwProcessorType;
  return facts;
}

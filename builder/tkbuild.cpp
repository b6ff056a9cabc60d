// The builder's program entry: the process set-up around builder_main.
#include "build/build_settings.h"
#include "build/stub_variants.h"
#include "builder_main.h"
#include "command/command_line.h"
#include "failure.h"
#include "program.h"
#include "setup/settings.h"
#include "support/builder_seam.h"
#include "support/crash_report.h"
#include "support/out_of_memory.h"
#include "ui/meter.h"

#include <locale.h>
#include <objbase.h>

namespace {

// The largest installation-edition stub image, which the work buffer must
// hold; 0 when the builder carries none.
uint32_t largest_installation_stub() {
  uint32_t largest = 0;
  for (const char* type : kInstallationStubTypes) {
    HRSRC found = FindResourceA(program_instance, kStubResourceName, type);
    if (found != nullptr) {
      const DWORD size = SizeofResource(program_instance, found);
      largest = size > largest ? size : largest;
    }
  }
  return largest;
}

// The two boxes of the work buffer have no owner and the system's caption:
// nothing of the builder is set up when they come.
int stop_without_buffer(const char* text) {
  builder_seam().message_box(nullptr, text, nullptr, MB_OK);
  return kExitInternalFailure;
}

int run(HINSTANCE instance) {
  program_command_line = command_line_arguments(GetCommandLineW());
  program_instance = instance;
  setlocale(LC_CTYPE, "");
  install_builder_memory_handler();

  achBuf_size = largest_installation_stub();
  if (achBuf_size == 0)
    return stop_without_buffer("achBuf buffer size determination error");
  achBuf = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, achBuf_size));
  if (achBuf == nullptr)
    return stop_without_buffer("achBuf allocation error");

  stamp_version_at_start();
  reset_build_settings();
  com_initialised = SUCCEEDED(CoInitialize(nullptr));
  register_meter_class();
  int result;
  try {
    result = builder_main(instance, program_command_line);
  } catch (...) {
    // Every road catches what it throws; one that escapes is a fault of
    // the builder.
    report_assert_failure("tkbuild", __LINE__);
  }
  if (com_initialised)
    CoUninitialize();
  com_initialised = 0;
  HeapFree(GetProcessHeap(), 0, achBuf);
  achBuf = nullptr;
  achBuf_size = 0;
  return result;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, char*, int) {
  install_machine_fault_filter();
  return run(instance);
}

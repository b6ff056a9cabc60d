#include "engine_host/engine_binding.h"

HMODULE engine_module = nullptr;
ZipSplitFunction zipsplit = nullptr;
LabelDisketteFunction ziplabelDiskette = nullptr;
WipeDisketteFunction zipwipeDiskette = nullptr;
FARPROC zip_init = nullptr;
CheckMultiVolumeFunction check_multi_volume = nullptr;

namespace {

template <typename Function>
Function take(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(engine_module, name)));
}

}  // namespace

bool bind_engine(const FidString& path) {
  engine_module = LoadLibraryA(path.GetAnsi());
  if (engine_module == nullptr)
    return false;
  zipsplit = take<ZipSplitFunction>("zipsplit");
  ziplabelDiskette = take<LabelDisketteFunction>("ziplabelDiskette");
  zipwipeDiskette = take<WipeDisketteFunction>("zipwipeDiskette");
  zip_init = GetProcAddress(engine_module, "zip_init");
  check_multi_volume = take<CheckMultiVolumeFunction>("check_multi_volume");
  return zipsplit && ziplabelDiskette && zipwipeDiskette && zip_init && check_multi_volume;
}

void release_engine() {
  if (engine_module != nullptr)
    FreeLibrary(engine_module);
  engine_module = nullptr;
  zipsplit = nullptr;
  ziplabelDiskette = nullptr;
  zipwipeDiskette = nullptr;
  zip_init = nullptr;
  check_multi_volume = nullptr;
}

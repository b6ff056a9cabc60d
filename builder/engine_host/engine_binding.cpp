/*
 * Loads the engine library at run time and holds its exports as function pointers that callers go
 * through. bind_engine fills the module handle first, since the lookups use it, and then the
 * pointers; release_engine undoes both, so the pointers are good only between the two calls.
 */
#include "engine_host/engine_binding.h"

HMODULE engine_module = nullptr;

namespace engine {
decltype(&::zipsplit) zipsplit = nullptr;
decltype(&::ziplabelDiskette) ziplabelDiskette = nullptr;
decltype(&::zipwipeDiskette) zipwipeDiskette = nullptr;
decltype(&::zip_init) zip_init = nullptr;
decltype(&::check_multi_volume) check_multi_volume = nullptr;
}  // namespace engine

namespace {

template <typename Function>
void take(Function* function, const char* name) {
  *function =
      reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(engine_module, name)));
}

}  // namespace

// After a false answer for a missing export the module stays loaded and the exports that were
// found stay set, until release_engine clears them.
bool bind_engine(const FidString& path) {
  engine_module = LoadLibraryA(path.GetAnsi());
  if (engine_module == nullptr)
    return false;
  take(&engine::zipsplit, "zipsplit");
  take(&engine::ziplabelDiskette, "ziplabelDiskette");
  take(&engine::zipwipeDiskette, "zipwipeDiskette");
  take(&engine::zip_init, "zip_init");
  take(&engine::check_multi_volume, "check_multi_volume");
  // A failed lookup leaves null in its pointer, so this one test at the end covers all five.
  return engine::zipsplit && engine::ziplabelDiskette && engine::zipwipeDiskette &&
         engine::zip_init && engine::check_multi_volume;
}

void release_engine() {
  if (engine_module != nullptr)
    FreeLibrary(engine_module);
  engine_module = nullptr;
  engine::zipsplit = nullptr;
  engine::ziplabelDiskette = nullptr;
  engine::zipwipeDiskette = nullptr;
  engine::zip_init = nullptr;
  engine::check_multi_volume = nullptr;
}

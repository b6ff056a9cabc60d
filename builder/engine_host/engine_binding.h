// The archive engine TKARC.DLL as the builder binds it at run time: loaded
// from the builder's folder after the mutual version check, five exports
// taken by name, freed when the builder's main routine ends.
#pragma once

#include "tkarc.h"

#include "fidstring.h"

#include <windows.h>

extern HMODULE engine_module;

// The five exports, with their types from tkarc.h; null while no engine is
// bound.
namespace engine {
extern decltype(&::zipsplit) zipsplit;
extern decltype(&::ziplabelDiskette) ziplabelDiskette;
extern decltype(&::zipwipeDiskette) zipwipeDiskette;
extern decltype(&::zip_init) zip_init;
extern decltype(&::check_multi_volume) check_multi_volume;
}  // namespace engine

// Loads the engine at `path` and takes its five exports in the order
// zipsplit, ziplabelDiskette, zipwipeDiskette, zip_init,
// check_multi_volume; false when it did not load or one is missing.
bool bind_engine(const FidString& path);

// Frees the engine and forgets its exports.
void release_engine();

// The archive engine TKARC.DLL as the builder binds it at run time: loaded
// from the builder's folder after the mutual version check, five exports
// taken by name, freed when the builder's main routine ends.
#pragma once

#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

struct ZipOptions;

using ZipSplitFunction = int (*)(ZipOptions* options);
using LabelDisketteFunction = void (*)(const wchar_t* drive, int disk_number);
using WipeDisketteFunction = int (*)(const wchar_t* drive);
using CheckMultiVolumeFunction = int32_t (*)(const char* archive, int32_t* disk);

extern HMODULE engine_module;
extern ZipSplitFunction zipsplit;
extern LabelDisketteFunction ziplabelDiskette;
extern WipeDisketteFunction zipwipeDiskette;
// zip_init takes the twenty values of the engine's host-callback record;
// its caller casts it to that signature.
extern FARPROC zip_init;
extern CheckMultiVolumeFunction check_multi_volume;

// Loads the engine at `path` and takes its five exports in the order
// zipsplit, ziplabelDiskette, zipwipeDiskette, zip_init,
// check_multi_volume; false when it did not load or one is missing.
bool bind_engine(const FidString& path);

// Frees the engine and forgets its exports.
void release_engine();

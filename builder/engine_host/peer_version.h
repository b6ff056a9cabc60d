// The mutual version check of the builder and the engine. Each file names
// the other in its version resource, under "\StringFileInfo\040704E4\",
// with the lowest and highest major version of it that it accepts
// ("21,999": TKBUILD.EXE accepts TKARC.DLL 21 to 999). A file's major
// version is the upper word of its fixed file information's most
// significant version word.
#pragma once

#include "fidstring.h"

#include <stdint.h>

// True when both files accept each other. The peer without version data or
// outside the builder's range shows message `peer_message`, the builder
// outside the peer's range `own_message` (information boxes; 0 shows none).
bool check_peer_version(const FidString& peer_path, uint32_t peer_message, uint32_t own_message);

// A heap copy of the file's version resource, or null when it has none;
// freed with free_version_block.
void* read_version_block(const char* path);
void free_version_block(void* block);

// The range text of the block's entry for `name` (file name and
// extension); null when the name is empty or the entry missing or empty.
const char* find_peer_version_entry(const void* block, const FidString& name);

// Whether the block's major file version lies within `range` ("min,max",
// decimal, leading blanks allowed); false for a null range or a block
// without fixed file information.
bool version_in_range(const void* block, const char* range);

// The free space and cluster size of a drive, as the zip side measures it
// before it replaces an archive and while it writes parts and disks.
#pragma once

#include "fidstring.h"

#include <stdint.h>

// The system offers the 64-bit free-space query (NT 4 and later, Windows 95
// OSR2 and later).
bool has_disk_free_space_ex();
// Bytes available to the caller on the path's drive, all ones when the
// system does not tell. cluster (may be null) gets the cluster size, 0 when
// unknown; total (may be null) the drive's size, all ones when unknown.
uint64_t disk_free_space(const FidString& path, uint32_t* cluster, uint64_t* total);

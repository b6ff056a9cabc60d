// The version of the system's common controls ("comctl32.dll"), which
// decides the look of the wizard's pages.
#pragma once

// Reads it once, at start.
void read_common_controls_version();

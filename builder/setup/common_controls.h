// The version of the system's common controls ("comctl32.dll"), which
// decides the look of the wizard's pages. An override in the builder's
// settings (file_version.h) counts.
#pragma once

#include "setup/file_version.h"

class CommonControlsVersion : public DllVersion {
 public:
  ~CommonControlsVersion() override;
};

// Built at start, read by read_common_controls_version.
extern CommonControlsVersion common_controls_version;

// Reads it once, at start.
void read_common_controls_version();

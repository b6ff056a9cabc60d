// A file's version: four numbers, from its version resource or from an
// override in the builder's settings (profile section "Tarlok Self-Extractor",
// the key named by the path, "5.81" or "4.72.3110.0"), which lets a user
// make the builder treat a system library as another version.
#pragma once

#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

// high: first << 16 | second; low: third << 16 | fourth. S_OK, or E_FAIL
// when the file has no version data (the system's text of the last error
// is then shown unless `quiet`). `skip_override` reads the file alone.
HRESULT read_file_version(const FidString& path, uint32_t* high, uint32_t* low,
                          bool skip_override, bool quiet);

class DllVersion {
 public:
  virtual ~DllVersion();

  // Keeps the path (not empty) and reads its version, with the override
  // when `use_override`; true when a version was found.
  bool Read(const FidString& path, bool use_override);

  FidString path;
  uint32_t high = 0;
  uint32_t low = 0;
};

// The stub image of a build: the configuration that the edition, the
// language and the archive's entries need, from the builder's resources,
// or the author's own stub file (option "f"); then the build from it.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <memory>

struct StubImage {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> file_copy;  // the author's stub, read whole
};

// Loads the stub that BuildSettings and the scan's decoders name; false
// after a box ("Interner Fehler 1" for a missing resource).
bool load_stub_image(StubImage* image);

// Chooses the spanning drive when none is set, validates the archive, loads
// the stub and builds the file from it (build_sfx); its result, or 0.
int select_stub(HWND owner);

// The seam between the engine and the system's security-zone marks (where a
// file came from: 0 local machine, 1 intranet, 2 trusted, 3 internet, 4
// restricted; 0 also stands for no mark).
//
// The engine reads the mark of a source archive and writes it onto what it
// makes from it, through the current ZoneStore: the system's persistent zone
// identifier in the library (one object per read or write, created and
// released inside the call; COM is initialised by every export's scope),
// a test double (tests/engine/zone_store_double.h) in tests, since Wine
// implements no zone identifiers. The rules of when to read and write
// (marking switched off by a request, the host's extracted-file hook, the
// service given up after its first failure) are the engine's, not the
// store's.
//
// Paths are full paths; calls run on the caller's thread and never throw.
#pragma once

#include <stdint.h>

enum class ZoneAnswer {
  kDone,       // read: *zone holds the mark, 0 when the file has none
  kFailed,     // the file's mark could not be read or written
  kNoService,  // the system's zone object cannot be created
};

class ZoneStore {
 public:
  virtual ~ZoneStore() = default;
  virtual ZoneAnswer read_zone(const wchar_t* full_path, uint32_t* zone) = 0;
  // Zone 0 removes the mark; removing from a file without one is done when
  // the file exists and is not read-only, else failed.
  virtual ZoneAnswer write_zone(const wchar_t* full_path, uint32_t zone) = 0;
};

// The current store (the system's unless a test replaced it).
ZoneStore& zone_store();
// Replaces the current store; null restores the system's. Returns the
// previous one.
ZoneStore* set_zone_store(ZoneStore* store);

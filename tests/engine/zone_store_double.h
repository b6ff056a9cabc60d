// A ZoneStore of marks kept in memory by path (Wine implements no zone
// identifiers). With no_service set every call answers kNoService; a path
// in failing answers kFailed. Every call is counted.
#pragma once

#include "io/zone_store.h"

#include <map>
#include <set>
#include <string>

class ZoneStoreDouble : public ZoneStore {
 public:
  // Installs itself as the current store for its lifetime.
  ZoneStoreDouble() : previous_(set_zone_store(this)) {}
  ~ZoneStoreDouble() override { set_zone_store(previous_); }

  ZoneAnswer read_zone(const wchar_t* full_path, uint32_t* zone) override;
  ZoneAnswer write_zone(const wchar_t* full_path, uint32_t zone) override;

  std::map<std::wstring, uint32_t> marks;
  std::set<std::wstring> failing;
  bool no_service = false;
  int reads = 0;
  int writes = 0;

 private:
  ZoneStore* previous_;
};

/*
 * Serves zone reads and writes from a map in which an absent path and zone 0 are the same state:
 * writing 0 erases the entry, and reading an unknown path gives 0.
 */
#include "zone_store_double.h"

ZoneAnswer ZoneStoreDouble::read_zone(const wchar_t* full_path, uint32_t* zone) {
  reads++;
  if (no_service) return ZoneAnswer::kNoService;
  if (failing.count(full_path)) return ZoneAnswer::kFailed;
  auto found = marks.find(full_path);
  *zone = found != marks.end() ? found->second : 0;
  return ZoneAnswer::kDone;
}

ZoneAnswer ZoneStoreDouble::write_zone(const wchar_t* full_path, uint32_t zone) {
  writes++;
  if (no_service) return ZoneAnswer::kNoService;
  if (failing.count(full_path)) return ZoneAnswer::kFailed;
  if (zone == 0)
    marks.erase(full_path);
  else
    marks[full_path] = zone;
  return ZoneAnswer::kDone;
}

// Small routines of the zip side's writing: the running CRC-32 of the data
// being compressed or copied (update_zip_crc, into zip_side.crc of
// frame/zip_run_state.h), the binary search and the name order of the
// sorted entry index, and the test by which the found-file list matches a
// host's pattern against a file name.
#pragma once

#include "unzip/wildcard_match.h"

#include "fidstring.h"

#include <stdint.h>

// Binary search of key in array[0, count), sorted in the order of compare
// (key, element): the slot that compares equal, or null. Nothing is called
// for an empty array.
template <typename Key, typename T>
T** sorted_search(const Key& key, T** array, int32_t count, int (*compare)(const Key&, const T*)) {
  int32_t low = 0;
  int32_t high = count - 1;
  while (low <= high) {
    int32_t middle = low + (high - low) / 2;
    int order = compare(key, array[middle]);
    if (order == 0) return &array[middle];
    if (order < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return nullptr;
}

// The order of entry names: letter case aside, "\" and "/" equal, a null
// name before every other (CompareFidStrings).
int compare_names(const FidString& a, const FidString& b);

// Whether a file name matches a host's pattern. A pattern without "*" or
// "?" compares whole names (case and separators aside); otherwise the DOS
// rule holds: a pattern whose last component has a "." ("*.*", "a*.")
// also matches a name whose last component has none.
bool name_matches_pattern(const FidString& pattern, const FidString& name);

// Whether the text after the last "\" (the whole text without one) holds a
// ".".
bool last_component_has_dot(const FidString& name);

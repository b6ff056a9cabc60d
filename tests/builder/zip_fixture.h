// Small Zip archives made by the builder's tests: every entry empty and
// stored, written record by record.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// An archive of empty stored entries with these names and flags.
std::string zip_of(const std::vector<std::string>& names, uint16_t flags = 0);

// CRC-32 of the Zip format: reflected polynomial 0xEDB88320, register
// started at 0xFFFFFFFF, complemented at the end ("123456789" -> 0xCBF43926).
//
// Callers keep the finished value of what they have processed so far; the
// value for no data is 0, and update_crc32(x, nullptr, n) returns 0 so that a
// null buffer starts a new value.
#pragma once

#include <stddef.h>
#include <stdint.h>

uint32_t update_crc32(uint32_t crc, const uint8_t* buf, uint32_t len);

// The 256-entry byte table: entry n is the register after eight reflected
// shift steps from n. The traditional cipher and the gzip reader index it.
const uint32_t* crc32_table();

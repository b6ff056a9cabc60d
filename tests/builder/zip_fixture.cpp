/*
 * Builds a Zip archive in memory: for each name a local header goes to one string and a central
 * record to another, and both are joined with the end record. No data follows the local headers,
 * so CRC and sizes stay zero.
 */
#include "zip_fixture.h"

#include "byte_order.h"
#include "zip_format.h"

namespace {

void put16(std::string* out, uint16_t value) {
  uint8_t bytes[2];
  write_u16_le(bytes, value);
  out->append(reinterpret_cast<char*>(bytes), 2);
}

void put32(std::string* out, uint32_t value) {
  uint8_t bytes[4];
  write_u32_le(bytes, value);
  out->append(reinterpret_cast<char*>(bytes), 4);
}

}  // namespace

std::string zip_of(const std::vector<std::string>& names, uint16_t flags) {
  std::string local, central;
  for (const std::string& name : names) {
    // The local part opens the archive, so its length so far is the file offset: after "a.txt" the
    // next header is at 30 + 5 = 35.
    const uint32_t offset = uint32_t(local.size());
    put32(&local, kLocalHeaderSignature);
    put16(&local, kVersionStored);
    put16(&local, flags);
    put16(&local, kMethodStored);
    for (int i = 0; i < 4; ++i) put32(&local, 0);  // time, CRC, sizes
    put16(&local, uint16_t(name.size()));
    put16(&local, 0);
    local += name;
    put32(&central, kCentralHeaderSignature);
    put16(&central, kVersionStored);
    put16(&central, kVersionStored);
    put16(&central, flags);
    put16(&central, kMethodStored);
    for (int i = 0; i < 4; ++i) put32(&central, 0);
    put16(&central, uint16_t(name.size()));
    for (int i = 0; i < 4; ++i) put16(&central, 0);  // extra, comment, disk, internal
    put32(&central, 0);
    put32(&central, offset);
    central += name;
  }
  std::string end;
  put32(&end, kEndRecordSignature);
  // One 32-bit zero fills two 16-bit disk numbers.
  put32(&end, 0);
  put16(&end, uint16_t(names.size()));
  put16(&end, uint16_t(names.size()));
  put32(&end, uint32_t(central.size()));
  put32(&end, uint32_t(local.size()));
  put16(&end, 0);
  return local + central + end;
}


// A writer of plain Zip records through a SpanFile, for the span writer's
// tests: stored entries (local header kept together, data cut anywhere),
// the central directory and the end record, each header kept together,
// offsets and disks taken from the writer after each record went out (a
// record that moved whole to the next piece stands at its start).
#pragma once

#include "io/span_writer.h"

#include <stdint.h>

#include <string>
#include <vector>

class RecordWriter {
 public:
  explicit RecordWriter(SpanFile* out) : out_(out) {}

  // Each returns false when a write failed.
  bool Marker();
  bool Entry(const std::string& name, const std::vector<uint8_t>& data);
  bool Directory();

  // Where the last record went: its part and its offset in that part.
  uint32_t last_disk() const { return last_disk_; }
  uint64_t last_offset() const { return last_offset_; }

 private:
  struct Written {
    std::string name;
    uint32_t crc;
    uint32_t size;
    uint32_t offset;
    uint16_t disk;
  };
  // Sends the record in the buffer whole and notes where it went.
  bool EndRecord(uint32_t size);

  SpanFile* out_;
  std::vector<Written> entries_;
  uint32_t last_disk_ = 0;
  uint64_t last_offset_ = 0;
};

// Deterministic bytes that do not compress: entry data of the tests.
std::vector<uint8_t> test_bytes(size_t size, uint32_t seed);

// Explode: method 6 (Imploding).
#pragma once

#include <stdint.h>

// Results of explode_entry and read_implode_tree.
enum ExplodeResult : int32_t {
  kExplodeOk = 0,
  kExplodeBadCode = 1,       // invalid code, incomplete tree, data cut short
  kExplodeBadTree = 2,       // over-subscribed tree
  kExplodeBadTreeData = 4,   // malformed tree description
  kExplodeBytesLeft = 5,     // the size was reached with compressed bytes
                             // left over: decoder_entry.used_compressed
};

// Decodes the current entry: decoder_entry's flags (kFlagCompressionOption1:
// 8 KiB dictionary, kFlagCompressionOption2: literal tree), compressed_size
// and output_limit (the uncompressed size, which ends the decoding).
ExplodeResult explode_entry();

// Reads one tree description of `count` code lengths: kExplodeOk or
// kExplodeBadTreeData.
ExplodeResult read_implode_tree(uint32_t* lengths, uint32_t count);

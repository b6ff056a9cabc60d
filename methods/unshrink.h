// Unshrink: method 1 (Shrinking, LZW with partial clearing).
#pragma once

#include <stdint.h>

// Results of unshrink_entry.
enum UnshrinkResult : int32_t {
  kUnshrinkOk = 0,
  kUnshrinkBadData = 2,  // unknown control code, code size past 13 bits,
                         // a string longer than the table, output past the
                         // declared size
};

// Decodes the current entry into the host's conversion_buffer, handing it
// over with target selector 1.
UnshrinkResult unshrink_entry();

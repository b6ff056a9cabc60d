// Unreduce: methods 2 to 5 (Reducing with compression factors 1 to 4).
#pragma once

#include <stdint.h>

// Decodes the current entry of the given method until decoder_entry's
// output_limit (its uncompressed size) has been produced. The caller's size
// and CRC checks judge the result.
void unreduce_entry(int32_t method);

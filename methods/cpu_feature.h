// A processor feature, asked for once, at its first use.
//
// Not at start-up: the stub links no C run-time start-up code, so no static
// constructor of methods/ ever runs there. The answer is kept in a byte
// that starts at zero (not asked), which needs no constructor.
#pragma once

#include <stdint.h>

template <bool (*kAsk)()>
inline bool cpu_feature() {
  static int8_t known;  // 0 not asked, 1 present, -1 absent
  if (known == 0)
    known = kAsk() ? 1 : -1;
  return known > 0;
}

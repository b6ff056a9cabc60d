// The processor features the methods' fast paths take, asked for once, at
// their first use.
//
// Not at start-up: the stub links no C run-time start-up code, so no static
// constructor of methods/ ever runs there. The answer is kept in a word that
// starts at zero (not asked), which needs no constructor.
#pragma once

#include <stdint.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

// The x86 features of the CRC-32, AES, SHA-1 and Inflate paths, all found
// by one asking (leaf 1 ECX and EDX, leaf 7 EBX).
constexpr uint32_t kCpuSsse3 = 1, kCpuAes = 2, kCpuSha = 4, kCpuPclmul = 8, kCpuSse2 = 16,
                   kCpuBmi2 = 32;

inline bool cpu_x86_has(uint32_t wanted) {
  static uint32_t known;  // the features found, plus bit 31 once asked
  if (known == 0) {
    uint32_t found = 0x80000000u;
    unsigned a, b, c, d;
    const unsigned leaves = __get_cpuid_max(0, nullptr);  // 0 without the instruction
    if (leaves >= 1) {
      __cpuid(1, a, b, c, d);
      found |= ((c & bit_SSSE3) ? kCpuSsse3 : 0) | ((c & bit_AES) ? kCpuAes : 0) |
               ((c & bit_PCLMUL) ? kCpuPclmul : 0) | ((d & bit_SSE2) ? kCpuSse2 : 0);
    }
    if (leaves >= 7) {
      __cpuid_count(7, 0, a, b, c, d);
      found |= ((b & bit_SHA) ? kCpuSha : 0) | ((b & bit_BMI2) ? kCpuBmi2 : 0);
    }
    known = found;
  }
  return (known & wanted) == wanted;
}
#endif

// The random pool that supplies AES salts: 260 bytes stirred with the SHA-1
// compression function, refilled from an entropy source. The engine's
// source is the operating system's generator (random_source.h); tests give
// a fixed source and get byte-exact salts.
#pragma once

#include <stdint.h>

constexpr uint32_t kRandomPoolSize = 260;  // 13 blocks of 20 bytes

// Fills up to size bytes at buffer; returns how many it delivered.
using EntropySource = uint32_t (*)(uint8_t* buffer, uint32_t size);

struct RandomPool {
  uint8_t pool[kRandomPoolSize];
  uint8_t output[kRandomPoolSize];
  uint32_t position;  // output bytes handed out, 0..260
  EntropySource source;
};

void random_pool_init(EntropySource source, RandomPool* rp);
void random_pool_bytes(uint8_t* buffer, uint32_t size, RandomPool* rp);
void random_pool_end(RandomPool* rp);  // wipes the pool

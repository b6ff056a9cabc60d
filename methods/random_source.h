// Randomness for traditional encryption headers, AES salts and the
// CryptoAPI scheme's random data: the operating system's generator, drawn
// through one replaceable source so that tests can fix it.
#pragma once

#include <stdint.h>

#include "random_pool.h"

// Fills size bytes. The system source never fails quietly: a failing
// generator is a failed Windows call (the process ends).
using RandomSource = void (*)(uint8_t* buffer, uint32_t size);

void random_bytes(uint8_t* buffer, uint32_t size);

// Test seam: replaces the source (null restores the system's) and restarts
// the salt pool, so that the next salts come from the new source.
void set_random_source(RandomSource source);

// The process-wide pool of AES salts, initialised on first use from the
// current source.
RandomPool* salt_pool();

// Whether AES encryption can get its salts: true when the system's
// generator is present (or a test source is set). The zip side refuses AES
// encryption without it (error 31).
bool have_high_resolution_timer();

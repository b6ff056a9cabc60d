// The random pool.
//
// Each refill takes fresh entropy, XORs it with the complement of the
// previous output and stirs both buffers: every 20-byte block is replaced by
// one SHA-1 compression whose chaining value is the block before it and
// whose message is the 64 bytes from the block on (wrapping at the end), so
// every output byte depends on the whole pool. Output is never fed back
// unstirred, so a reader of salts learns nothing about the next ones.
#include "random_pool.h"

#include <string.h>

#include "extra_fields.h"
#include "sha1.h"

namespace {

void mix(uint8_t* buf) {
  for (uint32_t i = 0; i < kRandomPoolSize; i += 20) {
    const uint8_t* chain = buf + (i == 0 ? kRandomPoolSize - 20 : i - 20);
    uint32_t state[5];
    for (int k = 0; k < 5; k++)
      state[k] = read_u32_le(chain + 4 * k);
    uint8_t block[kSha1BlockSize];
    for (uint32_t k = 0; k < kSha1BlockSize; k++)
      block[k] = buf[(i + k) % kRandomPoolSize];
    sha1_compress(state, block);
    for (int k = 0; k < 5; k++)
      write_u32_le(buf + i + 4 * k, state[k]);
  }
}

void update(RandomPool* rp) {
  memcpy(rp->output, rp->pool, kRandomPoolSize);
  for (uint32_t filled = 0; filled < kRandomPoolSize;)
    filled += rp->source(rp->pool + filled, kRandomPoolSize - filled);
  for (uint32_t i = 0; i < kRandomPoolSize; i++)
    rp->pool[i] ^= uint8_t(~rp->output[i]);
  mix(rp->pool);
  mix(rp->output);
}

}  // namespace

void random_pool_init(EntropySource source, RandomPool* rp) {
  memset(rp, 0, sizeof *rp);
  rp->source = source;
  update(rp);
  for (int i = 0; i < 20; i++)
    mix(rp->pool);
  update(rp);
  rp->position = 0;
}

void random_pool_bytes(uint8_t* buffer, uint32_t size, RandomPool* rp) {
  while (size != 0) {
    if (rp->position == kRandomPoolSize) {
      update(rp);
      rp->position = 0;
    }
    uint32_t take = kRandomPoolSize - rp->position;
    if (take > size)
      take = size;
    memcpy(buffer, rp->output + rp->position, take);
    rp->position += take;
    buffer += take;
    size -= take;
  }
}

void random_pool_end(RandomPool* rp) { memset(rp, 0, sizeof *rp); }
